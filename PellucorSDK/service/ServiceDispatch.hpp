#pragma once

#include <functional>
#include <string>

#include "PellucorSDK/records/CancelDeeplinkResponse.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"
#include "PellucorSDK/service/RequestRouter.hpp"
#include "PellucorSDK/service/ServiceApiType.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"

namespace PellucorSDK {

class BaseRequestProtocol;

// The road every call takes once its record exists: reachability, sealing, routing, sending.
class ServiceDispatch {
public:
    using FailureBlock = std::function<void(ErrorEvent)>;
    template <class Record>
    using Completion = std::function<void(Record)>;
    // A send function with the call's two callbacks bound to it.
    using Sender = std::function<void(RequestRouter)>;

    ServiceDispatch() = delete;

    // Reports noInternetConnection synchronously, and gives true, once the process has begun to
    // exit: a call checks this before it builds its record.
    static bool refusedWhileExiting(const FailureBlock& failureBlock);

    // Called once refusedWhileExiting has let the call through. Reports noInternetConnection or
    // encryption synchronously, on the caller's thread; otherwise routes the sealed record to the
    // call's path under the base URL configured now and sends it.
    static void dispatchServiceCall(ServiceApiType type, const BaseRequestProtocol& request,
                                    const FailureBlock& failureBlock, const Sender& send);

    // Builds the status record (the same for the status and the cancel call) and dispatches it.
    static void sendStatusRequest(std::string merchantID, std::string paymentCode, std::string merchantReference,
                                  const FailureBlock& failureBlock, ServiceApiType type, const Sender& send);

    // Post the router's request on the shared session; the reply reaches the call's reply handler,
    // and through it one of the two callbacks, on the main queue.
    static void sendStartDeeplinkRequest(RequestRouter router, Completion<StartDeeplinkResponse> completion,
                                         FailureBlock failureBlock);
    static void sendGetDeeplinkStatusRequest(RequestRouter router, Completion<GetDeeplinkStatusResponse> completion,
                                             FailureBlock failureBlock);
    static void sendCancelDeeplinkRequest(RequestRouter router, Completion<CancelDeeplinkResponse> completion,
                                          FailureBlock failureBlock);
};

} // namespace PellucorSDK
