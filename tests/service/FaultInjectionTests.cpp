// Calls against peers that misbehave at the socket level: every call still ends in exactly one
// callback, no request goes out twice, and no scratch file stays behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallbackProbe.hpp"
#include "Gzip.hpp"
#include "RawTcpServer.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/platform/http/Session.hpp"
#include "PellucorSDK/service/PellucorSDKService.hpp"
#include "PellucorSDK/service/ReplyHandler.hpp"
#include "PellucorSDK/service/RequestLog.hpp"
#include "PellucorSDK/service/RequestRouter.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;
using namespace std::chrono_literals;
using PellucorSDK::platform::http::HTTPError;
using PellucorTest::CallbackProbe;
using PellucorTest::RawTcpServer;
using Connection = RawTcpServer::Connection;
using Kind = ErrorEvent::Kind;

namespace {

// 64U << 20 is 67,108,864 bytes (64 MiB). It is used both as the declared Content-Length and as
// the amount handed to writeRepeated in the junk fault.
constexpr std::size_t largeBodySize = 64U << 20;

// Sends standard output to /dev/null while it lives: the library logs every reply's text, and
// some of these replies are many megabytes long.
class QuietStandardOutput {
public:
    // Flushing first sends any text already buffered to the real standard output before descriptor
    // 1 is pointed at /dev/null.
    QuietStandardOutput()
    {
        std::fflush(stdout);
        // The duplicate keeps the original standard output open so the destructor can put it back.
        saved_ = dup(STDOUT_FILENO);
        const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // After dup2, descriptor 1 refers to /dev/null on its own, so the temporary sink
        // descriptor can be closed right away.
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    // The flush must come before dup2: text buffered while quiet is then discarded into /dev/null
    // instead of appearing once the real output is restored.
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    // Copying is deleted because two objects would both restore and close the same saved
    // descriptor.
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    // Holds -1 only until the constructor stores the duplicate of the original standard output.
    int saved_ = -1;
};

// Counts the top-level entries, files and folders alike, in the library's private temporary
// directory. TearDown requires zero after every test.
std::size_t scratchFileCount()
{
    const std::filesystem::path directory = platform::Files::privateTemporaryDirectory();
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
}

// Each field in `fields` must end in "\r\n". The extra "\r\n" closes the header block, so
// head(200, "OK", "Content-Length: 2\r\n") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n",
// and callers append the body after it.
std::string head(int status, const std::string& reason, const std::string& fields)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + fields + "\r\n";
}

// What one call delivered, read once its callbacks had their chance to run.
struct Delivered {
    // Set by the probe's wait. The counts below are read only after that wait, so they also show
    // any extra callback that arrived within the limit.
    bool exactlyOnce = false;
    int completions = 0;
    int failures = 0;
    bool onMainQueue = false;
    std::optional<ErrorEvent> event;
};

// Blocks until the probe reports one callback or `limit` passes, then takes a snapshot of
// everything the probe recorded at that moment.
template <class Record>
Delivered await(CallbackProbe<Record>& probe, std::chrono::milliseconds limit)
{
    Delivered delivered;
    delivered.exactlyOnce = probe.awaitExactlyOneCallback(limit);
    delivered.completions = probe.completions();
    delivered.failures = probe.failures();
    delivered.onMainQueue = probe.onMainQueue();
    delivered.event = probe.event();
    return delivered;
}

class FaultInjection : public ::testing::Test {
protected:
    // Every test begins with reachability forced to Reachable; TearDown removes the override
    // again.
    void SetUp() override
    {
        platform::Reachability::overrideForTesting(platform::Reachability::Flags{platform::Reachability::Reachable});
    }

    // Both overrides are cleared before the scratch check, and the check runs once per test, after
    // every call the test made.
    void TearDown() override
    {
        Configuration::overrideEndpointForTesting(false, std::nullopt);
        platform::Reachability::overrideForTesting(std::nullopt);
        EXPECT_EQ(scratchFileCount(), 0U) << "a scratch file stayed behind";
    }

