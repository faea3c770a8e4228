// What the whole-call and load benchmarks share: two peers in this process, a facade pointed at
// either, one start request sealed in advance for the raw libcurl client, and readings of this
// process's memory. The peers:
//   - the local payment service over HTTPS, which opens every request and seals every reply: the
//     whole road, end to end;
//   - a stand-in over plain HTTP that answers every request at once with one reply the service
//     sealed, so that neither the service's work nor TLS hides the client's own work.
// The raw client trusts the service as the library's session does in tests: the system's
// certificate authorities plus the service's certificate, added to each new TLS context.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "LocalHttpServer.hpp"
#include "LocalPaymentService.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"
#include "PellucorSDK/service/PellucorSDKService.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "TestKeys.hpp"

namespace PellucorBench {

class LocalServiceBench {
public:
    enum class Peer { paymentService, sealedReplyStandIn };

    struct EasyCleanup {
        void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
    };
    struct ListCleanup {
        void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    };
    using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
    using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

    // Sends standard output to /dev/null while it lives: the library logs every request and reply.
    class QuietOutput {
    public:
        QuietOutput()
        {
            std::fflush(stdout);
            saved_ = dup(STDOUT_FILENO);
            const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(sink, STDOUT_FILENO);
            close(sink);
        }
        ~QuietOutput()
        {
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
        QuietOutput(const QuietOutput&) = delete;
        QuietOutput& operator=(const QuietOutput&) = delete;

    private:
        int saved_ = -1;
    };

    LocalServiceBench()
        : service_(serviceOptions()),
          standIn_(standInOptions()),
          sdk_(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
               PellucorTest::merchantPassphrase())
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        PellucorSDK::platform::Reachability::overrideForTesting(
            PellucorSDK::platform::Reachability::Flags{PellucorSDK::platform::Reachability::Reachable});
        PellucorSDK::RestController::sharedSession().trustAdditionalCertificates(certificateFile());
        {
            const QuietOutput quiet;
            const auto [merchant, transaction, buyer] = payment();
            const PellucorSDK::StartDeeplinkRequest request(
                merchant, transaction, buyer, PellucorSDK::startDeeplinkChecksum(merchant, transaction, buyer));
            preSealedBody_ = PellucorSDK::platform::JSON::writePretty(request.toEncryptedRequest()->toDictionary());
        }
        usePeer(Peer::paymentService);
        standIn_.on(standInPath, PellucorTest::LocalHttpServer::reply(200, rawPostOnce()));
    }

    // Points the facade and the raw client at the peer.
    void usePeer(Peer peer)
    {
        const std::string endpoint = peer == Peer::paymentService ? service_.testEndpoint()
                                                                  : standIn_.baseURL() + standInEndpointPath;
        PellucorSDK::Configuration::overrideEndpointForTesting(false, endpoint);
        sdk_.setProduction(false); // selects the endpoint anew
        startURL_ = endpoint + "/start-deeplink-request";
    }

    ~LocalServiceBench()
    {
        PellucorSDK::Configuration::overrideEndpointForTesting(false, std::nullopt);
        PellucorSDK::platform::Reachability::overrideForTesting(std::nullopt);
        curl_global_cleanup();
    }

    LocalServiceBench(const LocalServiceBench&) = delete;
    LocalServiceBench& operator=(const LocalServiceBench&) = delete;

    // The benchmark program's one fixture, made on first use: its peers serve every benchmark.
    static LocalServiceBench& shared()
    {
        static LocalServiceBench bench;
        return bench;
    }

    // The call every benchmark makes: a start-deeplink payment through the facade.
    void startPayment(std::function<void(PellucorSDK::StartDeeplinkResponse)> completion,
                      PellucorSDK::PellucorSDKService::FailureBlock failureBlock) const
    {
        const auto [merchant, transaction, buyer] = payment();
        sdk_.startDeeplink(merchant, transaction, buyer, std::move(completion), std::move(failureBlock));
    }

    // That call, for a benchmark that serves the main queue with run(): either callback stops the
    // queue, and `succeeded` is set when the reply's response code is "00".
    void startPaymentThatStopsTheQueue(bool& succeeded) const
    {
        startPayment(
            [&succeeded](PellucorSDK::StartDeeplinkResponse reply) {
                succeeded = reply.responseCode == "00";
                PellucorSDK::platform::MainQueue::stop();
            },
            [](const PellucorSDK::ErrorEvent&) { PellucorSDK::platform::MainQueue::stop(); });
    }

