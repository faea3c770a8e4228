#pragma once

#include <functional>
#include <optional>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/RequestOutcome.hpp"

namespace PellucorSDK::platform::http {

// One registered reply handler: reads an attempt's outcome into its own result, then hands that
// result to its queue exactly once.
class ResponseHandler {
public:
    virtual ~ResponseHandler() = default;
    // Gives the failure to put to the retry hook, if the outcome or its reading failed.
    virtual std::optional<HTTPError> read(const RequestOutcome& outcome) = 0;
    // What queues the handler with the read result, or with the replacement failure when one is
    // given. The session runs it once it holds no lock: the queue may run the handler at once.
    virtual std::function<void()> delivery(const RequestOutcome& outcome, std::optional<HTTPError> replacement) = 0;
};

} // namespace PellucorSDK::platform::http