    // The endpoint override is set before the service is built, so the service is constructed
    // while `baseURL` is in force. TearDown resets the override.
    static PellucorSDKService facadeFor(const std::string& baseURL)
    {
        Configuration::overrideEndpointForTesting(false, baseURL);
        return PellucorSDKService(false, "shared-checksum-key", PellucorTest::serviceCertificate(),
                                  PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    }

    // One status call through the facade, the way a host app makes it.
    static Delivered statusCall(const std::string& baseURL, std::chrono::milliseconds limit = 30s)
    {
        const auto sdk = facadeFor(baseURL);
        CallbackProbe<GetDeeplinkStatusResponse> probe;
        // Declared after the service and probe, so it is destroyed first: output stays silenced
        // through both the send and the whole wait in await.
        const QuietStandardOutput quiet;
        sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
        return await(probe, limit);
    }
};

// ASSERT_TRUE returns only from this helper when no event was delivered; the calling test then
// continues with its next checks.
void expectLostConnection(const Delivered& delivered)
{
    EXPECT_TRUE(delivered.exactlyOnce) << delivered.completions << " completions, " << delivered.failures << " failures";
    EXPECT_EQ(delivered.completions, 0);
    ASSERT_TRUE(delivered.event.has_value());
    EXPECT_EQ(delivered.event->kind(), Kind::lostInternetConnection);
    EXPECT_TRUE(delivered.onMainQueue);
}

// Each entry pairs a label for SCOPED_TRACE with the script that the RawTcpServer runs against the
// client.
struct Fault {
    const char* name;
    RawTcpServer::Script script;
    // A redirect loop is answered many times; every other fault sees the request exactly once.
    bool oneRequest = true;
};

// Replies to request after request, and stops once a read returns nothing or a write fails.
void answerEveryRequest(Connection& connection, const std::string& reply)
{
    while (!connection.readRequest().empty() && connection.write(reply)) {
    }
}

// A function-local static, so the table, including the gzip bomb inside it, is built once on first
// use and then shared by every pass.
const std::vector<Fault>& transportFaults()
{
    static const std::vector<Fault> faults = {
        {"reset in the middle of the reply",
         [](Connection& c) {
             c.readRequest();
             // The header promises 64 body bytes, but only a fragment is sent. The 50 ms pause
             // lets the client read that fragment before the reset arrives.
             c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 64\r\n") + R"({"message":"MIIB)");
             c.pause(50ms);
             c.reset();
         }},
        {"reset before any reply",
         [](Connection& c) {
             c.readRequest();
             c.reset();
         }},
        {"closed before any reply",
         [](Connection& c) { c.readRequest(); }},
        {"body shorter than its Content-Length",
         [](Connection& c) {
             c.readRequest();
             // The header declares 4096 bytes, but only a short fragment follows before the script
             // returns.
             c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 4096\r\n") +
                     R"({"message":"MIIBsealed)");
         }},
        {"chunked body without its last chunk",
         [](Connection& c) {
             c.readRequest();
             // Hex 10 is 16, the exact length of {"message":"MIIB. No terminating zero-size chunk
             // is ever sent, so the chunked body never ends.
             c.write(head(200, "OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
                     "10\r\n{\"message\":\"MIIB\r\n");
         }},
        {"redirect loop (302)",
         [](Connection& c) { answerEveryRequest(c, head(302, "Found", "Location: /get-deeplink-status\r\nContent-Length: 0\r\n")); },
         false},
        {"redirect loop (307, the body sent again)",
         [](Connection& c) {
             // The Location header names the same path, so every answer points back at the same
             // request; the test bounds how many times it is followed.
             answerEveryRequest(c, head(307, "Temporary Redirect", "Location: /get-deeplink-status\r\nContent-Length: 0\r\n"));
         },
         false},
        {"header lines that never end",
         [](Connection& c) {
             c.readRequest();
             c.write("HTTP/1.1 200 OK\r\n");
             // Each line is 10 + 1000 + 2 = 1012 bytes. Up to 16,384 of them, about 16.6 MB, are
             // sent unless a write fails first, and no blank line ever ends the header.
             const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
             for (int count = 0; count < 16 * 1024 && c.write(line); ++count) {
             }
         }},
        {"one header line that never ends",
         [](Connection& c) {
             c.readRequest();
             c.write("HTTP/1.1 200 OK\r\nX-Endless: ");
             // 16U << 20 is 16 MiB of 'e' inside one header value, with no line end after it.
             c.writeRepeated("e", 16U << 20);
         }},
        {"no status line",
         [](Connection& c) {
             c.readRequest();
             // The reply opens with a line that is not an HTTP status line, followed by a
             // JSON-looking body.
             c.write("SSH-2.0-OpenSSH_9.2\r\n\r\n{\"message\":\"\"}");
         }},
        {"64 MiB of junk, far over the reply size limit",
         [](Connection& c) {
             c.readRequest();
             c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: " + std::to_string(largeBodySize) + "\r\n"));
             c.writeRepeated("junk", largeBodySize);
         }},
        {"compressed bomb: 256 MiB of zeros in 255 KiB of gzip",
         [](Connection& c) {
             // 256 MiB of zeros, compressed once thanks to the static. Content-Length gives only
             // the compressed size, so the size only becomes large once the body is decompressed.
             static const std::string bomb = PellucorTest::gzipOfZeros(std::size_t{256} << 20U);
             c.readRequest();
             c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                         std::to_string(bomb.size()) + "\r\n") + bomb);
         }},
    };
    return faults;
}

} // namespace

