// deeplink-demo: starts a deeplink payment, asks for its status and cancels it, against the
// payment service at the given endpoint, serving the library's main queue as a host does.
//
//   deeplink-demo ENDPOINT SERVICE_CERT MERCHANT_PEM PASSPHRASE_FILE CHECKSUM_KEY_FILE
//
// The service's certificate is trusted for this run only (the local service's is self-signed).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;

namespace {

// Reads the whole file as bytes, unchanged, so PEM text and keys keep their line endings; a file
// that cannot be opened gives empty text.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Names each error kind for the printed line; the return after the switch covers a value outside
// the listed kinds.
const char* describe(const ErrorEvent& event)
{
    switch (event.kind()) {
    case ErrorEvent::Kind::custom: return "custom";
    case ErrorEvent::Kind::parsing: return "parsing";
    case ErrorEvent::Kind::request: return "request";
    case ErrorEvent::Kind::response: return "response";
    case ErrorEvent::Kind::invalidPath: return "invalidPath";
    case ErrorEvent::Kind::unexpected: return "unexpected";
    case ErrorEvent::Kind::encryption: return "encryption";
    case ErrorEvent::Kind::decryption: return "decryption";
    case ErrorEvent::Kind::noInternetConnection: return "noInternetConnection";
    case ErrorEvent::Kind::lostInternetConnection: return "lostInternetConnection";
    }
    return "unknown";
}

// Runs the three calls one after the other; each step starts from the previous step's callback.
class Demo {
public:
    // The service is moved in and kept here, so all three calls and the callbacks that capture
    // this use the demo's own instance.
    explicit Demo(PellucorSDKService service) : service_(std::move(service)) {}

    void start()
    {
        auto merchant = std::make_shared<Merchant>("M-1001", "https://shop.example/return");
        auto transaction = std::make_shared<Transaction>("ORDER-42", "", "Two coffees", "1,250.50", "EUR");
        auto buyer = std::make_shared<Buyer>("buyer@mail.example", "+490000000", "en", true);
        service_.startDeeplink(
            merchant, transaction, buyer,
            [this](const StartDeeplinkResponse& reply) {
                // The payment code from the start reply names the payment in the status and cancel
                // calls; a reply without a transaction leaves it empty.
                paymentCode_ = reply.transaction() ? reply.transaction()->paymentCode().value_or("") : "";
                std::cout << "start:  response code " << reply.responseCode.value_or("-") << ", deeplink URL "
                          << reply.deeplinkURL().value_or("-") << ", payment code " << paymentCode_ << std::endl;
                // A response code other than success ends the run here, so status and cancel are
                // only asked about a payment that was started.
                if (!succeeded(reply.responseCode)) {
                    return finish();
                }
                status();
            },
            [this](const ErrorEvent& event) { fail("start", event); });
    }

    // Zero only when all three replies carried the success code, since each such reply adds one to
    // steps_; any failure or error leaves fewer.
    int exitCode() const { return steps_ == 3 ? 0 : 1; }

private:
    void status()
    {
        service_.getDeeplinkStatus(
            "M-1001", paymentCode_, "ORDER-42",
            [this](const GetDeeplinkStatusResponse& reply) {
                std::cout << "status: response code " << reply.responseCode.value_or("-") << ", payment status "
                          << (reply.transaction() ? reply.transaction()->paymentStatus().value_or("-") : "-")
                          << std::endl;
                if (!succeeded(reply.responseCode)) {
                    return finish();
                }
                cancel();
            },
            [this](const ErrorEvent& event) { fail("status", event); });
    }

    void cancel()
    {
        service_.cancelDeeplink(
            "M-1001", paymentCode_, "ORDER-42",
            [this](const CancelDeeplinkResponse& reply) {
                std::cout << "cancel: response code " << reply.responseCode.value_or("-") << ", "
                          << reply.responseDesc.value_or("-") << std::endl;
                // Only counted: the run ends after cancel whether it succeeded or not.
                succeeded(reply.responseCode);
                finish();
            },
            [this](const ErrorEvent& event) { fail("cancel", event); });
    }

    bool succeeded(const std::optional<std::string>& responseCode)
    {
        // An absent response code compares unequal to success, so a reply without one counts as a
        // failure.
        const bool success = responseCode == ResponseCode::success;
        steps_ += success ? 1 : 0;
        return success;
    }

    // Prints which step failed and the kind of error, then stops the queue so main can print the
    // result.
    void fail(const char* step, const ErrorEvent& event)
    {
        std::cout << step << ": failed with " << describe(event) << " " << event.message().value_or("") << std::endl;
        finish();
    }

    // Failures before sending are reported on this thread, so the queue may not run yet: stop()
    // then ends the next run() at once.
    static void finish() { platform::MainQueue::stop(); }

    PellucorSDKService service_;
    std::string paymentCode_;
    int steps_ = 0;
};

} // namespace

// Exits with 2 on wrong arguments, otherwise with exitCode's 0 or 1 once the queue has stopped.
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: deeplink-demo ENDPOINT SERVICE_CERT MERCHANT_PEM PASSPHRASE_FILE CHECKSUM_KEY_FILE\n";
        return 2;
    }
    // Points the non-production endpoint at the given URL before the service is built.
    Configuration::overrideEndpointForTesting(false, argv[1]);
    // argv[2] serves twice: as a file for the session's trust here, and read as text as the
    // service certificate passed to the service below.
    RestController::sharedSession().trustAdditionalCertificates(argv[2]);

    // Argument order for the service: test mode, checksum key, service certificate, merchant PEM,
    // passphrase, each read from its file.
    Demo demo(PellucorSDKService(false, readFile(argv[5]), readFile(argv[2]), readFile(argv[3]), readFile(argv[4])));
    demo.start();
    // Serves callbacks until finish() stops the queue; the demo stays alive on the stack until
    // then, so the this captured by its callbacks stays valid.
    platform::MainQueue::run();
    std::cout << (demo.exitCode() == 0 ? "deeplink payment road: OK" : "deeplink payment road: FAILED") << std::endl;
    return demo.exitCode();
}
