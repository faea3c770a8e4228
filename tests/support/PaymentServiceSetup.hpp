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

private:
    std::unique_ptr<PellucorLocal::LocalPaymentService> service_;
};

} // namespace PellucorTest
