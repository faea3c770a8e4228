/*
 * Writes a request's curl description and a reply's text, or its error's description when no text
 * came back, to the library log.
 */
#include "PellucorSDK/service/RequestLog.hpp"

#include "PellucorSDK/platform/Log.hpp"

namespace PellucorSDK {

void RequestLog::request(const std::string& cURLDescription)
{
    platform::Log::line("\nREST Request:\n" + cURLDescription + "\n");
}

void RequestLog::textReply(const platform::http::DataResponse<std::string>& response)
{
    if (const auto* text = response.value()) {
        platform::Log::line(*text);
    } else {
        platform::Log::line(response.error()->localizedDescription());
    }
}

} // namespace PellucorSDK
