/*
 * Starts an in-process local payment service from the test key pair, merchant certificate and
 * checksum key, and redirects the library at it. The two static functions switch the library's
 * endpoints and reachability override on and off; LocalServiceProcess uses them as well.
 */
#include "PaymentServiceSetup.hpp"

#include <utility>

#include "TestKeys.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/service/RestController.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

namespace PellucorTest {

using PellucorSDK::Configuration;
using PellucorSDK::platform::Reachability;

PaymentServiceSetup::PaymentServiceSetup(std::string checksumKey)
{
    PellucorLocal::LocalPaymentService::Options options;
    options.certificateFile = keyPath("service.crt");
    options.keyFile = keyPath("service.key");
    options.merchantCertificate = merchantCertificate();
    options.checksumKey = std::move(checksumKey);
    service_ = std::make_unique<PellucorLocal::LocalPaymentService>(options);
    // The port is known only once the service exists, so the origin is built after make_unique.
    pointLibraryAt("https://127.0.0.1:" + std::to_string(service_->port()));
}

PaymentServiceSetup::~PaymentServiceSetup() { restoreLibrary(); }

void PaymentServiceSetup::pointLibraryAt(const std::string& origin)
{
    PellucorSDK::RestController::sharedSession().trustAdditionalCertificates(keyPath("service.crt"));
    Reachability::overrideForTesting(Reachability::Flags{Reachability::Reachable});
    // The false and true flags select the two endpoints. Both share the origin and differ only in
    // path.
    Configuration::overrideEndpointForTesting(false, origin + "/api/merchantenc");
    Configuration::overrideEndpointForTesting(true, origin + "/merchanttranslation/api/merchantenc");
}

void PaymentServiceSetup::restoreLibrary()
{
    // Each override set in pointLibraryAt is cleared with std::nullopt: both endpoints, then
    // reachability.
    Configuration::overrideEndpointForTesting(false, std::nullopt);
    Configuration::overrideEndpointForTesting(true, std::nullopt);
    Reachability::overrideForTesting(std::nullopt);
}

} // namespace PellucorTest
