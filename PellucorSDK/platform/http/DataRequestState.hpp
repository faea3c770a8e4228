#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PellucorSDK/platform/http/DataRequest.hpp"
#include "PellucorSDK/platform/http/RequestOutcome.hpp"
#include "PellucorSDK/platform/http/ResponseHandler.hpp"
#include "PellucorSDK/platform/http/URLRequestConvertible.hpp"

namespace PellucorSDK::platform::http {

class SessionCore;

// What a request shares between its handles, the caller's threads and the session's thread.
struct DataRequest::State {
    enum class Phase { created, running, finished };

    State(std::unique_ptr<URLRequestConvertible> source, std::shared_ptr<SessionCore> session)
        : source(std::move(source)), session(std::move(session))
    {
    }

    const std::unique_ptr<URLRequestConvertible> source;
    const std::shared_ptr<SessionCore> session;
    std::atomic<unsigned> retryCount{0};

    // Guards the members up to `processing`.
    mutable std::mutex mutex;
    Phase phase = Phase::created;
    bool validates = false;
    std::vector<std::unique_ptr<ResponseHandler>> handlers;
    std::size_t delivered = 0;
    std::optional<URLRequest> request;
    std::optional<std::string> description;
    std::vector<DescriptionHandler> descriptionHandlers;

    // Held by the one thread that reads and delivers reply handlers; guards the members below.
    std::mutex processing;
    RequestOutcome outcome;
    bool attemptComplete = false;
};

} // namespace PellucorSDK::platform::http
