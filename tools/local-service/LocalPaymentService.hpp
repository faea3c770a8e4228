#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "PellucorSDK/platform/JSON.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace PellucorLocal {

// A payment service on 127.0.0.1 speaking the library's wire protocol over HTTPS: it opens each
// sealed request with the service's key, checks the request checksum under the shared checksum key,
// keeps payments in memory, and answers with a reply sealed for the merchant's certificate.
class LocalPaymentService {
public:
    struct Options {
        std::string certificateFile;      // the service's PEM certificate (TLS and sealing recipient)
        std::string keyFile;              // its unencrypted PEM key
        std::string merchantCertificate;  // PEM text: replies are sealed for it
        std::string checksumKey;          // shared with the merchant
        std::uint16_t port = 0;           // 0: an ephemeral port
        std::chrono::seconds idleLimit{120};
    };

    explicit LocalPaymentService(Options options);
    ~LocalPaymentService();

    LocalPaymentService(const LocalPaymentService&) = delete;
    LocalPaymentService& operator=(const LocalPaymentService&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    // "https://127.0.0.1:<port>" followed by the test endpoint's path.
    std::string testEndpoint() const;
    // Blocks until stop() or until no request came for the idle limit.
    void waitUntilStopped();
    void stop();
    // How many requests reached a service path.
    int requestCount() const;

private:
    struct Payment {
        std::string merchantID;
        std::string merchantReference;
        std::string status;
    };

    void route(const std::string& basePath);
    void serve(const httplib::Request& request, httplib::Response& response,
               PellucorSDK::platform::JSONValue (LocalPaymentService::*operation)(const PellucorSDK::platform::JSONValue&));
    PellucorSDK::platform::JSONValue startDeeplink(const PellucorSDK::platform::JSONValue& request);
    PellucorSDK::platform::JSONValue deeplinkStatus(const PellucorSDK::platform::JSONValue& request);
    PellucorSDK::platform::JSONValue cancelDeeplink(const PellucorSDK::platform::JSONValue& request);
    Payment* findPayment(const PellucorSDK::platform::JSONValue& request);
    bool statusChecksumHolds(const PellucorSDK::platform::JSONValue& request) const;
    PellucorSDK::platform::JSONValue failed(std::string message) const;
    void sign(PellucorSDK::platform::JSONValue& reply) const;
    void watchIdle();
    void stopListener();

    Options options_;
    std::string serviceKeyText_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::uint16_t port_ = 0;
    std::atomic<bool> listening_{true};
    std::thread listener_;
    std::thread idleWatcher_;

    mutable std::mutex mutex_;
    std::map<std::string, Payment> payments_;
    std::uint64_t nextPayment_ = 1;
    int requestCount_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    bool stopping_ = false;
};

} // namespace PellucorLocal