TEST_F(FaultInjection, EveryTransportFaultEndsInOneLostConnection)
{
    for (const auto& fault : transportFaults()) {
        SCOPED_TRACE(fault.name);
        // Each fault gets a fresh server, so no connection carries over from the previous fault.
        RawTcpServer server(fault.script);
        expectLostConnection(statusCall(server.baseURL()));
        server.shutdown();
        // Requests are read only after shutdown, once the server has stopped accepting.
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_TRUE(requests.front().starts_with("POST /get-deeplink-status HTTP/1.1\r\n")) << requests.front();
        if (fault.oneRequest) {
            EXPECT_EQ(requests.size(), 1U) << "the request went out again";
        } else {
            // For the redirect loops, 17 allows the first request plus at most 16 follow-ups.
            EXPECT_LE(requests.size(), 17U) << "redirects are followed a bounded number of times";
        }
    }
}

TEST_F(FaultInjection, ALargeSealedMessageThatDoesNotOpenIsReportedWithTheWholeMessage)
{
    // As large as a reply may be.
    const std::size_t replySizeLimit = RestController::sharedSessionConfiguration().maximumReplySize;
    // The message is 4 + (limit − 64) = limit − 60 characters. The JSON wrapper adds 12 + 2 bytes,
    // so the body is limit − 46 bytes, just under the largest allowed reply.
    const std::string message = "MIIB" + std::string(replySizeLimit - 64, 'A');
    const std::string body = R"({"message":")" + message + R"("})";
    const RawTcpServer server([&](Connection& c) {
        c.readRequest();
        c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
        c.write(body);
    });
    // The longer 120 s limit gives time for a body close to the maximum reply size.
    const auto delivered = statusCall(server.baseURL(), 120s);
    EXPECT_TRUE(delivered.exactlyOnce);
    ASSERT_TRUE(delivered.event.has_value());
    EXPECT_EQ(delivered.event->kind(), Kind::custom);
    ASSERT_TRUE(delivered.event->message().has_value());
    // 19 is the length of "Failed to decrypt: ", so the event carries the whole message with
    // nothing cut off.
    EXPECT_EQ(delivered.event->message()->size(), message.size() + 19);
    // EXPECT_TRUE with == avoids EXPECT_EQ, which would print both multi-megabyte strings if they
    // differed.
    EXPECT_TRUE(*delivered.event->message() == "Failed to decrypt: " + message);
}

// A kept-alive connection that dies once the next request is on it: libcurl would send the
// request again on a fresh connection, which the service might then carry out twice. It may open
// that connection, but nothing may arrive on it.
TEST_F(FaultInjection, ARequestIsNotSentAgainWhenItsReusedConnectionDies)
{
    // Runs once with the kept-alive connection reset and once with it simply closed after the
    // second request is read.
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        std::atomic<int> connections{0};
        std::atomic<std::size_t> strayBytes{0};
        RawTcpServer server([&](Connection& c) {
            // The post-increment gives 0 only to the first connection. Any later connection adds
            // every byte it receives to strayBytes and then ends.
            if (connections++ > 0) {
                strayBytes += c.readRequest().size() + c.unreadBytes();
                return;
            }
            c.readRequest();
            c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 2\r\n") + "{}");
            // Reads the second request off the same connection and then drops the connection
            // without answering it.
            c.readRequest();
            if (reset) {
                c.reset();
            }
        });
        const auto first = statusCall(server.baseURL());
        ASSERT_TRUE(first.event.has_value());
        // "{}" parses but has no message field, so the reply handler reports a response error
        // rather than a completion.
        EXPECT_EQ(first.event->kind(), Kind::response) << "an object without a message";
        expectLostConnection(statusCall(server.baseURL()));
        server.shutdown();
        EXPECT_EQ(server.requests().size(), 2U) << "both requests arrived on the first connection";
        // Zero means that any second connection the client may have opened received nothing at
        // all.
        EXPECT_EQ(strayBytes, 0U);
    }
}

