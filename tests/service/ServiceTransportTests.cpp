/*
 * Exercises the transport below the facade. The shared HTTP session sends a sealed JSON body
 * through RequestRouter to a local HTTP or HTTPS server, and the tests check what arrives, what is
 * logged and what the JSON handler receives. post() chains validate, a text-reply logger, a JSON
 * handler that records into a shared Reply, and a curl-style request log. finish() serves the main
 * queue until that handler has run. Every failure reaches the handler as a retry-declined error;
 * this covers bad statuses, unreadable bodies, refused connections, untrusted certificates and
 * empty URLs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LocalHttpServer.hpp"
#include "MainQueueServing.hpp"
#include "PellucorSDK/platform/Log.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/service/RequestLog.hpp"
#include "PellucorSDK/service/RequestRouter.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/service/SDKInterceptor.hpp"
#include "TestKeys.hpp"

using namespace PellucorSDK;
using PellucorSDK::platform::JSONValue;
using PellucorSDK::platform::MainQueue;
using PellucorSDK::platform::http::DataResponse;
using PellucorSDK::platform::http::HTTPError;
using PellucorTest::LocalHttpServer;

namespace {

// The server parses the received body and compares it with this exact value, so the line breaks
// inside the string must survive encoding.
const JSONValue sealedBody{{"message", "MIIBsealed\r\ntext=="}};

// Held through shared_ptr so the handler, running later on the main queue, fills a record that
// outlives post().
struct Reply {
    std::optional<DataResponse<JSONValue>> json;
    // Counts handler runs. Each test expects exactly one, so a duplicate delivery would show here.
    int calls = 0;
    bool onMainQueue = false;
};

// A call sent the way the service's send steps send it.
std::shared_ptr<Reply> post(const std::string& baseURL, ServiceApiType type, std::optional<JSONValue> params = sealedBody)
{
    auto reply = std::make_shared<Reply>();
    // responseString is attached before responseJSON, and the text-reply line appears before "JSON
    // handler" in the captured output.
    RestController::sharedSession()
        .request(std::make_unique<RequestRouter>(baseURL, "POST", std::string(servicePath(type)), type, std::move(params)))
        .validate()
        .responseString(MainQueue::async, RequestLog::textReply)
        .responseJSON(MainQueue::async,
                      [reply](const DataResponse<JSONValue>& response) {
                          platform::Log::line("JSON handler");
                          ++reply->calls;
                          reply->onMainQueue = MainQueue::isCurrent();
                          reply->json = response;
                      })
        .cURLDescription(RequestLog::request);
    return reply;
}

bool finish(const Reply& reply)
{
    // After the handler runs, the queue is served another 20 ms under a condition that is never
    // true. This lets trailing log lines and any second call land; only the first wait decides the
    // result.
    const bool done = PellucorTest::serveMainQueueUntil([&] { return reply.calls > 0; });
    PellucorTest::serveMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    return done;
}

} // namespace

TEST(RestController, OneSharedSessionWithSixtySecondLimitsAndTheSDKInterceptor)
{
    // The same address on two calls shows that every caller shares one session.
    EXPECT_EQ(&RestController::sharedSession(), &RestController::sharedSession());
    const auto& configuration = RestController::sharedSession().configuration();
    EXPECT_EQ(configuration.requestTimeout, std::chrono::seconds(60));
    EXPECT_EQ(configuration.resourceTimeout, std::chrono::seconds(60));
    // dynamic_cast returns non-null only if the installed interceptor is an SDKInterceptor.
    EXPECT_NE(dynamic_cast<const SDKInterceptor*>(configuration.interceptor.get()), nullptr);
}

TEST(ServiceTransport, TheRequestThatArrivesAndTheLogLines)
{
    LocalHttpServer server;
    // The route is "/api", the path part of the base URL given to post, followed by the start
    // type's path.
    server.on("/api/start-deeplink-request", LocalHttpServer::reply(200, R"({"message":"sealed reply"})"));
    testing::internal::CaptureStdout();
    const auto reply = post(server.baseURL() + "/api", ServiceApiType::startDeeplink);
    ASSERT_TRUE(finish(*reply));
    const auto output = testing::internal::GetCapturedStdout();

    ASSERT_EQ(server.requestCount(), 1U);
    const auto received = server.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/api/start-deeplink-request");
    // A count of one shows that the interceptor's Content-Type replaced any other rather than
    // adding a second.
    EXPECT_EQ(received.headerCount("Content-Type"), 1U);
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(platform::JSON::readFragment(received.body), sealedBody);
    // The parse above compares content only; the raw newline is what shows the layout.
    EXPECT_NE(received.body.find('\n'), std::string::npos) << "pretty-printed";

    ASSERT_TRUE(reply->json->succeeded());
    EXPECT_EQ(*reply->json->value(), (JSONValue{{"message", "sealed reply"}}));
    EXPECT_TRUE(reply->onMainQueue);

    // Positions in the output are compared so that the adapter's header line must come before the
    // curl request log.
    const auto adapter = output.find("\nAdapter Headers: Content-Type: application/json\n\n");
    const auto request = output.find("\nREST Request:\ncurl -X 'POST' \\\n\t-H 'Content-Type: application/json' \\\n\t--data-binary '{");
    const auto text = output.find(R"({"message":"sealed reply"})" "\n");
    const auto handler = output.find("JSON handler\n");
    ASSERT_NE(adapter, std::string::npos) << output;
    ASSERT_NE(request, std::string::npos) << output;
    // The URL closes the curl command and is followed by a blank line.
    EXPECT_NE(output.find("'" + server.baseURL() + "/api/start-deeplink-request'\n\n"), std::string::npos) << output;
    ASSERT_NE(text, std::string::npos) << output;
    EXPECT_LT(adapter, request);
    EXPECT_LT(text, handler) << "the text-reply line comes before the reply handling";
}

// Every outcome the reply handling relies on, each sent exactly once.
TEST(ServiceTransport, FailuresReachTheHandlerRetryDeclined)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<JSONValue> json; // absent: retry-declined
    };
    // Statuses 401 and 500, a non-JSON 200 and an empty 200 are expected to fail. An empty 204
    // decodes as JSON null, and a bare JSON string decodes as that string.
    const Case cases[] = {
        {"401", 401, R"({"message":"m"})", std::nullopt},
        {"500", 500, R"({"message":"m"})", std::nullopt},
        {"not JSON", 200, "<html>busy</html>", std::nullopt},
        {"empty 200", 200, "", std::nullopt},
        {"empty 204", 204, "", JSONValue(nullptr)},
        {"bare text", 200, R"("text")", JSONValue("text")},
    };
    LocalHttpServer server;
    int index = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case gets its own path prefix, so the route's count covers only that case's
        // request. Case 0, for example, uses /case0/get-deeplink-status.
        const auto base = server.baseURL() + "/case" + std::to_string(index++);
        // substr removes the scheme, host and port, leaving only the path to register.
        server.on(base.substr(server.baseURL().size()) + "/get-deeplink-status", LocalHttpServer::reply(each.status, each.body));
        testing::internal::CaptureStdout();
        const auto reply = post(base, ServiceApiType::getDeeplinkStatus);
        ASSERT_TRUE(finish(*reply));
        const auto output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply->calls, 1);
        EXPECT_EQ(server.requestCount(base.substr(server.baseURL().size()) + "/get-deeplink-status"), 1U);
        if (each.json) {
            ASSERT_TRUE(reply->json->succeeded());
            EXPECT_EQ(*reply->json->value(), *each.json);
        } else {
            ASSERT_FALSE(reply->json->succeeded());
            EXPECT_TRUE(reply->json->error()->isRequestRetryFailed()) << reply->json->error()->what();
        }
    }
}

TEST(ServiceTransport, RefusedConnectionAndUntrustedCertificateAreRetryDeclined)
{
    // The server is destroyed when the block ends, leaving a port that nothing is expected to
    // listen on.
    int closedPort = 0;
    {
        const LocalHttpServer closed;
        closedPort = closed.port();
    }
    // This server presents a certificate the session has not been told to trust.
    LocalHttpServer::Options strangerOptions;
    strangerOptions.https = true;
    strangerOptions.certificateFile = PellucorTest::keyPath("stranger.crt");
    strangerOptions.keyFile = PellucorTest::keyPath("stranger.key");
    LocalHttpServer stranger(strangerOptions);

    testing::internal::CaptureStdout();
    const auto refused = post("http://127.0.0.1:" + std::to_string(closedPort), ServiceApiType::cancelDeeplink);
    const auto untrusted = post(stranger.baseURL(), ServiceApiType::cancelDeeplink);
    ASSERT_TRUE(finish(*refused));
    ASSERT_TRUE(finish(*untrusted));
    testing::internal::GetCapturedStdout();
    for (const auto* reply : {refused.get(), untrusted.get()}) {
        ASSERT_FALSE(reply->json->succeeded());
        const auto& error = *reply->json->error();
        EXPECT_TRUE(error.isRequestRetryFailed());
        // originalError keeps the underlying failure: both cases are session task failures, not
        // bad statuses.
        EXPECT_EQ(error.originalError()->kind(), HTTPError::Kind::sessionTaskFailed) << error.what();
    }
    // Zero requests show the connection ended at the TLS handshake, before any HTTP was exchanged.
    EXPECT_EQ(stranger.requestCount(), 0U);
}

TEST(ServiceTransport, TrustedHttpsThroughTheTestSeam)
{
    auto server = LocalHttpServer::https();
    server.on("/cancel-deeplink", LocalHttpServer::reply(200, R"({"message":"x"})"));
    // The server's certificate is added to the shared session's trust before the call is sent.
    RestController::sharedSession().trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));
    testing::internal::CaptureStdout();
    const auto reply = post(server.baseURL(), ServiceApiType::cancelDeeplink);
    ASSERT_TRUE(finish(*reply));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply->json->succeeded()) << reply->json->error()->what();
    EXPECT_EQ(server.requestCount("/cancel-deeplink"), 1U);
}

TEST(ServiceTransport, AnEmptyBaseURLFailsBeforeAnythingIsSent)
{
    testing::internal::CaptureStdout();
    // An empty base URL fails while the URL request is made. The handler still gets exactly one
    // call, carrying invalidURL for the empty string.
    const auto reply = post("", ServiceApiType::startDeeplink);
    ASSERT_TRUE(finish(*reply));
    const auto output = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(reply->json->succeeded());
    const auto& error = *reply->json->error();
    ASSERT_TRUE(error.isRequestRetryFailed());
    EXPECT_EQ(error.originalError()->kind(), HTTPError::Kind::invalidURL);
    EXPECT_EQ(error.originalError()->url(), "");
    EXPECT_EQ(output.find("REST Request"), std::string::npos) << "no URL request, so no request log";
    // The failure still passes through the text-reply logger, whose line includes the error's
    // message.
    EXPECT_NE(output.find(error.what()), std::string::npos) << "the text-reply line shows the failure";
}
