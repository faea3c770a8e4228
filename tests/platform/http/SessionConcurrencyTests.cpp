/*
 * Stress-tests one session against a local canned server that answers /fail with 500 and any other
 * path with 200, then serves the main queue until every handler has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CannedHttpServer.hpp"
#include "SessionTestSupport.hpp"

using namespace SessionTesting;

// Requests made from many threads at once on one session, some of them registering their second
// handler from another thread while the exchange runs: every handler runs exactly once.
TEST(SessionConcurrency, ManyThreadsOneSessionEveryHandlerOnce)
{
    constexpr int threads = 6;
    constexpr int requestsEach = 20;
    PellucorTest::CannedHttpServer server([](const std::string& path) {
        return path == "/fail" ? PellucorTest::CannedHttpServer::Reply{500, "{}"} : PellucorTest::CannedHttpServer::Reply{200, R"({"ok":true})"};
    });
    // Built with declining(); the count checked at the end expects each /fail request's JSON
    // response to report a retry-failed error.
    Session session(declining());
    std::atomic<int> textCalls{0};
    std::atomic<int> jsonCalls{0};
    std::atomic<int> declined{0};
    std::vector<std::thread> callers;
    for (int index = 0; index < threads; ++index) {
        callers.emplace_back([&, index] {
            std::vector<std::thread> registrars;
            for (int call = 0; call < requestsEach; ++call) {
                // Every fourth call goes to /fail: 5 of 20 per thread, 30 of 120 in all.
                const auto path = (call % 4 == 0) ? "/fail" : "/ok";
                DataRequest request = session.request(std::make_unique<FixedSource>(makeRequest(server.baseURL() + path)));
                request.validate().responseString(MainQueue::async, [&](const auto&) { ++textCalls; });
                // Captures its own copy of request by value, so a registrar thread can still use
                // it after this iteration ends; mutable allows responseJSON to be called on that
                // copy.
                auto registerJSON = [&jsonCalls, &declined, request]() mutable {
                    request.responseJSON(MainQueue::async, [&](const DataResponse<JSONValue>& response) {
                        ++jsonCalls;
                        declined += (response.error() && response.error()->isRequestRetryFailed()) ? 1 : 0;
                    });
                };
                // Alternates by call and thread, so half of the JSON handlers are registered from
                // a separate thread while the exchange may already be running.
                if ((call + index) % 2 == 0) {
                    registerJSON();
                } else {
                    registrars.emplace_back(registerJSON);
                }
            }
            for (auto& registrar : registrars) {
                registrar.join();
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    const int total = threads * requestsEach;
    // The handlers are queued with MainQueue::async, so they run only while this thread serves the
    // main queue.
    EXPECT_TRUE(PellucorTest::serveMainQueueUntil([&] { return textCalls.load() == total && jsonCalls.load() == total; }));
    // Serves 50 ms more so that a handler running a second time would show up in the counts.
    PellucorTest::serveMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(textCalls.load(), total);
    EXPECT_EQ(jsonCalls.load(), total);
    // total / 4 is 30, one for each request sent to /fail.
    EXPECT_EQ(declined.load(), total / 4);
    // Exactly 120 requests reached the server, so no declined retry sent another request.
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(total));
}