// Many calls at once, each meeting one of several faults on shared, reused connections.
TEST_F(FaultInjection, ManyCallsAtOnceMeetingFaultsEachGetOneCallback)
{
    constexpr int calls = 48;
    std::atomic<int> arrived{0};
    RawTcpServer::Options options;
    // Allows up to one connection per call, so the server's connection cap never limits how many
    // calls are in flight.
    options.maximumConnections = calls;
    RawTcpServer server(
        [&](Connection& c) {
            while (!c.readRequest().empty()) {
                // `arrived` is shared across all connections, so outcomes cycle by arrival order:
                // 0 answers "{}" and keeps the connection, 1 resets, 2 sends 1 of 100 declared
                // bytes, 3 answers 503.
                switch (arrived++ % 4) {
                case 0:
                    c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 2\r\n") + "{}");
                    continue; // the connection stays open for the next request
                case 1:
                    c.reset();
                    return;
                case 2:
                    c.write(head(200, "OK", "Content-Length: 100\r\n") + "{");
                    return;
                default:
                    c.write(head(503, "Service Unavailable", "Content-Length: 0\r\n"));
                    return;
                }
            }
        },
        options);
    const auto sdk = facadeFor(server.baseURL());
    // Each probe is held by pointer, so it stays at one address while the vector grows.
    std::vector<std::unique_ptr<CallbackProbe<CancelDeeplinkResponse>>> probes;
    {
        const QuietStandardOutput quiet;
        for (int index = 0; index < calls; ++index) {
            probes.push_back(std::make_unique<CallbackProbe<CancelDeeplinkResponse>>());
            sdk.cancelDeeplink("M1", "P" + std::to_string(index), "R3", probes.back()->completion(),
                               probes.back()->failureBlock());
        }
        // Serves the main queue until every probe has at least one callback, for up to 60 s. The
        // extra 200 ms then leaves room for any second callback to show up.
        PellucorTest::serveMainQueueUntil(
            [&] {
                for (const auto& probe : probes) {
                    if (probe->calls() == 0) {
                        return false;
                    }
                }
                return true;
            },
            60s);
        PellucorTest::serveMainQueueFor(200ms);
    }
    server.shutdown();
    int responses = 0;
    int lost = 0;
    for (const auto& probe : probes) {
        EXPECT_EQ(probe->calls(), 1);
        // Every outcome in the cycle, including "{}" without a message, ends in a failure, never a
        // completion.
        EXPECT_EQ(probe->completions(), 0);
        if (const auto event = probe->event()) {
            responses += event->kind() == Kind::response ? 1 : 0;
            lost += event->kind() == Kind::lostInternetConnection ? 1 : 0;
        }
    }
    // Each failure must be either a response error or a lost connection. Any other kind, or a
    // missing event, makes the sum fall short of 48.
    EXPECT_EQ(responses + lost, calls);
    // A call whose kept-alive connection dies just as it is reused fails without being sent again,
    // so a request may be lost, but none ever arrives twice.
    EXPECT_LE(server.requests().size(), static_cast<std::size_t>(calls)) << "no request went out twice";
}

// Time limits, on a session of our own with short limits; the calls take the facade's send steps.
// What must trip a limit and what must not are ten times or more apart: a reply that stops is
// silent for 30 times the idle limit, one that crawls sends a byte every tenth of it, and the
// whole-exchange limit is ten idle limits long.
class TimeLimits : public FaultInjection {
protected:
    // With these values, a stopped reply is silent for 30 s, 30 idle limits. A crawling reply
    // sends a byte every 100 ms, a tenth of the idle limit. The whole-exchange limit is 10 s.
    static constexpr auto idleLimit = 1s;
    static constexpr auto crawlInterval = 100ms;

