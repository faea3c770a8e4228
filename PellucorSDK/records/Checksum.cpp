/*
 * Builds the checksum texts of requests. Fields are joined with no separator, the transaction
 * amount is first brought to a fixed two-decimal form, and the joined text is signed with
 * HMAC-SHA256 under the checksum key of the shared Configuration. The start input reads its fields
 * through fieldOf, so a null merchant, transaction or buyer adds nothing instead of failing.
 */
#include "PellucorSDK/records/Checksum.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "PellucorSDK/platform/NumberFormatter.hpp"
#include "PellucorSDK/platform/PosixLocale.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/CryptoHelper.hpp"

namespace PellucorSDK {

namespace {

// These are the six characters that isspace accepts in the C locale, checked without consulting
// the current locale.
bool isPosixSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The whole text as one strtod number in the POSIX locale; nothing for an empty text, leading
// white space or anything left over.
std::optional<double> parseWholeNumber(const std::string& text)
{
    // strtod would skip leading white space on its own, so it is refused here to keep " 12" from
    // counting as a number.
    if (text.empty() || isPosixSpace(text.front())) {
        return std::nullopt;
    }
    const platform::PosixLocale posix;
    // When the POSIX locale cannot be made, the text counts as no number, and normaliseAmount then
    // passes the amount on unchanged.
    if (posix.handle() == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, posix.handle());
    // Anything strtod did not consume, such as the "abc" of "12abc", rejects the whole text.
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The shortest decimal that reads back as the value, with ".0" on whole numbers (100.0, 1234.5).
std::string plainDecimalText(double value)
{
    char digits[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double, which fits in the buffer.
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    std::string text(digits, result.ptr);
    // Only a sign and digits means there is no '.', exponent or letter, so 100 becomes "100.0"
    // while "1e+300" and "inf" stay as they are.
    const bool wholeNumber = std::all_of(text.begin(), text.end(), [](char c) {
        return c == '-' || std::isdigit(static_cast<unsigned char>(c));
    });
    if (wholeNumber) {
        text += ".0";
    }
    return text;
}

template <typename Object, typename Field>
std::optional<std::string_view> fieldOf(const std::shared_ptr<Object>& object, Field Object::*field)
{
    // A null object gives an absent field, which joinChecksumFields skips.
    if (!object) {
        return std::nullopt;
    }
    return object.get()->*field;
}

} // namespace

std::string joinChecksumFields(std::initializer_list<std::optional<std::string_view>> fields)
{
    std::string joined;
    for (const auto& field : fields) {
        if (field) {
            joined += *field;
        }
    }
    return joined;
}

std::string formatAmount(double value, int fractionDigits, bool decimalStyle)
{
    platform::NumberFormatter formatter;
    formatter.setNumberStyle(decimalStyle ? platform::NumberFormatter::Style::decimal
                                          : platform::NumberFormatter::Style::none);
    formatter.setMinimumFractionDigits(fractionDigits);
    formatter.setMaximumFractionDigits(fractionDigits);
    // When the formatter gives nothing, the plain shortest form is used, without the requested
    // number of fraction digits.
    return formatter.string(value).value_or(plainDecimalText(value));
}

std::string normaliseAmount(const std::optional<std::string>& amount)
{
    if (!amount) {
        return {};
    }
    std::string withoutCommas = *amount;
    // "1,234.5" becomes "1234.5" and then 1234.5, which is formatted with two fraction digits and
    // grouping; a locale that groups with commas gives "1,234.50".
    std::erase(withoutCommas, ',');
    const auto value = parseWholeNumber(withoutCommas);
    // Text that is not one whole number, such as "12 USD", enters as stored, commas and all.
    return value ? formatAmount(*value, 2, true) : *amount;
}

std::string startDeeplinkChecksumInput(const std::shared_ptr<Merchant>& merchant,
                                       const std::shared_ptr<Transaction>& transaction,
                                       const std::shared_ptr<Buyer>& buyer)
{
    // A null transaction gives the same empty amount as an absent one.
    const std::string amount = normaliseAmount(transaction ? transaction->amount : std::nullopt);
    return joinChecksumFields({
        fieldOf(merchant, &Merchant::id),
        fieldOf(transaction, &Transaction::merchantReference),
        amount,
        fieldOf(transaction, &Transaction::currencyCode),
        fieldOf(transaction, &Transaction::preferredAgent),
        fieldOf(buyer, &Buyer::email),
        fieldOf(buyer, &Buyer::mobile),
        fieldOf(buyer, &Buyer::os),
    });
}

std::string startDeeplinkChecksum(const std::shared_ptr<Merchant>& merchant,
                                  const std::shared_ptr<Transaction>& transaction,
                                  const std::shared_ptr<Buyer>& buyer)
{
    return checksumOf(startDeeplinkChecksumInput(merchant, transaction, buyer));
}

std::string deeplinkStatusChecksumInput(const std::optional<std::string>& merchantID,
                                        const std::optional<std::string>& paymentCode,
                                        const std::optional<std::string>& merchantReference)
{
    return joinChecksumFields({merchantID, merchantReference, paymentCode});
}

std::string checksumOf(std::string_view input)
{
    // A snapshot sharing the settings' wiped copy of the key: the key is not copied here.
    const auto key = Configuration::shared().checksumKey();
    return CryptoHelper::hmacSHA256Hex(key ? key->view() : std::string_view(), input);
}

} // namespace PellucorSDK
