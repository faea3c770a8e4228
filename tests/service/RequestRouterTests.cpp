/*
 * Checks the path for each call type and how RequestRouter::makeURLRequest builds a request. The
 * URL is the base joined to the path, the method is POST, the timeout is 60 seconds and no headers
 * are set. The body is the pretty-printed parameters, or absent when there are none. A base URL
 * that cannot be parsed throws an invalidURL HTTPError carrying that text, and parameters that
 * cannot be written throw the writer's exception.
 */
#include <gtest/gtest.h>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/service/RequestRouter.hpp"

using PellucorSDK::RequestRouter;
using PellucorSDK::ServiceApiType;
using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONValue;
using PellucorSDK::platform::http::HTTPError;

TEST(ServiceApiType, PathsOfTheThreeCalls)
{
    EXPECT_EQ(PellucorSDK::servicePath(ServiceApiType::startDeeplink), "/start-deeplink-request");
    EXPECT_EQ(PellucorSDK::servicePath(ServiceApiType::getDeeplinkStatus), "/get-deeplink-status");
    EXPECT_EQ(PellucorSDK::servicePath(ServiceApiType::cancelDeeplink), "/cancel-deeplink");
}

TEST(RequestRouter, MakesAPostWithThePrettyBodyAndNoHeader)
{
    // The CRLF inside the value must come back unchanged when the body is read again.
    const JSONValue params{{"message", "MIIB\r\nAAAA=="}};
    const RequestRouter router("https://sandbox.pellucor.example/api/merchantenc", "POST", "/get-deeplink-status",
                               ServiceApiType::getDeeplinkStatus, params);
    const auto request = router.makeURLRequest();
    EXPECT_EQ(request.url, "https://sandbox.pellucor.example/api/merchantenc/get-deeplink-status");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(60));
    EXPECT_TRUE(request.headers.empty());
    ASSERT_TRUE(request.body);
    EXPECT_EQ(JSON::readFragment(*request.body), params);
    EXPECT_NE(request.body->find("\n  \"message\""), std::string::npos) << "pretty-printed";
}

TEST(RequestRouter, WithoutParametersThereIsNoBody)
{
    const RequestRouter router("https://h.example/base/", "POST", "/cancel-deeplink", ServiceApiType::cancelDeeplink, std::nullopt);
    const auto request = router.makeURLRequest();
    // The base's trailing "/" and the path's leading "/" join into a single slash.
    EXPECT_EQ(request.url, "https://h.example/base/cancel-deeplink");
    EXPECT_FALSE(request.body);
    EXPECT_TRUE(request.headers.empty());
}

TEST(RequestRouter, InvalidBaseURLThrowsTheInvalidURLErrorCarryingTheText)
{
    // Three ways to fail: an empty text, no scheme, and a space in the host.
    for (const std::string baseURL : {"", "sandbox.pellucor.example/api", "https://bad host/api"}) {
        const RequestRouter router(baseURL, "POST", "/start-deeplink-request", ServiceApiType::startDeeplink, JSONValue::object());
        try {
            router.makeURLRequest();
            ADD_FAILURE() << "accepted \"" << baseURL << "\"";
        } catch (const HTTPError& error) {
            EXPECT_EQ(error.kind(), HTTPError::Kind::invalidURL);
            EXPECT_EQ(error.url(), baseURL);
        }
    }
}

TEST(RequestRouter, ABodyThatCannotBeWrittenThrowsTheWritersError)
{
    // A lone 0xFF byte is not valid UTF-8, so writing fails. Only some std::exception is required.
    const RequestRouter router("https://h.example", "POST", "/x", ServiceApiType::startDeeplink, JSONValue{{"message", "\xFF"}});
    EXPECT_THROW(router.makeURLRequest(), std::exception);
}