    // The raw baseline's request: the same exchange, its body sealed once in advance.
    HeaderList rawHeaders() const
    {
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        return HeaderList(curl_slist_append(list, "Expect:"));
    }

    void configureRawPost(CURL* easy, const curl_slist* headers, std::string* reply) const
    {
        curl_easy_setopt(easy, CURLOPT_URL, startURL_.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, preSealedBody_.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(preSealedBody_.size()));
        // Trusted as the library's session trusts it: the system's authorities and the service's certificate.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &trustServiceCertificate);
        // Offers the same reply encodings as the library's session, so both get the same reply.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, reply);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }

    // What the raw client checks of a reply: a 200 whose body is a JSON object with a text "message".
    static bool isSealedReply(CURL* easy, const std::string& body)
    {
        long status = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            return false;
        }
        try {
            const auto value = PellucorSDK::platform::JSON::readFragment(body);
            return value.is_object() && value.contains("message") && value.at("message").is_string();
        } catch (const std::exception&) {
            return false;
        }
    }

    // Memory of this process, in kilobytes: resident now, and the peak since the last reset.
    static long residentKilobytes() { return statusField("VmRSS:"); }
    static long peakResidentKilobytes() { return statusField("VmHWM:"); }
    // Returns freed memory to the system and starts a new peak; the resident size it leaves.
    static long startMemoryMeasurement()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        return residentKilobytes();
    }

private:
    static constexpr const char* checksumKey = "shared-checksum-key";
    static constexpr const char* standInEndpointPath = "/api/merchantenc";
    static constexpr const char* standInPath = "/api/merchantenc/start-deeplink-request";

    static PellucorTest::LocalHttpServer::Options standInOptions()
    {
        PellucorTest::LocalHttpServer::Options options;
        options.recordRequests = false;
        options.idleLimit = std::chrono::minutes(10);
        return options;
    }

    // One exchange with the payment service; its reply body, sealed for the merchant.
    std::string rawPostOnce() const
    {
        const EasyHandle easy(curl_easy_init());
        const auto headers = rawHeaders();
        std::string reply;
        configureRawPost(easy.get(), headers.get(), &reply);
        if (curl_easy_perform(easy.get()) != CURLE_OK || !isSealedReply(easy.get(), reply)) {
            throw std::runtime_error("the local payment service did not answer the sealed request");
        }
        return reply;
    }

    static PellucorLocal::LocalPaymentService::Options serviceOptions()
    {
        PellucorLocal::LocalPaymentService::Options options;
        options.certificateFile = certificateFile();
        options.keyFile = PellucorTest::keyPath("service.key");
        options.merchantCertificate = PellucorTest::merchantCertificate();
        options.checksumKey = checksumKey;
        options.idleLimit = std::chrono::minutes(10);
        return options;
    }

    static const std::string& certificateFile()
    {
        static const std::string path = PellucorTest::keyPath("service.crt");
        return path;
    }

    struct Payment {
        std::shared_ptr<PellucorSDK::Merchant> merchant;
        std::shared_ptr<PellucorSDK::Transaction> transaction;
        std::shared_ptr<PellucorSDK::Buyer> buyer;
    };

    static Payment payment()
    {
        return {std::make_shared<PellucorSDK::Merchant>("M1", "https://shop.example/back"),
                std::make_shared<PellucorSDK::Transaction>("R3", "AGENT", "Tea", "1,000", "EUR"),
                std::make_shared<PellucorSDK::Buyer>("b@mail.example", "+1555", "en", false)};
    }

    static CURLcode trustServiceCertificate(CURL* /*easy*/, void* context, void* /*data*/)
    {
        X509_STORE* const store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        return X509_STORE_load_file(store, certificateFile().c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
    }

    static std::size_t append(char* data, std::size_t size, std::size_t count, void* target)
    {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    static long statusField(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == field) {
                status >> value;
                return value;
            }
            status.ignore(4096, '\n');
        }
        return 0;
    }

    PellucorLocal::LocalPaymentService service_;
    PellucorTest::LocalHttpServer standIn_;
    std::string startURL_;
    PellucorSDK::PellucorSDKService sdk_;
    std::string preSealedBody_;
};

} // namespace PellucorBench
