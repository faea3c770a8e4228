#pragma once

#include <memory>

#include <curl/curl.h>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform::http {

// Owners of libcurl's resources. Cleaning up a handle may close connections, and with them TLS
// sessions, so it runs inside a ForkGuard section.
struct CurlEasyDeleter {
    void operator()(CURL* easy) const
    {
        const ForkGuard section;
        curl_easy_cleanup(easy);
    }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const
    {
        const ForkGuard section;
        curl_multi_cleanup(multi);
    }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

} // namespace PellucorSDK::platform::http
