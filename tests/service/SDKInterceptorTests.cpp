/*
 * Checks the SDK interceptor on its own. Adapting a request sets exactly one Content-Type header
 * of application/json, keeps the other headers in order, and prints the resulting headers to
 * stdout. Asked whether to retry, it always declines and hands the same error back.
 */
#include <gtest/gtest.h>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/Session.hpp"
#include "PellucorSDK/service/SDKInterceptor.hpp"

using PellucorSDK::SDKInterceptor;
using namespace PellucorSDK::platform::http;

TEST(SDKInterceptor, AddsTheOneHeaderAndLogsTheHeaders)
{
    URLRequest request;
    request.url = "https://h.example/x";
    testing::internal::CaptureStdout();
    const auto adapted = SDKInterceptor().adapt(request);
    // The exact string pins the log format: a blank line, the label followed by the headers one
    // per line, then another blank line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nAdapter Headers: Content-Type: application/json\n\n");
    EXPECT_EQ(adapted.headers, (HTTPHeaders{{"Content-Type", "application/json"}}));
    EXPECT_EQ(adapted.url, request.url);
}

TEST(SDKInterceptor, ReplacesAnyLetterCaseOfTheHeaderInPlace)
{
    URLRequest request;
    // The lowercase spelling sits between two other headers. The expected list shows it replaced
    // at the same position with the canonical spelling, not appended.
    request.headers = {{"Accept", "*/*"}, {"content-type", "text/plain"}, {"X-Trace", "7"}};
    testing::internal::CaptureStdout();
    const auto adapted = SDKInterceptor().adapt(request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nAdapter Headers: Accept: */*\nContent-Type: application/json\nX-Trace: 7\n\n");
    EXPECT_EQ(adapted.headers, (HTTPHeaders{{"Accept", "*/*"}, {"Content-Type", "application/json"}, {"X-Trace", "7"}}));
}

TEST(SDKInterceptor, NeverRetriesAndHandsBackTheErrorItWasAskedAbout)
{
    Session session;
    class NoSource final : public URLRequestConvertible {
        URLRequest makeURLRequest() const override { return {}; }
    };
    // retry only receives this request. NoSource supplies an empty URL request because its
    // contents play no part in the answer checked.
    const auto request = session.request(std::make_unique<NoSource>());
    for (const auto& error : {HTTPError::unacceptableStatusCode(401), HTTPError::emptyBody(), HTTPError::invalidURL(""),
                              HTTPError::sessionTaskFailed(HTTPError::TaskFailure::idleTimeout, 28, "timed out")}) {
        const auto answer = SDKInterceptor().retry(request, error);
        EXPECT_EQ(answer.kind(), RetryResult::Kind::doNotRetryWithError);
        ASSERT_TRUE(answer.error());
        // Kind and message are compared together, so the answer must carry an error equal in
        // substance to the one passed in.
        EXPECT_EQ(answer.error()->kind(), error.kind());
        EXPECT_STREQ(answer.error()->what(), error.what());
    }
}
