/*
 * Helpers that let session tests build a request, send it through a Session with both a text and a
 * JSON reply handler attached, and then serve the main queue until both handlers have run.
 * FixedSource hands the session a prebuilt URLRequest. send() registers the two handlers, which
 * record their call order, whether they ran on the main queue and the response they got into an
 * Exchange shared with the caller. finish() pumps the main queue so that those queued handlers can
 * run. DecliningInterceptor, installed by declining(), answers every retry question with a
 * declined retry that carries the same error, so failures come back wrapped as retry-declined
 * errors.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LocalHttpServer.hpp"
#include "MainQueueServing.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/http/Session.hpp"

namespace SessionTesting {

using namespace PellucorSDK::platform;
using namespace PellucorSDK::platform::http;

class FixedSource final : public URLRequestConvertible {
public:
    explicit FixedSource(URLRequest request) : request_(std::move(request)) {}
    // Returns a copy on each call, so every attempt gets the request exactly as it was built.
    URLRequest makeURLRequest() const override { return request_; }

private:
    URLRequest request_;
};

// The defaults build a POST with a small JSON object body; passing std::nullopt as the body gives
// a request with no body at all.
inline URLRequest makeRequest(const std::string& url, std::string method = "POST", std::optional<std::string> body = "{\"a\":1}")
{
    URLRequest request;
    request.url = url;
    request.method = std::move(method);
    request.body = std::move(body);
    return request;
}

// Answers every retry question with "do not retry, with this error", and counts the questions.
class DecliningInterceptor final : public RequestInterceptor {
public:
    // Counts each question and clears onSessionThread as soon as any question is asked on the main
    // queue; once cleared, the flag never turns back to true.
    RetryResult retry(const DataRequest&, const HTTPError& error) const override
    {
        ++questions;
        onSessionThread = onSessionThread && !MainQueue::isCurrent();
        return RetryResult::doNotRetryWithError(error);
    }
    // Both are mutable because retry() is const, and atomic because the questions come from off
    // the main queue while the test reads the counters.
    mutable std::atomic<int> questions{0};
    mutable std::atomic<bool> onSessionThread{true};
};

// A call without an argument makes a fresh interceptor each time; pass one in to read its counters
// afterwards.
inline SessionConfiguration declining(std::shared_ptr<DecliningInterceptor> interceptor = std::make_shared<DecliningInterceptor>())
{
    SessionConfiguration configuration;
    configuration.interceptor = std::move(interceptor);
    return configuration;
}

// Both reply handlers of one request, as they were called on the main queue.
struct Exchange {
    std::vector<std::string> calls;
    std::optional<DataResponse<std::string>> text;
    std::optional<DataResponse<JSONValue>> json;
    bool allOnMainQueue = true;

    // True once both handlers have stored a response, whatever the outcome of either.
    bool done() const { return text && json; }
    // Throws when the JSON handler has not run or its response succeeded, so a test that expected
    // a failure stops with an exception instead of reading a missing error.
    const HTTPError& jsonError() const
    {
        if (!json || !json->error()) {
            throw std::logic_error("the JSON handler has no failure");
        }
        return *json->error();
    }
};

// Takes the request by value and calls validate() first unless told not to, so that non-2xx
// statuses count as failures. Each handler holds the Exchange by shared pointer, which keeps it
// alive until the handlers have run. The text handler is registered before the JSON one, which
// gives the text-then-json order that the tests expect.
inline std::shared_ptr<Exchange> send(DataRequest request, bool validate = true)
{
    auto exchange = std::make_shared<Exchange>();
    if (validate) {
        request.validate();
    }
    request
        .responseString(MainQueue::async,
                        [exchange](const DataResponse<std::string>& response) {
                            exchange->calls.emplace_back("text");
                            exchange->allOnMainQueue = exchange->allOnMainQueue && MainQueue::isCurrent();
                            exchange->text = response;
                        })
        .responseJSON(MainQueue::async, [exchange](const DataResponse<JSONValue>& response) {
            exchange->calls.emplace_back("json");
            exchange->allOnMainQueue = exchange->allOnMainQueue && MainQueue::isCurrent();
            exchange->json = response;
        });
    return exchange;
}

inline std::shared_ptr<Exchange> send(Session& session, URLRequest request, bool validate = true)
{
    return send(session.request(std::make_unique<FixedSource>(std::move(request))), validate);
}

// Serves the main queue until the exchange is done, then a little longer so that a second call
// of a handler would be seen.
inline bool finish(const Exchange& exchange)
{
    const bool done = PellucorTest::serveMainQueueUntil([&] { return exchange.done(); });
    // A 20 ms grace with a predicate that never holds; its false result is ignored, since only the
    // first wait decides the outcome.
    PellucorTest::serveMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    return done;
}

} // namespace SessionTesting
