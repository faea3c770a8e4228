#include "PellucorSDK/service/ServiceDispatch.hpp"

#include <memory>
#include <utility>

#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusRequest.hpp"
#include "PellucorSDK/service/ReplyHandler.hpp"
#include "PellucorSDK/service/RequestLog.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/BaseRequestProtocol.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

namespace PellucorSDK {

namespace {

void onMainQueue(std::function<void()> task) { platform::MainQueue::async(std::move(task)); }

template <class Record>
using ReplyHandlerFunction = void (*)(const ReplyHandler::JSONReplyResult&, const ReplyHandler::FailureBlock&,
                                      const ReplyHandler::Completion<Record>&);

template <class Record>
void send(RequestRouter router, ServiceDispatch::Completion<Record> completion, ServiceDispatch::FailureBlock failureBlock,
          ReplyHandlerFunction<Record> handle)
{
    RestController::sharedSession()
        .request(std::make_unique<RequestRouter>(std::move(router)))
        .validate()
        .responseString(onMainQueue, &RequestLog::textReply)
        .responseJSON(onMainQueue,
                      [completion = std::move(completion), failureBlock = std::move(failureBlock),
                       handle](const platform::http::DataResponse<platform::JSONValue>& response) {
                          handle(response.result, failureBlock, completion);
                      })
        .cURLDescription(&RequestLog::request);
}

void fail(const ServiceDispatch::FailureBlock& failureBlock, ErrorEvent event)
{
    if (failureBlock) {
        failureBlock(std::move(event));
    }
}

} // namespace

bool ServiceDispatch::refusedWhileExiting(const FailureBlock& failureBlock)
{
    // A process that has begun to exit cannot see a call through: nothing would serve its reply. It
    // ends at once, as a call that cannot reach the network does, before its record is built:
    // building it takes the settings' lock and enters OpenSSL, whose locks a child forked without
    // the library's fork hooks (late in its parent's exit) may find held for good.
    if (!platform::ProcessLifetime::exiting()) {
        return false;
    }
    fail(failureBlock, ErrorEvent::Kind::noInternetConnection);
    return true;
}

void ServiceDispatch::dispatchServiceCall(ServiceApiType type, const BaseRequestProtocol& request,
                                          const FailureBlock& failureBlock, const Sender& send)
{
    if (!platform::Reachability::isReachable(platform::Reachability::zeroAddressFlags())) {
        fail(failureBlock, ErrorEvent::Kind::noInternetConnection);
        return;
    }
    const auto sealed = request.toEncryptedRequest();
    if (!sealed) {
        fail(failureBlock, ErrorEvent::Kind::encryption);
        return;
    }
    const std::string path(servicePath(type));
    platform::JSONValue params = sealed->toDictionary();
    // A missing base URL cannot be turned into a URL request; the call then ends as a failed exchange.
    RequestRouter router(Configuration::shared().baseURL().value_or(""), "POST", path, type, std::move(params));
    send(std::move(router));
}

void ServiceDispatch::sendStatusRequest(std::string merchantID, std::string paymentCode, std::string merchantReference,
                                        const FailureBlock& failureBlock, ServiceApiType type, const Sender& send)
{
    if (refusedWhileExiting(failureBlock)) {
        return;
    }
    const GetDeeplinkStatusRequest request(std::move(merchantID), std::move(paymentCode), std::move(merchantReference));
    dispatchServiceCall(type, request, failureBlock, send);
}

void ServiceDispatch::sendStartDeeplinkRequest(RequestRouter router, Completion<StartDeeplinkResponse> completion,
                                               FailureBlock failureBlock)
{
    send(std::move(router), std::move(completion), std::move(failureBlock), &ReplyHandler::handleStartDeeplinkResponse);
}

void ServiceDispatch::sendGetDeeplinkStatusRequest(RequestRouter router, Completion<GetDeeplinkStatusResponse> completion,
                                                   FailureBlock failureBlock)
{
    send(std::move(router), std::move(completion), std::move(failureBlock),
         &ReplyHandler::handleGetDeeplinkStatusResponse);
}

void ServiceDispatch::sendCancelDeeplinkRequest(RequestRouter router, Completion<CancelDeeplinkResponse> completion,
                                                FailureBlock failureBlock)
{
    send(std::move(router), std::move(completion), std::move(failureBlock), &ReplyHandler::handleCancelDeeplinkResponse);
}

} // namespace PellucorSDK
