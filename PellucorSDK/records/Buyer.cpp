/*
 * Maps Buyer's fields to and from one JSON object. os is the one field written and read without
 * condition; every other field is optional on both sides, so a default Buyer encodes as
 * "buyer_os": "0" alone. The member names differ from the keys: firstName goes under "buyer_name"
 * and lastName under "buyer_surname".
 */
#include "PellucorSDK/records/Buyer.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

namespace PellucorSDK {

// The four leading arguments are plain values, so this constructor always makes email, mobile,
// language and notifyBuyer present, even when a string is empty, and encode then writes them as
// "".
Buyer::Buyer(std::string email,
             std::string mobile,
             std::string language,
             bool notifyBuyer,
             std::optional<std::string> title,
             std::optional<std::string> firstName,
             std::optional<std::string> lastName)
    : email(std::move(email)),
      mobile(std::move(mobile)),
      language(std::move(language)),
      notifyBuyer(notifyBuyer),
      title(std::move(title)),
      firstName(std::move(firstName)),
      lastName(std::move(lastName))
{
}

void Buyer::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("buyer_email", email);
    container.encodeStringIfPresent("buyer_mobile", mobile);
    container.encodeStringIfPresent("buyer_language", language);
    // Written even when it holds empty text, unlike the optional fields.
    container.encodeString("buyer_os", os);
    container.encodeBoolIfPresent("notify_buyer", notifyBuyer);
    container.encodeStringIfPresent("buyer_title", title);
    container.encodeStringIfPresent("buyer_name", firstName);
    container.encodeStringIfPresent("buyer_surname", lastName);
}

// The result is shared because Buyer can be neither copied nor moved.
std::shared_ptr<Buyer> Buyer::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    auto buyer = std::make_shared<Buyer>();
    buyer->email = container.decodeStringIfPresent("buyer_email");
    buyer->mobile = container.decodeStringIfPresent("buyer_mobile");
    buyer->language = container.decodeStringIfPresent("buyer_language");
    // A missing or null "buyer_os" makes the whole decode throw, though every other key may be
    // missing.
    buyer->os = container.decodeString("buyer_os");
    buyer->notifyBuyer = container.decodeBoolIfPresent("notify_buyer");
    buyer->title = container.decodeStringIfPresent("buyer_title");
    buyer->firstName = container.decodeStringIfPresent("buyer_name");
    buyer->lastName = container.decodeStringIfPresent("buyer_surname");
    return buyer;
}

} // namespace PellucorSDK
