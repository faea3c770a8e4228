/*
 * Maps Transaction's twelve optional text fields to and from JSON through one key table,
 * forEachField. Encode and decode both walk that table, so the key names and their order are
 * defined in a single place. Encode leaves absent fields out. Decode starts from an empty record
 * and assigns each field from its key.
 */
#include "PellucorSDK/records/Transaction.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

namespace PellucorSDK {

namespace {

// Each field with its key, in coding order; Self is Transaction or const Transaction.
template <typename Self, typename Visitor>
void forEachField(Self& transaction, Visitor&& visit)
{
    // Self is deduced from the argument: encode passes a const object and gets const field
    // references, while decode passes a mutable one it can assign. A field added here is covered
    // in both directions.
    visit("merchant_reference", transaction.merchantReference);
    visit("preferred_agent", transaction.preferredAgent);
    visit("product_description", transaction.productDesc);
    // The amount travels as text, never as a JSON number.
    visit("amount", transaction.amount);
    visit("currency_code", transaction.currencyCode);
    visit("payment_info", transaction.paymentInfo);
    visit("payment_expiry", transaction.paymentExpiry);
    visit("user_defined_1", transaction.userDefined1);
    visit("user_defined_2", transaction.userDefined2);
    visit("user_defined_3", transaction.userDefined3);
    visit("user_defined_4", transaction.userDefined4);
    visit("user_defined_5", transaction.userDefined5);
}

} // namespace

// The first five parameters are plain strings, so those fields are always present, possibly empty.
Transaction::Transaction(std::string merchantReference,
                         std::string preferredAgent,
                         std::string productDesc,
                         std::string amount,
                         std::string currencyCode,
                         std::optional<std::string> paymentInfo,
                         std::optional<std::string> paymentExpiry,
                         std::optional<std::string> userDefined1,
                         std::optional<std::string> userDefined2,
                         std::optional<std::string> userDefined3,
                         std::optional<std::string> userDefined4,
                         std::optional<std::string> userDefined5)
    : merchantReference(std::move(merchantReference)),
      preferredAgent(std::move(preferredAgent)),
      productDesc(std::move(productDesc)),
      amount(std::move(amount)),
      currencyCode(std::move(currencyCode)),
      paymentInfo(std::move(paymentInfo)),
      paymentExpiry(std::move(paymentExpiry)),
      userDefined1(std::move(userDefined1)),
      userDefined2(std::move(userDefined2)),
      userDefined3(std::move(userDefined3)),
      userDefined4(std::move(userDefined4)),
      userDefined5(std::move(userDefined5))
{
}

void Transaction::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    // The const reference parameter matches the const Self deduced from *this. Output keys follow
    // the table's order.
    forEachField(*this, [&container](const char* key, const std::optional<std::string>& field) {
        container.encodeStringIfPresent(key, field);
    });
}

std::shared_ptr<Transaction> Transaction::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // Every field starts absent; a key missing from the object leaves its field absent.
    auto transaction = std::make_shared<Transaction>();
    // A non-text value throws out of this loop. The half-filled object is then released with its
    // shared pointer, and no partial result is returned.
    forEachField(*transaction, [&container](const char* key, std::optional<std::string>& field) {
        field = container.decodeStringIfPresent(key);
    });
    return transaction;
}

} // namespace PellucorSDK
