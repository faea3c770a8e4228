/*
 * Tests the value types of the HTTP layer: editing and looking up a header list, parsing URLs and
 * joining paths, reading the charset from a response's Content-Type, nested retry errors, and the
 * curl command text of a request.
 */
#include <gtest/gtest.h>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/HTTPHeaders.hpp"
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"
#include "PellucorSDK/platform/http/URL.hpp"
#include "PellucorSDK/platform/http/URLRequest.hpp"

using namespace PellucorSDK::platform::http;

TEST(HTTPHeaders, SetReplacesAnyLetterCaseInPlaceOrAppends)
{
    HTTPHeaders headers{{"Accept", "*/*"}, {"content-type", "text/plain"}, {"X-Trace", "1"}, {"CONTENT-TYPE", "again"}};
    // Names match in any letter case. The first match, "content-type", takes the given spelling
    // and value in its own place, and the later "CONTENT-TYPE" is removed.
    headers.set("Content-Type", "application/json");
    EXPECT_EQ(headers, (HTTPHeaders{{"Accept", "*/*"}, {"Content-Type", "application/json"}, {"X-Trace", "1"}}));
    // A name not yet present is added at the end, even with an empty value.
    headers.set("X-New", "");
    EXPECT_EQ(headers.fields().back(), (HTTPHeader{"X-New", ""}));
    EXPECT_EQ(headers.value("x-trace"), "1");
    EXPECT_FALSE(headers.value("X-Missing"));
    // Lines of "Name: value" are joined by newlines with none at the end, so an empty value leaves
    // a trailing space after the colon.
    EXPECT_EQ(headers.description(), "Accept: */*\nContent-Type: application/json\nX-Trace: 1\nX-New: ");
    EXPECT_EQ(HTTPHeaders().description(), "");
}

TEST(URL, ParsesAbsoluteURLsAndRejectsOthersCarryingTheText)
{
    // Rejected cases: empty text, no scheme, a relative path, a scheme with no host, and a space
    // in the host or in the path.
    for (const std::string text : {"", "no scheme", "/relative/path", "https://", "http://exa mple.com/", "https://host/pa th"}) {
        try {
            // parse throws for text it rejects, so reaching ADD_FAILURE means the text was
            // accepted.
            URL::parse(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const HTTPError& error) {
            EXPECT_EQ(error.kind(), HTTPError::Kind::invalidURL);
            EXPECT_EQ(error.url(), text);
            // The error message contains the rejected text as well.
            EXPECT_NE(std::string(error.what()).find(text), std::string::npos);
        }
    }
}

TEST(URL, AppendsOnePathComponentWithoutDoublingSlashes)
{
    struct Case {
        const char* base;
        const char* component;
        const char* expected;
    };
    // Exactly one slash ends up between the base path and the component, whether the base ends in
    // one or the component starts with one; a query stays after the new path.
    const Case cases[] = {
        {"https://h.example/api/merchantenc", "/get-deeplink-status", "https://h.example/api/merchantenc/get-deeplink-status"},
        {"https://h.example/api/merchantenc/", "/cancel-deeplink", "https://h.example/api/merchantenc/cancel-deeplink"},
        {"https://h.example/api", "start", "https://h.example/api/start"},
        {"https://h.example", "/x", "https://h.example/x"},
        {"http://127.0.0.1:8080/base?q=1", "/x", "http://127.0.0.1:8080/base/x?q=1"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(URL::parse(each.base).appendingPathComponent(each.component).absoluteString(), each.expected) << each.base;
    }
}

TEST(HTTPURLResponse, TextEncodingNameComesFromTheContentTypeCharset)
{
    // The charset parameter name matches in any case, and quotes and spaces around the value are
    // removed. Other parameters are skipped, and a missing or empty charset gives no name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"text/plain; charset=utf-8", "utf-8"},
        {"application/json;Charset=\"ISO-8859-1\"", "ISO-8859-1"},
        {"text/html; boundary=x; charset = UTF-16LE ", "UTF-16LE"},
        {"application/json", std::nullopt},
        {"text/plain; charset=", std::nullopt},
    };
    for (const auto& [contentType, expected] : cases) {
        HTTPURLResponse response;
        // A lowercase header name is still found.
        response.headers.add("content-type", contentType);
        EXPECT_EQ(response.textEncodingName(), expected) << contentType;
    }
    EXPECT_FALSE(HTTPURLResponse().textEncodingName());
}

TEST(HTTPError, RetryDeclinedCarriesBothErrorsAndDescribesThem)
{
    const auto original = HTTPError::unacceptableStatusCode(401);
    // The retry error comes first and the original error second; both are nested in the result.
    const auto declined = HTTPError::requestRetryFailed(HTTPError::sessionDeinitialized(), original);
    EXPECT_TRUE(declined.isRequestRetryFailed());
    EXPECT_FALSE(original.isRequestRetryFailed());
    ASSERT_NE(declined.originalError(), nullptr);
    EXPECT_EQ(declined.originalError()->statusCode(), 401);
    EXPECT_EQ(declined.retryError()->kind(), HTTPError::Kind::sessionDeinitialized);
    const std::string description = declined.what();
    EXPECT_NE(description.find(original.what()), std::string::npos);
    EXPECT_NE(description.find(HTTPError::sessionDeinitialized().what()), std::string::npos);
    // A plain error carries no nested retry error.
    EXPECT_EQ(original.retryError(), nullptr);
}

TEST(URLRequest, CurlDescriptionQuotesEveryArgumentForTheShell)
{
    URLRequest request;
    request.url = "https://h.example/a?x=1&y=2";
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
    request.body = "{\n  \"it's\": \"$HOME\"\n}";
    // Every argument is in single quotes, so $HOME stays literal and an embedded quote becomes
    // '\''. The empty header is written as "X-Empty;", parts are joined by a backslash, newline
    // and tab, and the URL comes last.
    EXPECT_EQ(request.cURLDescription(),
              "curl -X 'POST' \\\n\t-H 'Content-Type: application/json' \\\n\t-H 'X-Empty;' \\\n\t"
              "--data-binary '{\n  \"it'\\''s\": \"$HOME\"\n}' \\\n\t'https://h.example/a?x=1&y=2'");
}
