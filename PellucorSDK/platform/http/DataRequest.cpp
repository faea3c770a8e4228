/*
 * Implements the request handle over the shared State. Each reply handler becomes a
 * SerializingHandler, appended to State under its mutex; the first registration turns the phase
 * from created to running and asks the session to start the request, while one arriving after it
 * finished asks the session to resume the handlers. A handler works in two calls: read() turns the
 * outcome into a typed result and reports its error, then delivery() packs that result into a
 * DataResponse and returns the task to run on the handler's queue.
 */
#include "PellucorSDK/platform/http/DataRequest.hpp"

#include <utility>
#include <variant>

#include "PellucorSDK/platform/http/DataRequestState.hpp"
#include "PellucorSDK/platform/http/ResponseSerializer.hpp"
#include "PellucorSDK/platform/http/SessionCore.hpp"

namespace PellucorSDK::platform::http {

namespace {

template <class Value>
using Serializer = std::variant<Value, HTTPError> (*)(const std::optional<HTTPURLResponse>&, const std::optional<std::string>&);

// A reply handler that reads the body with one serializer.
template <class Value>
class SerializingHandler final : public ResponseHandler {
public:
    SerializingHandler(DataRequest::Queue queue, DataRequest::Handler<Value> handler, Serializer<Value> serializer)
        : queue_(std::move(queue)), handler_(std::move(handler)), serializer_(serializer)
    {
    }

    // A transport error is kept as is, skipping the serializer; the returned error is whatever
    // failure the kept result holds.
    std::optional<HTTPError> read(const RequestOutcome& outcome) override
    {
        if (outcome.error) {
            result_ = *outcome.error;
        } else {
            try {
                result_ = serializer_(outcome.response, outcome.data);
            } catch (const std::exception& error) {
                // Running out of memory on a large body, say: this request fails, the session goes on.
                result_ = HTTPError::readingFailed(error.what());
            }
        }
        if (const auto* error = std::get_if<HTTPError>(&*result_)) {
            return *error;
        }
        return std::nullopt;
    }

    // A given replacement error wins over the kept result; otherwise read() must have run first,
    // as *result_ is moved from.
    std::function<void()> delivery(const RequestOutcome& outcome, std::optional<HTTPError> replacement) override
    {
        auto response = std::make_shared<DataResponse<Value>>(DataResponse<Value>{
            outcome.request, outcome.response, outcome.data,
            replacement ? std::variant<Value, HTTPError>(std::move(*replacement)) : std::move(*result_)});
        result_.reset();
        // The handler moves into the task, and an empty one is skipped when the task runs.
        auto task = [handler = std::move(handler_), response] {
            if (handler) {
                handler(*response);
            }
        };
        if (!queue_) {
            return task;
        }
        // With a queue, running the returned task only posts the delivery there.
        return [queue = queue_, task = std::move(task)]() mutable { queue(std::move(task)); };
    }

private:
    DataRequest::Queue queue_;
    DataRequest::Handler<Value> handler_;
    Serializer<Value> serializer_;
    std::optional<std::variant<Value, HTTPError>> result_;
};

} // namespace

DataRequest::DataRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

DataRequest& DataRequest::validate()
{
    const std::scoped_lock lock(state_->mutex);
    state_->validates = true;
    return *this;
}

DataRequest& DataRequest::responseString(Queue queue, Handler<std::string> handler)
{
    return appendResponseHandler(
        std::make_unique<SerializingHandler<std::string>>(std::move(queue), std::move(handler), &ResponseSerializer::text));
}

DataRequest& DataRequest::responseJSON(Queue queue, Handler<JSONValue> handler)
{
    return appendResponseHandler(
        std::make_unique<SerializingHandler<JSONValue>>(std::move(queue), std::move(handler), &ResponseSerializer::json));
}

DataRequest& DataRequest::appendResponseHandler(std::unique_ptr<ResponseHandler> handler)
{
    State::Phase before = State::Phase::created;
    {
        const std::scoped_lock lock(state_->mutex);
        // Reading and advancing the phase in one locked step lets exactly one registration see
        // created and start the request.
        before = state_->phase;
        state_->handlers.push_back(std::move(handler));
        if (before != State::Phase::running) {
            state_->phase = State::Phase::running;
        }
    }
    // Session calls happen after the lock is released; a registration while running only appends.
    if (before == State::Phase::created) {
        state_->session->start(state_);
    } else if (before == State::Phase::finished) {
        state_->session->resumeHandlers(state_);
    }
    return *this;
}

DataRequest& DataRequest::cURLDescription(DescriptionHandler handler)
{
    std::string description;
    {
        const std::scoped_lock lock(state_->mutex);
        // Until the description exists the handler waits in State; afterwards the text is copied
        // under the lock and the handler runs on the session thread.
        if (!state_->description) {
            state_->descriptionHandlers.push_back(std::move(handler));
            return *this;
        }
        description = *state_->description;
    }
    state_->session->runOnSessionThread([handler = std::move(handler), description = std::move(description)] {
        if (handler) {
            handler(description);
        }
    });
    return *this;
}

// An atomic read, without taking the mutex.
unsigned DataRequest::retryCount() const { return state_->retryCount.load(); }

std::optional<URLRequest> DataRequest::request() const
{
    const std::scoped_lock lock(state_->mutex);
    return state_->request;
}

} // namespace PellucorSDK::platform::http
