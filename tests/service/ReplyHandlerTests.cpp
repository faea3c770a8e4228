/*
 * Tests how a start, status or cancel reply becomes exactly one callback, either the completion or
 * one failure event of a given kind. Before each test the fixture sets up the shared Configuration
 * with the merchant key and passphrase, and a local HTTP server serves a canned reply for each
 * path. startCall sends one start request through ServiceDispatch and waits for its single
 * callback. Replies are sealed for the merchant certificate so the configured key can open them,
 * or for the stranger's certificate so opening fails. The ReplyHandlerDirect tests call
 * ReplyHandler functions directly, without a server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "CallbackProbe.hpp"
#include "LocalHttpServer.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/service/ReplyHandler.hpp"
#include "PellucorSDK/service/ServiceDispatch.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"

using namespace PellucorSDK;
using PellucorTest::CallbackProbe;
using PellucorTest::LocalHttpServer;
using Kind = ErrorEvent::Kind;

namespace {

// Seals for the certificate that matches the key SetUp configures, so the handling can open the
// result.
std::string sealForMerchant(const std::string& json)
{
    return *pkcs7Security::encryptText(json, PellucorTest::merchantCertificate());
}

// Wraps sealed text under "message", the member the handling extracts and opens.
std::string envelope(const std::string& sealed) { return platform::JSON::writePretty({{"message", sealed}}); }

class ReplyHandling : public ::testing::Test {
protected:
    // Runs before every test, so a key switched by one test does not carry over into the next.
    void SetUp() override
    {
        Configuration::shared().configure(false, "checksum-key", PellucorTest::serviceCertificate(),
                                          PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    }

    // Sends one start call to the local server and waits for its one callback.
    CallbackProbe<StartDeeplinkResponse>& startCall()
    {
        // The server answers from its canned handler whatever the body is, so the request body is
        // only a placeholder here.
        RequestRouter router(server.baseURL(), "POST", "/start-deeplink-request", ServiceApiType::startDeeplink,
                             platform::JSONValue{{"message", "sealed request"}});
        ServiceDispatch::sendStartDeeplinkRequest(std::move(router), probe.completion(), probe.failureBlock());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(probe.awaitExactlyOneCallback());
        EXPECT_TRUE(probe.onMainQueue());
        return probe;
    }

    // Tests register each path's reply on this server before calling startCall.
    LocalHttpServer server;
    // Shared by startCall and the test body, which reads its counts, event and record afterwards.
    CallbackProbe<StartDeeplinkResponse> probe;
};

} // namespace

TEST_F(ReplyHandling, ExchangeOutcomesMapToOneEvent)
{
    // One canned exchange and the single failure event it must produce.
    struct Row {
        const char* what;
        int status;
        std::string body;
        std::string contentType;
        Kind expected;
        const char* logLine; // a line the handling must print, or nullptr
    };
    const std::string sealedGood = sealForMerchant(R"({"response_code":"00"})");
    // Only the status and body decide the kind. A 500 whose body could be opened is still
    // lostInternetConnection, and an empty 200 is too, while an empty 204 is response. A numeric
    // message logs a type mismatch but still ends as response, and sealed content that fails to
    // read is parsing.
    const Row rows[] = {
        {"500 with a sealed message", 500, envelope(sealedGood), "application/json", Kind::lostInternetConnection, nullptr},
        {"401", 401, "{}", "application/json", Kind::lostInternetConnection, nullptr},
        {"body that is not JSON", 200, "<html>busy</html>", "text/html", Kind::lostInternetConnection, nullptr},
        {"empty 200", 200, "", "application/json", Kind::lostInternetConnection, nullptr},
        {"empty 204", 204, "", "application/json", Kind::response, nullptr},
        {"bare JSON text", 200, "\"hello\"", "application/json", Kind::response, nullptr},
        {"JSON array", 200, "[1,2]", "application/json", Kind::response, nullptr},
        {"empty object", 200, "{}", "application/json", Kind::response, nullptr},
        {"null message", 200, R"({"message":null})", "application/json", Kind::response, nullptr},
        {"empty message", 200, R"({"message":""})", "application/json", Kind::response, nullptr},
        {"numeric message", 200, R"({"message":5})", "application/json", Kind::response, "Type mismatch"},
        {"numeric response code", 200, envelope(sealForMerchant(R"({"response_code":0})")), "application/json",
         Kind::parsing, "Type mismatch"},
        {"opened text that is not JSON", 200, envelope(sealForMerchant("not json")), "application/json", Kind::parsing,
         "Data corrupted"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own path, so a request count of 1 on it proves that this row's request
        // was sent once and not retried.
        const std::string path = "/row-" + std::to_string(index++);
        server.on(path, LocalHttpServer::reply(row.status, row.body, row.contentType));
        // A fresh probe for each row keeps one row's callbacks out of the next row's counts.
        CallbackProbe<StartDeeplinkResponse> rowProbe;
        RequestRouter router(server.baseURL(), "POST", path, ServiceApiType::startDeeplink,
                             platform::JSONValue{{"message", "sealed request"}});
        // Capture starts before dispatch and ends after the callback, so everything the handling
        // prints is in output.
        testing::internal::CaptureStdout();
        ServiceDispatch::sendStartDeeplinkRequest(std::move(router), rowProbe.completion(), rowProbe.failureBlock());
        const bool once = rowProbe.awaitExactlyOneCallback();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(once);
        ASSERT_EQ(rowProbe.failures(), 1);
        EXPECT_EQ(rowProbe.event()->kind(), row.expected);
        EXPECT_TRUE(rowProbe.onMainQueue());
        EXPECT_EQ(server.requestCount(path), 1u) << "a request is never sent twice";
        if (row.logLine != nullptr) {
            EXPECT_NE(output.find(row.logLine), std::string::npos) << output;
        }
        // For parsing rows both sides are the same find, so the check always passes. For every
        // other row "DECRYPTED MESSAGE" must not appear at all.
        EXPECT_EQ(output.find("DECRYPTED MESSAGE"), row.expected == Kind::parsing ? output.find("DECRYPTED MESSAGE")
                                                                                   : std::string::npos)
            << "only an opened reply is logged as such";
    }
}

// The configured merchant key cannot open a message sealed for the stranger, so the failure is
// custom and quotes the received text in full.
TEST_F(ReplyHandling, MessageSealedForAnotherCertificateReportsTheWholeReceivedMessage)
{
    const std::string sealed = *pkcs7Security::encryptText(R"({"response_code":"00"})",
                                                           PellucorTest::strangerCertificate());
    server.on("/start-deeplink-request", LocalHttpServer::reply(200, envelope(sealed)));
    startCall();
    ASSERT_EQ(probe.failures(), 1);
    EXPECT_EQ(probe.event()->kind(), Kind::custom);
    EXPECT_EQ(probe.event()->message(), "Failed to decrypt: " + sealed);
    // The sealed text contains CRLF breaks, so the quoted message can only match if they are kept.
    EXPECT_NE(sealed.find("\r\n"), std::string::npos) << "line breaks are part of the message";
}

// A response_code of "99" is not a failure. The record goes to the completion with every member
// read.
TEST_F(ReplyHandling, AFailedReplyStillReachesCompletionWithEveryMember)
{
    const std::string reply =
        R"({"response_code":"99","response_message":"Invalid checksum","checksum":"abc","deeplink_url":"https://pay.example/x",)"
        R"("transaction":{"payment_code":"P1","payment_status":"PENDING"},"merchant":{"merchant_id":"M1"}})";
    server.on("/start-deeplink-request", LocalHttpServer::reply(200, envelope(sealForMerchant(reply))));
    startCall();
    ASSERT_EQ(probe.completions(), 1);
    const auto record = *probe.record();
    EXPECT_EQ(record.responseCode, "99");
    EXPECT_EQ(record.responseDesc, "Invalid checksum");
    EXPECT_EQ(record.deeplinkURL(), "https://pay.example/x");
    EXPECT_EQ(record.transaction()->paymentCode(), "P1");
    EXPECT_EQ(record.merchant()->id, "M1");
}

TEST_F(ReplyHandling, TheKeyConfiguredWhenTheReplyArrivesOpensIt)
{
    // The reply is sealed for the stranger; the key is switched to the stranger's while the
    // request waits at the server.
    std::atomic<bool> keySwitched{false};
    const std::string sealed = *pkcs7Security::encryptText(R"({"response_code":"00"})",
                                                           PellucorTest::strangerCertificate());
    // The handler runs on the server's thread and holds the reply back, polling every 5 ms, until
    // the test has changed the key.
    server.on("/start-deeplink-request", [&](const httplib::Request&, httplib::Response& response) {
        while (!keySwitched) {
            server.pause(std::chrono::milliseconds(5));
        }
        response.set_content(envelope(sealed), "application/json");
    });
    RequestRouter router(server.baseURL(), "POST", "/start-deeplink-request", ServiceApiType::startDeeplink,
                         platform::JSONValue{{"message", "sealed request"}});
    ServiceDispatch::sendStartDeeplinkRequest(std::move(router), probe.completion(), probe.failureBlock());
    // Switching only after the server has the request shows that the settings in force when the
    // reply arrives are the ones used, not those at send time.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    Configuration::shared().setPrivateKey(PellucorTest::strangerKeyText());
    // With the stranger's key and an empty passphrase, the "00" completion shows the reply was
    // opened with these settings.
    Configuration::shared().setPassphrase("");
    keySwitched = true;
    ASSERT_TRUE(probe.awaitExactlyOneCallback());
    ASSERT_EQ(probe.completions(), 1);
    EXPECT_EQ(probe.record()->responseCode, "00");
}

// A plain HTTPError becomes custom with its localized description. One built by requestRetryFailed
// around a 500 status becomes lostInternetConnection instead.
TEST(ReplyHandlerDirect, FailuresOtherThanARetryDeclinedOneBecomeCustomWithTheirDescription)
{
    using platform::http::HTTPError;
    const HTTPError failure = HTTPError::sessionDeinitialized();
    CallbackProbe<CancelDeeplinkResponse> probe;
    ReplyHandler::handleCancelDeeplinkResponse(failure, probe.failureBlock(), probe.completion());
    ASSERT_EQ(probe.failures(), 1);
    EXPECT_EQ(probe.event()->kind(), Kind::custom);
    EXPECT_EQ(probe.event()->message(), failure.localizedDescription());

    const HTTPError declined = HTTPError::requestRetryFailed(failure, HTTPError::unacceptableStatusCode(500));
    CallbackProbe<CancelDeeplinkResponse> declinedProbe;
    ReplyHandler::handleCancelDeeplinkResponse(declined, declinedProbe.failureBlock(), declinedProbe.completion());
    EXPECT_EQ(declinedProbe.event()->kind(), Kind::lostInternetConnection);
}

// Reading "message" is case-sensitive. A null or absent member is noMessage, an empty string is
// still a message, and a boolean or object is unreadable.
TEST(ReplyHandlerDirect, ExtractingTheMessage)
{
    using Outcome = ReplyHandler::ExtractedMessage::Outcome;
    struct Row {
        const char* json;
        Outcome outcome;
        const char* text;
    };
    const Row rows[] = {
        {R"({"message":"abc","other":1})", Outcome::message, "abc"},
        {R"({"message":""})", Outcome::message, ""},
        {R"({"message":null})", Outcome::noMessage, ""},
        {R"({})", Outcome::noMessage, ""},
        {R"({"Message":"abc"})", Outcome::noMessage, ""},
        {R"({"message":true})", Outcome::unreadable, ""},
        {R"({"message":{"a":1}})", Outcome::unreadable, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        testing::internal::CaptureStdout();
        const auto extracted = ReplyHandler::extractEncryptedMessage(platform::JSON::readFragment(row.json));
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(extracted.outcome, row.outcome);
        EXPECT_EQ(extracted.text, row.text);
        // Only an unreadable member prints, and then exactly one line.
        const auto lines = std::count(output.begin(), output.end(), '\n');
        EXPECT_EQ(lines, row.outcome == Outcome::unreadable ? 1 : 0) << output;
    }
}

// Passes if neither call crashes. Each input would otherwise reach a failure callback, but null or
// empty callbacks are skipped.
TEST(ReplyHandlerDirect, EmptyCallbacksAreSimplyNotCalled)
{
    ReplyHandler::handleGetDeeplinkStatusResponse(platform::JSONValue::array(), nullptr, nullptr);
    ReplyHandler::handleGetDeeplinkStatusResponse(platform::http::HTTPError::emptyBody(), {}, {});
}

TEST(ReplyHandlerDirect, ADeeplyNestedReplyIsRefusedWithoutBeingWrittenOut)
{
    // 100000 brackets on each side plus the key make a body of 200006 characters, all one nested
    // array.
    constexpr int depth = 100000;
    const std::string body = "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    CallbackProbe<StartDeeplinkResponse> probe;
    ReplyHandler::handleStartDeeplinkResponse(platform::JSON::readFragment(body), probe.failureBlock(),
                                              probe.completion());
    ASSERT_EQ(probe.failures(), 1);
    // The deep value is handled like any reply without a usable message: a response failure.
    EXPECT_EQ(probe.event()->kind(), Kind::response);
}
