#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/settings/BaseRequestProtocol.hpp"

namespace PellucorSDK {

class Merchant;
class Transaction;
class Buyer;

// The body of the start call. It refers to the host app's objects without copying them; any member
// may be absent (a null object counts as absent) and is then left out of the JSON object.
class StartDeeplinkRequest final : public BaseRequestProtocol {
public:
    StartDeeplinkRequest(std::shared_ptr<Merchant> merchant,
                         std::shared_ptr<Transaction> transaction,
                         std::shared_ptr<Buyer> buyer,
                         std::optional<std::string> checksum);

    const std::shared_ptr<Merchant>& merchant() const noexcept { return merchant_; }
    const std::shared_ptr<Transaction>& transaction() const noexcept { return transaction_; }
    const std::shared_ptr<Buyer>& buyer() const noexcept { return buyer_; }
    const std::optional<std::string>& checksum() const noexcept { return checksum_; }

    // "merchant", "transaction", "buyer", "checksum"; the first error of a nested object stops it.
    void encode(platform::JSONEncoder& encoder) const override;

private:
    std::shared_ptr<Merchant> merchant_;
    std::shared_ptr<Transaction> transaction_;
    std::shared_ptr<Buyer> buyer_;
    std::optional<std::string> checksum_;
};

} // namespace PellucorSDK
