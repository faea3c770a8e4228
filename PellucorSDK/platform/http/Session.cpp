/*
 * A Session owns one SessionCore and closes it on destruction. It sends requests and certificate
 * settings to core_->current(), which in a forked child is a successor core made there.
 */
#include "PellucorSDK/platform/http/Session.hpp"

#include "PellucorSDK/platform/http/DataRequestState.hpp"
#include "PellucorSDK/platform/http/SessionCore.hpp"

namespace PellucorSDK::platform::http {

Session::Session(SessionConfiguration configuration) : core_(SessionCore::make(std::move(configuration))) {}

Session::~Session() { core_->close(); }

DataRequest Session::request(std::unique_ptr<URLRequestConvertible> source)
{
    // The request is bound to the current core now but starts only later.
    return DataRequest(std::make_shared<DataRequest::State>(std::move(source), core_->current()));
}

const SessionConfiguration& Session::configuration() const noexcept { return core_->configuration(); }

void Session::trustAdditionalCertificates(std::string pemFile)
{
    core_->current()->trustAdditionalCertificates(std::move(pemFile));
}

} // namespace PellucorSDK::platform::http
