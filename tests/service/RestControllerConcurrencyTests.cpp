/*
 * Starts eight threads that all touch RestController::sharedSession for the first time at once,
 * then each sends ten start requests through it. Every thread must get the same session, and all
 * 80 requests must reach the server exactly once and succeed. Callbacks are posted with
 * MainQueue::async, so they run only while the test thread serves the main queue after the callers
 * join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CannedHttpServer.hpp"
#include "MainQueueServing.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/service/RequestRouter.hpp"
#include "PellucorSDK/service/RestController.hpp"

using namespace PellucorSDK;
using PellucorSDK::platform::JSONValue;
using PellucorSDK::platform::MainQueue;
using PellucorSDK::platform::http::DataResponse;

// Runs first in this program: the shared session does not exist yet.
TEST(RestControllerConcurrency, ConcurrentFirstUseMakesOneSessionThatServesEveryThread)
{
    // 8 threads times 10 calls gives the 80 callbacks, successes and server requests checked
    // below.
    constexpr int threads = 8;
    constexpr int callsEach = 10;
    PellucorTest::CannedHttpServer server([](const std::string&) { return PellucorTest::CannedHttpServer::Reply{200, R"({"message":"m"})"}; });
    std::vector<platform::http::Session*> seen(threads);
    std::atomic<int> succeeded{0};
    std::atomic<int> calls{0};
    // Keeps the request logging out of the test output; the capture is dropped at the end.
    testing::internal::CaptureStdout();
    std::vector<std::thread> callers;
    for (int index = 0; index < threads; ++index) {
        callers.emplace_back([&, index] {
            // Taken on each thread's first use, so a race that built two sessions would leave
            // different addresses here.
            seen[static_cast<std::size_t>(index)] = &RestController::sharedSession();
            for (int call = 0; call < callsEach; ++call) {
                RestController::sharedSession()
                    .request(std::make_unique<RequestRouter>(server.baseURL(), "POST", "/start-deeplink-request",
                                                             ServiceApiType::startDeeplink, JSONValue{{"message", "x"}}))
                    .validate()
                    .responseJSON(MainQueue::async, [&](const DataResponse<JSONValue>& response) {
                        ++calls;
                        succeeded += response.succeeded() ? 1 : 0;
                    });
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    // Serves queued callbacks until all 80 have run.
    EXPECT_TRUE(PellucorTest::serveMainQueueUntil([&] { return calls.load() == threads * callsEach; }));
    // Serving 50 ms longer lets any extra callback run, which would push calls above 80.
    PellucorTest::serveMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    testing::internal::GetCapturedStdout();
    for (auto* session : seen) {
        EXPECT_EQ(session, seen.front());
    }
    EXPECT_EQ(calls.load(), threads * callsEach);
    EXPECT_EQ(succeeded.load(), threads * callsEach);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(threads * callsEach));
}