    static platform::http::SessionConfiguration shortLimits()
    {
        // Starts from a copy of the shared configuration, so settings such as the maximum reply
        // size stay as they are and only the two time limits change.
        auto configuration = RestController::sharedSessionConfiguration();
        configuration.requestTimeout = idleLimit;
        configuration.resourceTimeout = 10 * idleLimit;
        return configuration;
    }

    struct Call {
        CallbackProbe<GetDeeplinkStatusResponse> probe;
        std::optional<HTTPError> error;
    };

    // The send steps of the status call, on `session` instead of the shared one.
    static void send(platform::http::Session& session, const std::string& baseURL, Call& call)
    {
        const platform::JSONValue params{{"message", "MIIBsealed\r\ntext=="}};
        // Handlers are posted to the main queue, which is where expectLostConnection requires the
        // callback to arrive.
        auto queue = [](std::function<void()> task) { platform::MainQueue::async(std::move(task)); };
        session
            .request(std::make_unique<RequestRouter>(baseURL, "POST", "/get-deeplink-status", ServiceApiType::getDeeplinkStatus,
                                                     params))
            .validate()
            .responseString(queue, &RequestLog::textReply)
            .responseJSON(queue,
                          [&call](const platform::http::DataResponse<platform::JSONValue>& response) {
                              if (!response.succeeded()) {
                                  // The error is copied before the reply handler runs, so the test
                                  // can later inspect which time limit tripped.
                                  call.error = *response.error();
                              }
                              ReplyHandler::handleGetDeeplinkStatusResponse(response.result, call.probe.failureBlock(),
                                                                            call.probe.completion());
                          })
            .cURLDescription(&RequestLog::request);
    }
};

TEST_F(TimeLimits, AReplyThatStopsOrCrawlsEndsInOneLostConnection)
{
    using TaskFailure = HTTPError::TaskFailure;
    const std::vector<std::pair<Fault, TaskFailure>> cases = {
        {{"no reply at all",
          [](Connection& c) {
              c.readRequest();
              c.pause(30s);
          }},
         TaskFailure::idleTimeout},
        {{"header stops arriving",
          [](Connection& c) {
              c.readRequest();
              c.write("HTTP/1.1 200 OK\r\nContent-Ty");
              c.pause(30s);
          }},
         TaskFailure::idleTimeout},
        {{"body stops arriving",
          [](Connection& c) {
              c.readRequest();
              c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 1000\r\n") + R"({"message":")");
              c.pause(30s);
          }},
         TaskFailure::idleTimeout},
        {{"body crawls, one byte at a time",
          [](Connection& c) {
              c.readRequest();
              c.write(head(200, "OK", "Content-Type: application/json\r\nContent-Length: 100000\r\n"));
              // At 100 ms per byte, the 100,000 declared bytes would take about 10,000 s. The 10 s
              // whole-exchange limit trips first, while the idle limit never does. The loop ends
              // once a pause or write fails.
              while (c.pause(crawlInterval) && c.write("A")) {
              }
          }},
         TaskFailure::resourceTimeout},
    };
    // One session serves every case, so each case also checks that the session is still usable
    // after the previous one timed out.
    platform::http::Session session(shortLimits());
    for (const auto& [fault, expected] : cases) {
        SCOPED_TRACE(fault.name);
        RawTcpServer server(fault.script);
        Call call;
        Delivered delivered;
        {
            const QuietStandardOutput quiet;
            send(session, server.baseURL(), call);
            delivered = await(call.probe, 60s);
        }
        expectLostConnection(delivered);
        ASSERT_TRUE(call.error.has_value());
        // The timeout arrives wrapped as a failed retry, and the task failure is read from the
        // error inside it.
        ASSERT_TRUE(call.error->isRequestRetryFailed()) << call.error->what();
        EXPECT_EQ(call.error->originalError()->taskFailure(), expected) << call.error->what();
        EXPECT_TRUE(call.error->originalError()->isTimeout());
        server.shutdown();
        // Exactly one request went out, so a timeout never sends the request again.
        EXPECT_EQ(server.requests().size(), 1U);
    }
}
