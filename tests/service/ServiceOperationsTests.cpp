/*
 * Runs the public service facade end to end against the local payment service, which answers on
 * both the test and the production endpoint and counts the requests it gets. startPayment starts a
 * deeplink and returns its payment code, which later status and cancel calls use. The tests check
 * what each callback carries, whether it ran on the main queue, and how many requests arrived.
 * Calls that cannot be sent fail in the failure block before the call returns, and nothing reaches
 * the service; this covers an unreachable network, a missing public key and text that cannot be
 * written. The last test reruns the binary in a loopback-only network namespace so that the real
 * reachability probe runs.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "CallbackProbe.hpp"
#include "PaymentServiceSetup.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;
using PellucorTest::CallbackProbe;
using Kind = ErrorEvent::Kind;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";

// A facade configured for the local payment service, which stands in for both endpoints.
class ServiceOperations : public ::testing::Test {
protected:
    static PellucorSDKService facade(bool production = false)
    {
        return PellucorSDKService(production, checksumKey, PellucorTest::serviceCertificate(),
                                  PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    }

    // Starts a payment through the facade and returns its payment code.
    static std::string startPayment(const PellucorSDKService& sdk)
    {
        CallbackProbe<StartDeeplinkResponse> probe;
        sdk.startDeeplink(std::make_shared<Merchant>("M1", "https://shop.example/back"),
                          std::make_shared<Transaction>("R3", "AGENT", "Tea", "1,000", "EUR"),
                          std::make_shared<Buyer>("b@mail.example", "+1555", "en", false), probe.completion(),
                          probe.failureBlock());
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. A
        // failure here instead yields an empty code, which the caller asserts on.
        EXPECT_TRUE(probe.awaitExactlyOneCallback());
        EXPECT_EQ(probe.completions(), 1);
        const auto reply = probe.record();
        // A missing record returns an empty payment code, which the caller's ASSERT_FALSE(empty)
        // turns into a test failure.
        if (!reply) {
            return {};
        }
        // The description is streamed so that a failed start shows the service's own reason.
        EXPECT_EQ(reply->responseCode, ResponseCode::success) << reply->responseDesc.value_or("");
        // A missing transaction or a missing payment code also yields an empty string.
        return reply->transaction() ? reply->transaction()->paymentCode().value_or("") : "";
    }

    PellucorTest::PaymentServiceSetup setup{checksumKey};
    PellucorLocal::LocalPaymentService* service = &setup.service();
};

} // namespace

TEST_F(ServiceOperations, StartStatusAndCancelAgainstTheTestEndpoint)
{
    const auto sdk = facade(false);
    // Start, status, cancel and a second status make four requests, which the count at the end of
    // the test checks.
    const std::string paymentCode = startPayment(sdk);
    ASSERT_FALSE(paymentCode.empty());

    CallbackProbe<GetDeeplinkStatusResponse> status;
    sdk.getDeeplinkStatus("M1", paymentCode, "R3", status.completion(), status.failureBlock());
    ASSERT_TRUE(status.awaitExactlyOneCallback());
    ASSERT_EQ(status.completions(), 1);
    EXPECT_TRUE(status.onMainQueue());
    // "00" is the success code, and a freshly started payment reads as PENDING.
    EXPECT_EQ(status.record()->responseCode, "00");
    EXPECT_EQ(status.record()->transaction()->paymentStatus(), "PENDING");
    ASSERT_TRUE(status.record()->agent());
    // The reference is checked against "AG-" followed by the payment code, so it must be built
    // from that code.
    EXPECT_EQ(status.record()->agent()->reference, "AG-" + paymentCode);

    CallbackProbe<CancelDeeplinkResponse> cancel;
    sdk.cancelDeeplink("M1", paymentCode, "R3", cancel.completion(), cancel.failureBlock());
    ASSERT_TRUE(cancel.awaitExactlyOneCallback());
    ASSERT_EQ(cancel.completions(), 1);
    EXPECT_EQ(cancel.record()->responseCode, "00");

    CallbackProbe<GetDeeplinkStatusResponse> after;
    sdk.getDeeplinkStatus("M1", paymentCode, "R3", after.completion(), after.failureBlock());
    ASSERT_TRUE(after.awaitExactlyOneCallback());
    // The same payment now reads CANCELLED. This shows the cancel changed the service's state and
    // did not just answer "00".
    EXPECT_EQ(after.record()->transaction()->paymentStatus(), "CANCELLED");
    EXPECT_EQ(service->requestCount(), 4);
}

TEST_F(ServiceOperations, TheProductionFlagSelectsTheOtherEndpoint)
{
    // With production set, the start goes to the other endpoint, which the local service also
    // serves. The request count of two covers this start and the later cancel.
    auto sdk = facade(true);
    EXPECT_FALSE(startPayment(sdk).empty());
    // An unknown payment answers "99", which still reaches completion.
    sdk.setProduction(false);
    CallbackProbe<CancelDeeplinkResponse> cancel;
    sdk.cancelDeeplink("M1", "no-such-payment", "R3", cancel.completion(), cancel.failureBlock());
    ASSERT_TRUE(cancel.awaitExactlyOneCallback());
    ASSERT_EQ(cancel.completions(), 1);
    EXPECT_EQ(cancel.record()->responseCode, ResponseCode::failed);
    EXPECT_EQ(cancel.record()->responseDesc, "Unknown payment");
    EXPECT_EQ(service->requestCount(), 2);
}

TEST_F(ServiceOperations, UnreachableNetworkFailsBeforeReturningWithNothingSealedOrSent)
{
    // Flags of zero make the reachability check report no network for every call that follows in
    // this test.
    platform::Reachability::overrideForTesting(platform::Reachability::Flags{0});
    const auto sdk = facade();
    CallbackProbe<StartDeeplinkResponse> start;
    CallbackProbe<GetDeeplinkStatusResponse> status;
    CallbackProbe<CancelDeeplinkResponse> cancel;
    testing::internal::CaptureStdout();
    sdk.startDeeplink(std::make_shared<Merchant>(), std::make_shared<Transaction>(), std::make_shared<Buyer>(),
                      start.completion(), start.failureBlock());
    sdk.getDeeplinkStatus("M1", "P2", "R3", status.completion(), status.failureBlock());
    sdk.cancelDeeplink("M1", "P2", "R3", cancel.completion(), cancel.failureBlock());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(start.failures(), 1);
    EXPECT_EQ(status.failures(), 1);
    EXPECT_EQ(cancel.failures(), 1);
    EXPECT_EQ(start.event()->kind(), Kind::noInternetConnection);
    EXPECT_EQ(status.event()->kind(), Kind::noInternetConnection);
    EXPECT_EQ(cancel.event()->kind(), Kind::noInternetConnection);
    // The failure block ran during the call on the test thread, not on the main queue.
    EXPECT_FALSE(start.onMainQueue());
    EXPECT_EQ(output, "") << "nothing is encoded, sealed or logged";
    // Serving the queue afterwards shows that no late second callback arrives: the total stays at
    // three.
    PellucorTest::serveMainQueueFor(std::chrono::milliseconds(100));
    EXPECT_EQ(start.calls() + status.calls() + cancel.calls(), 3);
    // No request reached the service, because the unreachable network stopped each call before
    // sending.
    EXPECT_EQ(service->requestCount(), 0);
}

TEST_F(ServiceOperations, AnEmptyPublicKeyFailsWithEncryptionBeforeReturning)
{
    auto sdk = facade();
    // With an empty public key the request cannot be sealed, so both calls are expected to fail
    // with encryption before anything is sent.
    sdk.setPublicKey("");
    CallbackProbe<StartDeeplinkResponse> start;
    CallbackProbe<GetDeeplinkStatusResponse> status;
    testing::internal::CaptureStdout();
    // Stderr is captured and discarded so that anything written there while sealing fails stays
    // out of the test output.
    testing::internal::CaptureStderr();
    sdk.startDeeplink(std::make_shared<Merchant>("M1", "u"), std::make_shared<Transaction>(), std::make_shared<Buyer>(),
                      start.completion(), start.failureBlock());
    sdk.getDeeplinkStatus("M1", "P2", "R3", status.completion(), status.failureBlock());
    testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(start.failures(), 1);
    ASSERT_EQ(status.failures(), 1);
    EXPECT_EQ(start.event()->kind(), Kind::encryption);
    EXPECT_EQ(status.event()->kind(), Kind::encryption);
    // The absence of an "ENCRYPTED MESSAGE" line in stdout shows that no sealed message was ever
    // logged.
    EXPECT_EQ(output.find("ENCRYPTED MESSAGE"), std::string::npos);
    PellucorTest::serveMainQueueFor(std::chrono::milliseconds(200));
    EXPECT_EQ(start.calls() + status.calls(), 2);
    EXPECT_EQ(service->requestCount(), 0);
}

TEST_F(ServiceOperations, ACallFromABackgroundThreadIsAnsweredOnTheMainQueue)
{
    const auto sdk = facade();
    CallbackProbe<GetDeeplinkStatusResponse> probe;
    // The calling thread finishes before the wait. The check is that the answer is delivered on
    // the main queue, not on the thread that made the call.
    std::thread caller([&] { sdk.getDeeplinkStatus("M1", "unknown", "R3", probe.completion(), probe.failureBlock()); });
    caller.join();
    ASSERT_TRUE(probe.awaitExactlyOneCallback());
    EXPECT_EQ(probe.completions(), 1);
    EXPECT_TRUE(probe.onMainQueue());
}

TEST_F(ServiceOperations, CallsBackToBackEachGetTheirOwnCallback)
{
    const auto sdk = facade();
    CallbackProbe<GetDeeplinkStatusResponse> first;
    CallbackProbe<CancelDeeplinkResponse> second;
    sdk.getDeeplinkStatus("M1", "first", "R3", first.completion(), first.failureBlock());
    sdk.cancelDeeplink("M1", "second", "R3", second.completion(), second.failureBlock());
    // Both probes are awaited together. The queue is then served a little longer so that a doubled
    // or crossed callback would raise the total above two.
    ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return first.calls() > 0 && second.calls() > 0; }));
    PellucorTest::serveMainQueueFor(std::chrono::milliseconds(100));
    EXPECT_EQ(first.completions(), 1);
    EXPECT_EQ(second.completions(), 1);
    EXPECT_EQ(first.calls() + second.calls(), 2);
}

TEST_F(ServiceOperations, AChecksumKeySetOnACopyChangesWhatTheOriginalSends)
{
    const auto original = facade();
    auto copy = original;
    // The original's accessor still returns the key it was built with, yet its call gets "Invalid
    // checksum". This shows the copy's setter reached the settings the original sends with.
    copy.setChecksumKey("not-the-shared-key");
    EXPECT_EQ(original.checksumKey(), checksumKey);

    CallbackProbe<GetDeeplinkStatusResponse> probe;
    original.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    ASSERT_TRUE(probe.awaitExactlyOneCallback());
    ASSERT_EQ(probe.completions(), 1);
    EXPECT_EQ(probe.record()->responseCode, "99");
    EXPECT_EQ(probe.record()->responseDesc, "Invalid checksum");
}

// A notification URL that is not UTF-8 is left out and the payment still starts; the same text in
// the transaction makes the request unwritable, which the call reports as encryption at once.
TEST_F(ServiceOperations, TextThatIsNotUTF8StartsWithoutTheNotificationURLElsewhereItIsEncryption)
{
    const auto sdk = facade();
    CallbackProbe<StartDeeplinkResponse> dropped;
    CallbackProbe<StartDeeplinkResponse> refused;
    testing::internal::CaptureStdout();
    // A lone 0xFF byte is not valid UTF-8. Here it appears only in the notification URL, which the
    // start drops.
    sdk.startDeeplink(std::make_shared<Merchant>("M1", "https://shop.example/back", "https://shop.example/\xFF"),
                      std::make_shared<Transaction>("R3", "AGENT", "Tea", "1,000", "EUR"),
                      std::make_shared<Buyer>("b@mail.example", "+1555", "en", false), dropped.completion(),
                      dropped.failureBlock());
    sdk.startDeeplink(std::make_shared<Merchant>("M1", "https://shop.example/back"),
                      std::make_shared<Transaction>("R3", "AGENT", "Tea\xFF", "1,000", "EUR"),
                      std::make_shared<Buyer>("b@mail.example", "+1555", "en", false), refused.completion(),
                      refused.failureBlock());
    // The refused start is checked before the queue is served, because its failure was reported
    // during the call.
    ASSERT_EQ(refused.failures(), 1);
    EXPECT_EQ(refused.event()->kind(), Kind::encryption);
    ASSERT_TRUE(dropped.awaitExactlyOneCallback());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(dropped.completions(), 1);
    EXPECT_EQ(dropped.record()->responseCode, ResponseCode::success);
    ASSERT_TRUE(dropped.record()->merchant());
    EXPECT_EQ(dropped.record()->merchant()->notificationURL, std::nullopt);
    // One callback for the refused call, and one request in total: only the start with the dropped
    // URL reached the service.
    EXPECT_EQ(refused.calls(), 1);
    EXPECT_EQ(service->requestCount(), 1);
}

// In a network namespace with nothing but loopback the real probe finds no route: the call fails
// with noInternetConnection before it returns. Runs itself again inside such a namespace.
TEST(ServiceOperationsWithoutNetwork, NoInternetConnectionInALoopbackOnlyNamespace)
{
    // The outer run re-executes this binary under "unshare --net", with the marker variable set
    // and the filter limited to this suite. The inner run takes the path below the if.
    if (std::getenv("PELLUCOR_IN_LOOPBACK_NAMESPACE") == nullptr) {
        // /proc/self/exe resolves to the path of the running test binary.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        const std::string command = "unshare --net env PELLUCOR_IN_LOOPBACK_NAMESPACE=1 '" + self +
                                    "' --gtest_filter=ServiceOperationsWithoutNetwork.* >/dev/null 2>&1";
        // A trial unshare detects hosts that do not allow network namespaces, so the test skips
        // there instead of failing.
        if (std::system("unshare --net true >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "network namespaces cannot be made here";
        }
        const int status = std::system(command.c_str());
        // The child's output is discarded, so the inner test's result shows only through its exit
        // status.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    // This fresh process sets no reachability override, so the real probe runs and finds no route.
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(),
                                 PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    ASSERT_EQ(probe.failures(), 1);
    EXPECT_EQ(probe.event()->kind(), Kind::noInternetConnection);
}
