/*
 * Drives the public service facade from several threads against the local payment service built by
 * the fixture. It checks that each call ends in exactly one callback delivered on the main queue.
 * The fixture keeps a pointer to the setup's service so that the requests it received can be
 * counted. facade() builds a facade with the same checksum key, certificate and merchant key as
 * that service. Each test starts its calls, then serves the main queue until every probe has been
 * called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallbackProbe.hpp"
#include "PaymentServiceSetup.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;
using PellucorTest::CallbackProbe;

namespace {

// Given both to the local service and to the facade, so the checksums the calls compute verify at
// the service.
constexpr const char* checksumKey = "shared-checksum-key";

class ServiceConcurrency : public ::testing::Test {
protected:
    static PellucorSDKService facade()
    {
        return PellucorSDKService(false, checksumKey, PellucorTest::serviceCertificate(),
                                  PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    }

    PellucorTest::PaymentServiceSetup setup{checksumKey};
    PellucorLocal::LocalPaymentService* service = &setup.service();
};

} // namespace

TEST_F(ServiceConcurrency, CallsFromSeveralThreadsEachEndInOneCallbackOnTheMainQueue)
{
    const auto sdk = facade();
    constexpr int threads = 6;
    constexpr int callsPerThread = 3;
    // One probe per call, held by unique_ptr so that each probe keeps a fixed address while the
    // vector grows.
    std::vector<std::unique_ptr<CallbackProbe<GetDeeplinkStatusResponse>>> probes;
    for (int index = 0; index < threads * callsPerThread; ++index) {
        probes.push_back(std::make_unique<CallbackProbe<GetDeeplinkStatusResponse>>());
    }
    std::vector<std::thread> callers;
    for (int thread = 0; thread < threads; ++thread) {
        callers.emplace_back([&, thread] {
            for (int call = 0; call < callsPerThread; ++call) {
                // Each call gets its own probe: thread 2, call 1 uses probe 2*3+1 = 7.
                auto& probe = *probes[thread * callsPerThread + call];
                // No payment was started, so every code P<thread> is unknown. Each call should
                // therefore complete with "Unknown payment" rather than fail.
                sdk.getDeeplinkStatus("M1", "P" + std::to_string(thread), "R" + std::to_string(call),
                                      probe.completion(), probe.failureBlock());
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    const auto allAnswered = [&] {
        for (const auto& probe : probes) {
            if (probe->calls() == 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(PellucorTest::serveMainQueueUntil(allAnswered, std::chrono::seconds(60)));
    // Serving a little longer after all calls are answered lets any duplicate callback arrive
    // before the counts are checked.
    PellucorTest::serveMainQueueFor(std::chrono::milliseconds(100));
    for (const auto& probe : probes) {
        EXPECT_EQ(probe->completions(), 1);
        EXPECT_EQ(probe->calls(), 1);
        EXPECT_TRUE(probe->onMainQueue());
        EXPECT_EQ(probe->record()->responseDesc, "Unknown payment");
    }
    // One request per call: 6 threads times 3 calls gives 18 requests reaching the service.
    EXPECT_EQ(service->requestCount(), threads * callsPerThread);
}

// The settings may be written on one thread while replies are opened on the main queue.
TEST_F(ServiceConcurrency, SettingsWrittenWhileRepliesAreOpened)
{
    auto sdk = facade();
    std::atomic<bool> done{false};
    // The writer works on its own copy of the facade. The operations tests show that a copy's
    // setters change what the original sends, so these writes race with the calls made through
    // sdk.
    std::thread writer([&] {
        auto copy = sdk;
        while (!done) {
            copy.setPrivateKey(PellucorTest::merchantKeyText());
            copy.setPassphrase(PellucorTest::merchantPassphrase());
            // The same values are written back each time, so every reply should still complete
            // whatever the interleaving.
            copy.setChecksumKey(checksumKey);
            copy.setProduction(false);
            std::this_thread::yield();
        }
    });
    std::vector<std::unique_ptr<CallbackProbe<CancelDeeplinkResponse>>> probes;
    for (int call = 0; call < 6; ++call) {
        probes.push_back(std::make_unique<CallbackProbe<CancelDeeplinkResponse>>());
        sdk.cancelDeeplink("M1", "P", "R", probes.back()->completion(), probes.back()->failureBlock());
    }
    const bool answered = PellucorTest::serveMainQueueUntil(
        [&] {
            for (const auto& probe : probes) {
                if (probe->calls() == 0) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(60));
    // The writer is stopped and joined before the assertion. A failed ASSERT returns from the
    // test, and a still-joinable std::thread would terminate the program when destroyed.
    done = true;
    writer.join();
    ASSERT_TRUE(answered);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe->completions(), 1);
    }
}
