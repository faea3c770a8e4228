#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace PellucorSDK {

class Merchant;
class Transaction;
class Buyer;

// The checksums that request records carry: HMAC-SHA256 under the configured checksum key over the
// call's fields joined in a fixed order. Building a checksum never fails.

// The fields in order with nothing between them; an absent field adds nothing, so absent and
// empty give the same text.
std::string joinChecksumFields(std::initializer_list<std::optional<std::string_view>> fields);

// The value in the current locale's number format with exactly `fractionDigits` fraction digits,
// ties rounded to even; grouped when `decimalStyle` is set.
std::string formatAmount(double value, int fractionDigits, bool decimalStyle);

// The amount as it enters the start checksum. Commas are removed and the rest must be one whole
// number in C `strtod` form (no leading white space, nothing after it); such an amount becomes
// formatAmount(value, 2, true). Any other amount enters exactly as stored, commas included, and an
// absent amount as the empty text.
std::string normaliseAmount(const std::optional<std::string>& amount);

// Merchant id, merchant reference, amount, currency code, preferred agent, buyer e-mail, buyer
// mobile and buyer os. A null object contributes nothing.
std::string startDeeplinkChecksumInput(const std::shared_ptr<Merchant>& merchant,
                                       const std::shared_ptr<Transaction>& transaction,
                                       const std::shared_ptr<Buyer>& buyer);

std::string startDeeplinkChecksum(const std::shared_ptr<Merchant>& merchant,
                                  const std::shared_ptr<Transaction>& transaction,
                                  const std::shared_ptr<Buyer>& buyer);

// Merchant id, merchant reference, payment code: the reference comes before the payment code.
std::string deeplinkStatusChecksumInput(const std::optional<std::string>& merchantID,
                                        const std::optional<std::string>& paymentCode,
                                        const std::optional<std::string>& merchantReference);

// The checksum text of an input under Configuration::shared()'s checksum key (none counts as empty).
std::string checksumOf(std::string_view input);

} // namespace PellucorSDK
