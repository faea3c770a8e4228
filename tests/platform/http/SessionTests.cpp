/*
 * Tests of Session against local HTTP and raw TCP servers: how requests go out, what each reply
 * handler receives, how the retry hook is asked, time limits, TLS trust, redirects, reply size
 * limits, connection reuse, and ending with requests still in flight. Most tests build a request
 * with makeRequest, send it with send() so that both a text and a JSON handler are attached, call
 * finish() to serve the main queue until both have run, and then inspect the Exchange. Failures
 * are checked through HTTPError kinds and, for transport failures, through libcurl's numeric
 * result codes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Gzip.hpp"
#include "RawTcpServer.hpp"
#include "SessionTestSupport.hpp"
#include "TestKeys.hpp"

using namespace SessionTesting;
using PellucorTest::LocalHttpServer;
using std::chrono::milliseconds;

namespace {

// Scripts the retry hook: the answer is picked by how many times the request has already been
// resent.
class ScriptedInterceptor final : public RequestInterceptor {
public:
    explicit ScriptedInterceptor(std::vector<RetryResult> answers) : answers_(std::move(answers)) {}
    RetryResult retry(const DataRequest& request, const HTTPError&) const override
    {
        // The index is clamped to the last answer, so the script's final entry repeats. With
        // {retry, doNotRetry}, retryCount 0 gets retry and counts 1, 2 and so on all get
        // doNotRetry.
        const auto index = std::min<std::size_t>(request.retryCount(), answers_.size() - 1);
        ++questions;
        return answers_[index];
    }
    mutable std::atomic<int> questions{0};

private:
    std::vector<RetryResult> answers_;
};

// Throws while the URLRequest is being built, to produce a failure before anything is sent.
class ThrowingSource final : public URLRequestConvertible {
public:
    URLRequest makeURLRequest() const override { throw std::runtime_error("no request today"); }
};

// Throws from adapt(), so the request fails with requestAdaptationFailed and never reaches the
// server, as the test below checks.
class ThrowingAdapter final : public RequestInterceptor {
public:
    URLRequest adapt(URLRequest) const override { throw std::runtime_error("adapter refused"); }
};

// Builds a JSON string literal exactly size bytes long: two quotes around size - 2 letters, so
// size must be at least 2. For 2 MiB that is 2,097,150 letters.
std::string bodyOfSize(std::size_t size) { return "\"" + std::string(size - 2, 'b') + "\""; }

} // namespace

TEST(Session, SendsTheRequestAsBuilt)
{
    LocalHttpServer server;
    server.on("/path", LocalHttpServer::reply(200, "{}"));
    Session session;
    // Runs once with a small pretty-printed body and once with a 2 MiB body, checking that both
    // arrive byte for byte with their headers exactly as set.
    for (const auto& body : {std::string("{\n  \"message\" : \"x\"\n}"), bodyOfSize(2 * 1024 * 1024)}) {
        auto request = makeRequest(server.baseURL() + "/path", "POST", body);
        request.headers = {{"Content-Type", "application/json"}, {"X-Custom", "a b"}};
        const auto exchange = send(session, request);
        ASSERT_TRUE(finish(*exchange));
        EXPECT_TRUE(exchange->json->succeeded());
        const auto received = server.requests().back();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, "/path");
        EXPECT_EQ(received.body, body);
        EXPECT_EQ(received.headerCount("Content-Type"), 1U);
        EXPECT_EQ(received.header("Content-Type"), "application/json");
        EXPECT_EQ(received.header("X-Custom"), "a b");
        EXPECT_FALSE(received.header("Expect")) << "no 100-continue wait";
    }
    // One request per round, so neither body was split up or sent twice.
    EXPECT_EQ(server.requestCount(), 2U);
}

TEST(Session, AddsNoContentTypeOfItsOwnAndSendsBodilessRequests)
{
    LocalHttpServer server;
    Session session;
    // validate is off because no handler is registered for these paths; only what the server
    // received matters.
    const auto withBody = send(session, makeRequest(server.baseURL() + "/a", "PUT", "x"), false);
    const auto withoutBody = send(session, makeRequest(server.baseURL() + "/b", "GET", std::nullopt), false);
    ASSERT_TRUE(finish(*withBody));
    ASSERT_TRUE(finish(*withoutBody));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2U);
    for (const auto& request : received) {
        EXPECT_FALSE(request.header("Content-Type")) << request.path;
    }
    // Both requests are in flight together, so the server may record them in either order.
    const auto& put = received[0].path == "/a" ? received[0] : received[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.body, "x");
}

// What each reply handler receives for each kind of reply, with the declining interceptor.
TEST(Session, ReplyOutcomes)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool textSucceeds;
        std::optional<JSONValue> json; // absent: retry-declined
        std::optional<HTTPError::Kind> original;
    };
    // Empty bodies read as JSON null only for 204 and 205. An empty 200 fails JSON decoding and
    // fails the text handler too, while "<html>" still reads as text.
    const Case cases[] = {
        {"object", 200, R"({"message":"m"})", true, JSONValue{{"message", "m"}}, {}},
        {"bare text", 200, R"("hi")", true, JSONValue("hi"), {}},
        {"bare number", 201, "5", true, JSONValue(5), {}},
        {"empty 204", 204, "", true, JSONValue(nullptr), {}},
        {"empty 205", 205, "", true, JSONValue(nullptr), {}},
        {"empty 200", 200, "", false, {}, HTTPError::Kind::responseSerializationFailed},
        {"not JSON", 200, "<html>", true, {}, HTTPError::Kind::responseSerializationFailed},
        {"401", 401, R"({"message":"m"})", false, {}, HTTPError::Kind::responseValidationFailed},
        {"500", 500, R"({"message":"m"})", false, {}, HTTPError::Kind::responseValidationFailed},
        {"302 without location", 302, "", false, {}, HTTPError::Kind::responseValidationFailed},
    };
    LocalHttpServer server;
    const auto interceptor = std::make_shared<DecliningInterceptor>();
    Session session(declining(interceptor));
    int index = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // One path per case (/case0, /case1 and so on), so requestCount(path) counts that case's
        // sends alone.
        const std::string path = "/case" + std::to_string(index++);
        server.on(path, LocalHttpServer::reply(each.status, each.body));
        const auto exchange = send(session, makeRequest(server.baseURL() + path));
        ASSERT_TRUE(finish(*exchange));
        EXPECT_EQ(exchange->calls, (std::vector<std::string>{"text", "json"}));
        EXPECT_TRUE(exchange->allOnMainQueue);
        EXPECT_EQ(exchange->text->succeeded(), each.textSucceeds);
        if (each.json) {
            ASSERT_TRUE(exchange->json->succeeded()) << exchange->jsonError().what();
            EXPECT_EQ(*exchange->json->value(), *each.json);
        } else {
            const auto& error = exchange->jsonError();
            EXPECT_TRUE(error.isRequestRetryFailed()) << error.what();
            ASSERT_NE(error.originalError(), nullptr);
            EXPECT_EQ(error.originalError()->kind(), each.original);
            EXPECT_EQ(error.retryError()->kind(), each.original) << "the hook handed back the error it was asked about";
        }
        EXPECT_EQ(exchange->json->response->statusCode, each.status);
        // With the declining interceptor no case is resent, whatever its outcome.
        EXPECT_EQ(server.requestCount(path), 1U) << "sent exactly once";
    }
    // Stays true only if no retry question came on the main queue.
    EXPECT_TRUE(interceptor->onSessionThread);
}

TEST(Session, WithoutAnInterceptorFailuresAreNotRetryDeclined)
{
    LocalHttpServer server;
    server.on("/x", LocalHttpServer::reply(500, "{}"));
    Session session;
    const auto exchange = send(session, makeRequest(server.baseURL() + "/x"));
    ASSERT_TRUE(finish(*exchange));
    // With no interceptor, the validation error comes back as it is, not wrapped in a
    // retry-declined error.
    EXPECT_EQ(exchange->jsonError().kind(), HTTPError::Kind::responseValidationFailed);
    EXPECT_EQ(exchange->jsonError().statusCode(), 500);
    const auto unvalidated = send(session, makeRequest(server.baseURL() + "/x"), false);
    ASSERT_TRUE(finish(*unvalidated));
    EXPECT_TRUE(unvalidated->json->succeeded()) << "without validate() any status is read";
}

TEST(Session, TextFollowsTheDeclaredCharsetElseLatin1)
{
    struct Case {
        std::string contentType;
        std::string bytes;
        std::optional<std::string> text; // absent: the text cannot be read
    };
    // Bytes with no charset, or with one that is unknown, are read as Latin-1 and returned as
    // UTF-8, so the single byte E9 becomes C3 A9. Bytes that are invalid under a declared utf-8
    // charset fail the text handler instead.
    const Case cases[] = {
        {"text/plain", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=UTF-16LE", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=no-such-charset", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain; charset=utf-8", "caf\xE9", std::nullopt},
    };
    LocalHttpServer server;
    Session session;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.contentType);
        server.on("/text", LocalHttpServer::reply(200, each.bytes, each.contentType));
        const auto exchange = send(session, makeRequest(server.baseURL() + "/text"));
        ASSERT_TRUE(finish(*exchange));
        if (each.text) {
            ASSERT_TRUE(exchange->text->succeeded()) << exchange->text->error()->what();
            EXPECT_EQ(*exchange->text->value(), *each.text);
        } else {
            ASSERT_FALSE(exchange->text->succeeded());
            EXPECT_EQ(exchange->text->error()->kind(), HTTPError::Kind::responseSerializationFailed);
        }
    }
}

TEST(Session, RefusedConnectionFailsThroughTheRetryHook)
{
    // A server is started only to learn a free port and then closed, so connections to that port
    // are refused.
    int port = 0;
    {
        const LocalHttpServer closed;
        port = closed.port();
    }
    Session session(declining());
    const auto exchange = send(session, makeRequest("http://127.0.0.1:" + std::to_string(port) + "/x"));
    ASSERT_TRUE(finish(*exchange));
    const auto& error = exchange->jsonError();
    ASSERT_TRUE(error.isRequestRetryFailed());
    EXPECT_EQ(error.originalError()->kind(), HTTPError::Kind::sessionTaskFailed);
    EXPECT_EQ(error.originalError()->taskCode(), 7L); // could not connect
    EXPECT_FALSE(exchange->text->succeeded());
}

TEST(Session, FailuresBeforeSendingReachTheRetryHookAndSendNothing)
{
    LocalHttpServer server;
    const auto interceptor = std::make_shared<DecliningInterceptor>();
    Session session(declining(interceptor));
    // "not a url" gets as far as libcurl and fails as a task failure; the throwing source fails
    // earlier, while the request is being built.
    const auto invalid = send(session, makeRequest("not a url"));
    const auto throwing = send(session.request(std::make_unique<ThrowingSource>()));
    ASSERT_TRUE(finish(*invalid));
    ASSERT_TRUE(finish(*throwing));
    EXPECT_EQ(invalid->jsonError().originalError()->kind(), HTTPError::Kind::sessionTaskFailed) << "libcurl rejects it";
    EXPECT_EQ(throwing->jsonError().originalError()->kind(), HTTPError::Kind::createURLRequestFailed);
    EXPECT_NE(std::string(throwing->jsonError().what()).find("no request today"), std::string::npos);
    EXPECT_FALSE(throwing->json->request);
    // Two retry questions for each of the two failed requests, all of them declined.
    EXPECT_EQ(interceptor->questions, 4);

    SessionConfiguration adapting;
    adapting.interceptor = std::make_shared<ThrowingAdapter>();
    Session adaptingSession(adapting);
    const auto adapted = send(adaptingSession, makeRequest(server.baseURL() + "/x"));
    ASSERT_TRUE(finish(*adapted));
    EXPECT_EQ(adapted->jsonError().kind(), HTTPError::Kind::requestAdaptationFailed);
    // The adapter throws before sending, so the server receives nothing.
    EXPECT_EQ(server.requestCount(), 0U);
}

// Each limit is ten times or more away from what must trip it and from what must not, so that a
// slow turn of a thread on a busy machine never flips a case.
TEST(Session, IdleAndWholeExchangeTimeLimits)
{
    // What the server would take if the client waited for it.
    constexpr milliseconds serverTakes(30'000);
    LocalHttpServer server;
    server.on("/silent", [&server](const httplib::Request&, httplib::Response& response) {
        // Holds this handler for up to 30 s before it replies, far longer than any client limit
        // below.
        server.pause(serverTakes);
        response.set_content("{}", "application/json");
    });
    // One byte every 100 ms for `total` milliseconds.
    const auto trickle = [&server](milliseconds total) {
        return [&server, total](const httplib::Request&, httplib::Response& response) {
            // A type the server does not compress, so every byte leaves at once.
            response.set_chunked_content_provider("application/octet-stream", [&server, total, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                // Sends total / 100 bytes, one every 100 ms: 300 bytes for the 30 s trickle and 8
                // for the 800 ms one. A false return from pause ends the stream early.
                if (sent >= total.count() / 100 || !server.pause(milliseconds(100))) {
                    sink.done();
                    return true;
                }
                ++sent;
                return sink.write(" ", 1);
            });
        };
    };
    server.on("/trickle-long", trickle(serverTakes));
    server.on("/trickle-short", trickle(milliseconds(800)));

    struct Case {
        const char* path;
        milliseconds idle;
        milliseconds whole;
        std::optional<HTTPError::TaskFailure> failure; // absent: succeeds
    };
    // /silent sends nothing, so the 1 s idle limit trips. /trickle-long is never idle for 100 ms,
    // so only the 500 ms whole-exchange limit can end it. /trickle-short ends after about 800 ms,
    // within both limits.
    const Case cases[] = {
        {"/silent", milliseconds(1000), milliseconds(10'000), HTTPError::TaskFailure::idleTimeout},
        {"/trickle-long", milliseconds(1000), milliseconds(500), HTTPError::TaskFailure::resourceTimeout},
        {"/trickle-short", milliseconds(1000), milliseconds(10'000), std::nullopt},
    };
    std::size_t requestsSent = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        // Counted before sending, so it already includes this case when the test waits for the
        // server below.
        ++requestsSent;
        auto configuration = declining();
        configuration.requestTimeout = each.idle;
        configuration.resourceTimeout = each.whole;
        // A fresh session per case, so that only this case's limits apply.
        Session session(configuration);
        const auto started = std::chrono::steady_clock::now();
        const auto exchange = send(session, makeRequest(server.baseURL() + each.path));
        // Waits up to 60 s, past the 30 s the server could take, so a client that waited for the
        // server still finishes and is caught by the elapsed-time check.
        ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return exchange->done(); }, milliseconds(60'000)));
        if (!each.failure) {
            EXPECT_TRUE(exchange->text->succeeded()) << exchange->text->error()->what();
            continue;
        }
        const auto& error = exchange->jsonError();
        ASSERT_TRUE(error.isRequestRetryFailed());
        EXPECT_EQ(error.originalError()->taskFailure(), each.failure) << error.what();
        EXPECT_TRUE(error.originalError()->isTimeout());
        // Half of 30 s is 15 s: far above both limits, and far below the cost of waiting for the
        // server.
        EXPECT_LT(std::chrono::steady_clock::now() - started, serverTakes / 2) << "waited for the server";
        // A busy server may read the request only after the client gave up on it.
        ASSERT_TRUE(server.waitForRequests(requestsSent, serverTakes));
        EXPECT_EQ(server.requestCount(each.path), 1U);
    }
}

TEST(Session, ARequestsOwnShorterTimeoutIsTheIdleLimit)
{
    LocalHttpServer server;
    server.on("/silent", [&server](const httplib::Request&, httplib::Response& response) {
        server.pause(milliseconds(30'000));
        response.status = 200;
    });
    Session session; // 60-second idle limit
    auto request = makeRequest(server.baseURL() + "/silent");
    // 200 ms, well under the session's 60-second idle limit, so only the request's own value can
    // explain the failure.
    request.timeoutInterval = milliseconds(200);
    const auto exchange = send(session, request);
    ASSERT_TRUE(finish(*exchange));
    EXPECT_EQ(exchange->jsonError().taskFailure(), HTTPError::TaskFailure::idleTimeout);
}

TEST(Session, HttpsTrustsOnlyWhatItIsToldAndChecksTheCertificate)
{
    auto server = LocalHttpServer::https();
    server.on("/x", LocalHttpServer::reply(200, "{}"));
    LocalHttpServer::Options strangerOptions;
    strangerOptions.https = true;
    strangerOptions.certificateFile = PellucorTest::keyPath("stranger.crt");
    strangerOptions.keyFile = PellucorTest::keyPath("stranger.key");
    LocalHttpServer stranger(strangerOptions);

    // Trusts the certificate in service.crt in addition to the defaults; the stranger's
    // certificate is not covered by it, so foreign must still fail.
    Session trusting;
    trusting.trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));
    const auto trusted = send(trusting, makeRequest(server.baseURL() + "/x"));
    const auto foreign = send(trusting, makeRequest(stranger.baseURL() + "/x"));
    // With no extra trust, the same server fails verification.
    Session plain;
    const auto untrusted = send(plain, makeRequest(server.baseURL() + "/x"));
    // A certificate file that cannot be read fails the request; it never falls back to trusting less.
    Session unreadable;
    unreadable.trustAdditionalCertificates(PellucorTest::keyPath("no-such-file.pem"));
    const auto withoutFile = send(unreadable, makeRequest(server.baseURL() + "/x"));
    // All four were sent before any is awaited, so they are in flight together.
    for (const auto* exchange : {trusted.get(), foreign.get(), untrusted.get(), withoutFile.get()}) {
        ASSERT_TRUE(finish(*exchange));
        EXPECT_EQ(exchange->calls.size(), 2U);
    }
    EXPECT_TRUE(trusted->json->succeeded()) << trusted->jsonError().what();
    for (const auto* failed : {foreign.get(), untrusted.get()}) {
        EXPECT_EQ(failed->jsonError().kind(), HTTPError::Kind::sessionTaskFailed);
        EXPECT_EQ(failed->jsonError().taskCode(), 60L) << failed->jsonError().what(); // peer certificate not verified
    }
    EXPECT_EQ(withoutFile->jsonError().taskCode(), 77L) << withoutFile->jsonError().what(); // certificate file unusable
    EXPECT_NE(std::string(withoutFile->jsonError().what()).find("no-such-file.pem"), std::string::npos);
    // Only the trusted request reached the server; a request whose TLS check fails never reaches
    // it.
    EXPECT_EQ(server.requestCount(), 1U);
    EXPECT_EQ(stranger.requestCount(), 0U);
}

TEST(Session, ReusesItsConnectionAcrossRequests)
{
    // Each round uses its own server and session. Two requests from the same client port mean the
    // second one reused the first one's connection.
    for (const bool https : {false, true}) {
        LocalHttpServer::Options options;
        options.https = https;
        LocalHttpServer server(options);
        server.on("/x", LocalHttpServer::reply(200, "{}"));
        Session session;
        // Set in both rounds; only the HTTPS round needs it.
        session.trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(finish(*send(session, makeRequest(server.baseURL() + "/x"))));
        }
        const auto received = server.requests();
        ASSERT_EQ(received.size(), 2U);
        EXPECT_EQ(received[0].remotePort, received[1].remotePort) << (https ? "https" : "http");
    }
}

TEST(Session, FollowsRedirectsAsBrowsersDo)
{
    LocalHttpServer server;
    server.on("/found", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 302); });
    server.on("/temporary", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 307); });
    server.on("/target", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(JSONValue{{"method", request.method}, {"body", request.body}}.dump(), "application/json");
    });
    Session session;
    // The 302 turns the POST into a GET without a body; the 307 keeps both the method and the
    // body, as the expected JSON below shows.
    const auto found = send(session, makeRequest(server.baseURL() + "/found", "POST", "payload"));
    const auto temporary = send(session, makeRequest(server.baseURL() + "/temporary", "POST", "payload"));
    ASSERT_TRUE(finish(*found));
    ASSERT_TRUE(finish(*temporary));
    EXPECT_EQ(*found->json->value(), (JSONValue{{"method", "GET"}, {"body", ""}}));
    EXPECT_EQ(*temporary->json->value(), (JSONValue{{"method", "POST"}, {"body", "payload"}}));
    // response->url is the final URL after the redirect, not the one that was sent.
    EXPECT_EQ(temporary->json->response->url, server.baseURL() + "/target");
    EXPECT_EQ(server.requestCount("/target"), 2U);
}

TEST(Session, AnHttpsRequestIsNeverRedirectedToPlainHttp)
{
    LocalHttpServer plain;
    plain.on("/target", LocalHttpServer::reply(200, "{}"));
    auto secure = LocalHttpServer::https();
    const std::string downgrade = plain.baseURL() + "/target";
    // /down points at the plain-HTTP server, while /across points at a path on the same HTTPS
    // server.
    secure.on("/down", [&downgrade](const httplib::Request&, httplib::Response& response) { response.set_redirect(downgrade, 307); });
    secure.on("/across", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 307); });
    secure.on("/target", LocalHttpServer::reply(200, "{}"));
    Session session;
    session.trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));

    const auto down = send(session, makeRequest(secure.baseURL() + "/down", "POST", "sealed"));
    const auto across = send(session, makeRequest(secure.baseURL() + "/across", "POST", "sealed"));
    ASSERT_TRUE(finish(*down));
    ASSERT_TRUE(finish(*across));
    EXPECT_EQ(down->jsonError().kind(), HTTPError::Kind::sessionTaskFailed);
    EXPECT_EQ(down->jsonError().taskCode(), 1L) << down->jsonError().what(); // protocol not allowed
    EXPECT_TRUE(across->json->succeeded()) << across->jsonError().what();
    EXPECT_EQ(plain.requestCount(), 0U) << "the sealed body went out in clear";
    // Only /across reached /target.
    EXPECT_EQ(secure.requestCount("/target"), 1U);
}

// The limit counts the body as libcurl decodes it, so a small compressed reply that unpacks to
// far more than the limit ends as soon as it passes it.
TEST(Session, RepliesLongerThanTheLimitFailOnceDecoded)
{
    // 64 KiB. atLimit is a JSON string of exactly that length: two quotes around 65,534 letters.
    constexpr std::size_t limit = 64 * 1024;
    const std::string atLimit = "\"" + std::string(limit - 2, 'a') + "\"";
    // 256 << 20 bytes is 256 MiB of zeros, gzipped into a small body.
    const std::string bomb = PellucorTest::gzipOfZeros(std::size_t{256} << 20U);
    // Builds a raw HTTP/1.1 reply whose Content-Length is the size on the wire, compressed or not.
    // An extra header line, when given, must end in CRLF.
    const auto reply = [](const std::string& encoding, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + encoding +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        std::string response;
        bool fits;
    };
    // "One byte over" is atLimit plus a trailing space: still valid JSON, but 65,537 bytes long.
    const Case cases[] = {
        {"exactly the limit", reply("", atLimit), true},
        {"one byte over", reply("", atLimit + " "), false},
        {"compressed, exactly the limit once decoded", reply("Content-Encoding: gzip\r\n", PellucorTest::gzip(atLimit)), true},
        {"compressed bomb: 256 MiB of zeros", reply("Content-Encoding: gzip\r\n", bomb), false},
    };
    SessionConfiguration configuration;
    configuration.maximumReplySize = limit;
    Session session(configuration);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new raw server per case; it reads one request and writes the prepared reply as it is.
        PellucorTest::RawTcpServer server([&each](PellucorTest::RawTcpServer::Connection& connection) {
            connection.readRequest();
            connection.write(each.response);
        });
        const auto exchange = send(session, makeRequest(server.baseURL() + "/x"));
        ASSERT_TRUE(finish(*exchange));
        EXPECT_EQ(exchange->calls, (std::vector<std::string>{"text", "json"}));
        if (each.fits) {
            EXPECT_TRUE(exchange->json->succeeded()) << exchange->jsonError().what();
        } else {
            EXPECT_EQ(exchange->jsonError().taskCode(), 63L) << exchange->jsonError().what(); // size exceeded
        }
    }
}

TEST(Session, RetryAnswers)
{
    LocalHttpServer server;
    // Every send gets a 503, so the hook is asked again after each send until its answer stops the
    // retries.
    server.on("/x", LocalHttpServer::reply(503, "{}"));
    struct Case {
        const char* name;
        std::vector<RetryResult> answers;
        std::size_t sends;
        bool declined;
    };
    // sends is the number of sends expected for each case. Only the answer that carries its own
    // error gives a retry-declined failure, with the 503 kept as the original error.
    const Case cases[] = {
        {"retry once", {RetryResult::retry(), RetryResult::doNotRetry()}, 2, false},
        {"retry after a delay", {RetryResult::retryWithDelay(milliseconds(50)), RetryResult::doNotRetry()}, 2, false},
        {"do not retry", {RetryResult::doNotRetry()}, 1, false},
        {"do not retry, with an error", {RetryResult::doNotRetryWithError(HTTPError::sessionDeinitialized())}, 1, true},
    };
    // The server is shared, so the expected count is a running total across the cases: 2, 4, 5, 6.
    std::size_t sent = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        SessionConfiguration configuration;
        configuration.interceptor = std::make_shared<ScriptedInterceptor>(each.answers);
        Session session(configuration);
        DataRequest request = session.request(std::make_unique<FixedSource>(makeRequest(server.baseURL() + "/x")));
        const auto exchange = send(request);
        ASSERT_TRUE(finish(*exchange));
        sent += each.sends;
        EXPECT_EQ(server.requestCount(), sent);
        // retryCount counts resends, which is one less than the number of sends.
        EXPECT_EQ(request.retryCount(), each.sends - 1);
        EXPECT_EQ(exchange->calls.size(), 2U);
        const auto& error = exchange->jsonError();
        EXPECT_EQ(error.isRequestRetryFailed(), each.declined);
        if (each.declined) {
            EXPECT_EQ(error.retryError()->kind(), HTTPError::Kind::sessionDeinitialized);
            EXPECT_EQ(error.originalError()->statusCode(), 503);
        } else {
            EXPECT_EQ(error.statusCode(), 503);
        }
    }
}

TEST(Session, HandlersRunOnceInOrderEvenWhenRegisteredAfterTheEnd)
{
    LocalHttpServer server;
    server.on("/x", LocalHttpServer::reply(200, R"({"k":1})"));
    Session session;
    DataRequest request = session.request(std::make_unique<FixedSource>(makeRequest(server.baseURL() + "/x")));
    std::vector<std::string> calls;
    request.responseString(MainQueue::async, [&](const auto&) { calls.emplace_back("text"); })
        .responseJSON(MainQueue::async, [&](const auto&) { calls.emplace_back("json"); });
    // Serves the queue until both first handlers have run, so the third handler below is
    // registered after the request has ended.
    ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return calls.size() == 2; }));
    // Although it is registered late, this handler still gets the same decoded reply, and the
    // request is not sent again.
    request.responseJSON(MainQueue::async, [&](const DataResponse<JSONValue>& response) {
        calls.push_back(response.value() ? response.value()->dump() : "failed");
    });
    ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return calls.size() == 3; }));
    // A 50 ms grace, so that a handler run twice would be seen.
    PellucorTest::serveMainQueueUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(calls, (std::vector<std::string>{"text", "json", R"({"k":1})"}));
    EXPECT_EQ(server.requestCount(), 1U);
}

TEST(Session, RequestsFromABackgroundThreadAnswerOnTheMainQueue)
{
    LocalHttpServer server;
    server.on("/x", LocalHttpServer::reply(200, "{}"));
    Session session;
    std::shared_ptr<Exchange> exchange;
    // send() runs on a thread that ends before the reply arrives; the handlers still run on the
    // main queue.
    std::thread([&] { exchange = send(session, makeRequest(server.baseURL() + "/x")); }).join();
    ASSERT_TRUE(finish(*exchange));
    EXPECT_TRUE(exchange->allOnMainQueue);
}

// The curl tool, given the description, sends the same request.
TEST(Session, CurlDescriptionReplaysTheSameRequest)
{
    LocalHttpServer server;
    server.on("/replay", LocalHttpServer::reply(200, "{}"));
    Session session(declining());
    // The body holds quotes, an apostrophe and $HOME, which the description must quote so that the
    // shell passes them through unchanged.
    auto request = makeRequest(server.baseURL() + "/replay", "POST", "{\n  \"message\" : \"it's \\\"quoted\\\" $HOME\"\n}");
    request.headers = {{"Content-Type", "application/json"}};
    std::atomic<bool> onMainQueue{true};
    std::optional<std::string> description;
    DataRequest dataRequest = session.request(std::make_unique<FixedSource>(request));
    const auto exchange = send(dataRequest);
    // The callback runs off the main queue, as checked below, so it posts the text to the main
    // queue instead of storing it directly.
    dataRequest.cURLDescription([&](const std::string& text) {
        onMainQueue = MainQueue::isCurrent();
        MainQueue::async([&description, text] { description = text; });
    });
    ASSERT_TRUE(finish(*exchange));
    ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return description.has_value(); }));
    EXPECT_FALSE(onMainQueue);
    // Runs the description through the shell; the second request the server records must match the
    // first one.
    ASSERT_EQ(std::system((*description + " --silent --output /dev/null").c_str()), 0) << *description;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1].method, received[0].method);
    EXPECT_EQ(received[1].path, received[0].path);
    EXPECT_EQ(received[1].body, received[0].body);
    EXPECT_EQ(received[1].header("Content-Type"), received[0].header("Content-Type"));
}

TEST(Session, DestroyingTheSessionEndsRequestsInFlightOnce)
{
    LocalHttpServer server;
    server.on("/slow", [&server](const httplib::Request&, httplib::Response& response) {
        server.pause(milliseconds(30'000));
        response.status = 200;
    });
    std::shared_ptr<Exchange> exchange;
    {
        Session session(declining());
        exchange = send(session, makeRequest(server.baseURL() + "/slow"));
        // Waits until the server has the request, so the session is destroyed while the request is
        // in flight rather than before it starts.
        ASSERT_TRUE(server.waitForRequests(1, milliseconds(30'000)));
    }
    // The handlers still run, once each, after the session is gone, and the error's own kind is
    // sessionDeinitialized.
    ASSERT_TRUE(finish(*exchange));
    EXPECT_EQ(exchange->calls, (std::vector<std::string>{"text", "json"}));
    EXPECT_EQ(exchange->jsonError().kind(), HTTPError::Kind::sessionDeinitialized);
}

TEST(SessionExit, HostMayExitWithRequestsInFlight)
{
    // The threadsafe style runs the death test in a newly started copy of the test binary, so the
    // child does not inherit the threads that other tests left running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LocalHttpServer::Options options;
            options.https = true;
            static LocalHttpServer* server = new LocalHttpServer(options);
            // Data keeps arriving, so the session's thread is busy in TLS reads when exit starts.
            server->on("/stream", [](const httplib::Request&, httplib::Response& response) {
                response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                    // Writes 10 bytes every 1 ms until pause returns false, so the stream has no
                    // natural end.
                    if (!server->pause(milliseconds(1))) {
                        sink.done();
                        return true;
                    }
                    return sink.write("0123456789", 10);
                });
            });
            static auto* session = new Session(declining());
            session->trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));
            for (int index = 0; index < 20; ++index) {
                // The exchanges are dropped at once; the process exits while they are still
                // streaming.
                send(*session, makeRequest(server->baseURL() + "/stream"));
            }
            // Six connections per host: once all six stream, no request can reach the server
            // while the process exits (its library's own statics go away then).
            std::exit(server->waitForRequests(6, milliseconds(60000)) ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Session, NeverSendsARequestTwiceWhenAReusedConnectionDies)
{
    // Answers the first request, reads the second one whole, then closes that connection without
    // a reply, as a service that fails mid-request would.
    PellucorTest::RawTcpServer server([](PellucorTest::RawTcpServer::Connection& connection) {
        // An empty read means no request came on this connection, and the handler ends without
        // writing anything.
        if (connection.readRequest().empty()) {
            return;
        }
        connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        connection.readRequest();
    });
    Session session(declining());
    const auto first = send(session, makeRequest(server.baseURL() + "/x"));
    ASSERT_TRUE(finish(*first));
    ASSERT_TRUE(first->json->succeeded());
    const auto second = send(session, makeRequest(server.baseURL() + "/x"));
    ASSERT_TRUE(finish(*second));
    const auto& error = second->jsonError();
    // The connection's failure goes to the retry hook instead of being resent on a new connection,
    // and the declining hook ends the request there.
    ASSERT_TRUE(error.isRequestRetryFailed());
    EXPECT_EQ(error.originalError()->kind(), HTTPError::Kind::sessionTaskFailed) << error.what();
    // Gives any resend time to reach the server before the requests are counted.
    std::this_thread::sleep_for(milliseconds(100));
    server.shutdown();
    // Two requests in all: the one that was answered and the one that was cut off.
    EXPECT_EQ(server.requests().size(), 2u);
}
