#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/DataResponse.hpp"
#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

class ResponseHandler;

// One request made on a session, and the handle to register what happens with its reply:
//
//     session.request(std::move(source)).validate().responseString(queue, log).responseJSON(queue, handle);
//
// The request starts when its first reply handler is registered. Each reply handler runs exactly
// once, on its queue, in the order of registration; a handler registered after the request ended
// still runs once, with the same outcome. Handles are cheap to copy and share one request.
class DataRequest {
public:
    // Runs a task later; an empty queue runs handlers on the session's thread.
    using Queue = std::function<void(std::function<void()>)>;
    template <class Value>
    using Handler = std::function<void(const DataResponse<Value>&)>;
    using DescriptionHandler = std::function<void(const std::string&)>;

    struct State;
    explicit DataRequest(std::shared_ptr<State> state);

    // Counts every status outside 200-299 as a failure. Applies when registered before the
    // response arrives (that is, before the first reply handler).
    DataRequest& validate();
    // The body as text (see ResponseSerializer::text).
    DataRequest& responseString(Queue queue, Handler<std::string> handler);
    // The body as any JSON value (see ResponseSerializer::json).
    DataRequest& responseJSON(Queue queue, Handler<JSONValue> handler);
    // Receives the request as a curl command once the URL request exists (after adaptation), on
    // the session's thread; once per handler.
    DataRequest& cURLDescription(DescriptionHandler handler);

    // How many times the request was started again on the retry hook's answer.
    unsigned retryCount() const;
    // The URL request of the latest attempt, as adapted; absent until it exists.
    std::optional<URLRequest> request() const;

    const std::shared_ptr<State>& state() const noexcept { return state_; }

private:
    DataRequest& appendResponseHandler(std::unique_ptr<ResponseHandler> handler);

    std::shared_ptr<State> state_;
};

} // namespace PellucorSDK::platform::http
