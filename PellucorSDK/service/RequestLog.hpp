#pragma once

#include <string>

#include "PellucorSDK/platform/http/DataResponse.hpp"

namespace PellucorSDK {

// The two log callbacks every service request registers.
class RequestLog {
public:
    RequestLog() = delete;

    // The request as a curl command, after "\nREST Request:\n".
    static void request(const std::string& cURLDescription);
    // The reply as text on success, the failure's description otherwise.
    static void textReply(const platform::http::DataResponse<std::string>& response);
};

} // namespace PellucorSDK
