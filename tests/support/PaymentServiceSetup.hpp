#pragma once

#include <memory>
#include <string>

#include "LocalPaymentService.hpp"

namespace PellucorTest {

// The local payment service over HTTPS on 127.0.0.1, standing in for both endpoints: the shared
// session trusts its test certificate and the reachability probe answers reachable. Destroying it
// restores the built-in endpoints and the real probe.
class PaymentServiceSetup {
public:
    explicit PaymentServiceSetup(std::string checksumKey);
    ~PaymentServiceSetup();
    PaymentServiceSetup(const PaymentServiceSetup&) = delete;
    PaymentServiceSetup& operator=(const PaymentServiceSetup&) = delete;

    PellucorLocal::LocalPaymentService& service() { return *service_; }

    // Points the library's endpoints at the service at `origin` ("https://127.0.0.1:PORT"), trusts
    // the test service certificate and makes the reachability probe answer reachable; and back.
    static void pointLibraryAt(const std::string& origin);
    static void restoreLibrary();

private:
    std::unique_ptr<PellucorLocal::LocalPaymentService> service_;
};

} // namespace PellucorTest
