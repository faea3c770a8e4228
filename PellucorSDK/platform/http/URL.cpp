/*
 * Parses and rebuilds URLs through libcurl's URL API. Each operation parses text into a fresh
 * CURLU handle, reads or sets parts of it, and keeps libcurl's rendering of the whole URL as the
 * new text. The two deleters return handles and strings to libcurl, which allocated them.
 */
#include "PellucorSDK/platform/http/URL.hpp"

#include <memory>

#include <curl/curl.h>

#include "PellucorSDK/platform/http/HTTPError.hpp"

namespace PellucorSDK::platform::http {

namespace {

struct URLHandleDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Gives an empty string both when the part is missing and when libcurl cannot produce it, so
// callers cannot tell the two apart. libcurl's copy is freed once it is copied into the result.
std::string part(CURLU* handle, CURLUPart which)
{
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return {};
    }
    const CurlText text(raw);
    return text.get();
}

URLHandle parsed(const std::string& text)
{
    URLHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

} // namespace

URL URL::parse(std::string_view text)
{
    const std::string copy(text);
    const auto handle = parsed(copy);
    // A text that parses but has no host is rejected too.
    if (!handle || part(handle.get(), CURLUPART_HOST).empty()) {
        throw HTTPError::invalidURL(copy);
    }
    // Stores libcurl's rendering rather than the caller's text, so absoluteString may differ from
    // the input.
    return URL(part(handle.get(), CURLUPART_URL));
}

URL URL::appendingPathComponent(std::string_view component) const
{
    const auto handle = parsed(text_);
    std::string path = part(handle.get(), CURLUPART_PATH);
    // Path "/api/" with "/v1" drops the component's slash; "/api" with "v1" gains one; "/api/"
    // with "v1" and "/api" with "/v1" join as they are. All four give "/api/v1", and an empty
    // component on "/api" gives "/api/".
    if (!path.empty() && path.back() == '/' && !component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    } else if ((path.empty() || path.back() != '/') && (component.empty() || component.front() != '/')) {
        path += '/';
    }
    path += component;
    if (curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
        // The error text is the old URL and the component run together, without a separator.
        throw HTTPError::invalidURL(text_ + std::string(component));
    }
    return URL(part(handle.get(), CURLUPART_URL));
}

} // namespace PellucorSDK::platform::http
