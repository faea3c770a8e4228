/*
 * Maps the Merchant record to and from JSON. Encode always writes all four keys, with null
 * standing in for an absent field, and ignores writer failures on the last two keys only. Decode
 * reads each field on its own and turns a decoding failure into absence. The merchant_data array
 * is built element by element with MerchantData::decode.
 */
#include "PellucorSDK/records/Merchant.hpp"

#include <utility>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedEncodingContainer.hpp"

namespace PellucorSDK {

namespace {

using MerchantDataList = std::vector<std::shared_ptr<MerchantData>>;

// Writes the text or an explicit null, so the key is present either way.
void encodeStringOrNull(platform::KeyedEncodingContainer& container,
                        std::string_view key,
                        const std::optional<std::string>& value)
{
    if (value) {
        container.encodeString(key, *value);
    } else {
        container.encodeNil(key);
    }
}

// An absent list becomes null; a present list becomes an array, even when it is empty.
void encodeListOrNull(platform::KeyedEncodingContainer& container,
                      std::string_view key,
                      const std::optional<MerchantDataList>& list)
{
    if (!list) {
        container.encodeNil(key);
        return;
    }
    auto nested = container.nestedEncoder(key);
    auto array = nested.unkeyedContainer();
    // Null pointers are skipped rather than written as null, so a list of three with a null middle
    // entry gives a two-element array.
    for (const auto& datum : *list) {
        if (datum) {
            auto element = array.appendEncoder();
            datum->encode(element);
        }
    }
}

// The writer's failure on the later keys is not the merchant's failure: it is dropped.
template <typename Write>
void writeDroppingFailure(Write write)
{
    // Only EncodingError is swallowed; any other exception still propagates.
    try {
        write();
    } catch (const platform::EncodingError&) {
    }
}

// One field's read: a value that does not decode leaves the field absent.
template <typename Read>
auto readOrAbsent(Read read) -> decltype(read())
{
    // The return type is read()'s own, which must be an optional so that nullopt converts to it.
    try {
        return read();
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<MerchantDataList> decodeList(const platform::KeyedDecodingContainer& container, std::string_view key)
{
    const auto nested = container.nestedDecoderIfPresent(key);
    if (!nested) {
        return std::nullopt;
    }
    const auto array = nested->unkeyedContainer();
    MerchantDataList list;
    // Each element is decoded independently by index.
    list.reserve(array.count());
    for (std::size_t index = 0; index < array.count(); ++index) {
        // A single element that is not an object makes MerchantData::decode throw. readOrAbsent
        // then drops the whole list: [{"a":1}, 5] leaves merchantData absent.
        list.push_back(MerchantData::decode(array.elementDecoder(index)));
    }
    return list;
}

} // namespace

// The id and redirect URL arrive as plain strings, so they are always present after this
// constructor.
Merchant::Merchant(std::string id,
                   std::string redirectURL,
                   std::optional<std::string> notificationURL,
                   std::optional<std::vector<std::shared_ptr<MerchantData>>> merchantData)
    : id(std::move(id)),
      redirectURL(std::move(redirectURL)),
      notificationURL(std::move(notificationURL)),
      merchantData(std::move(merchantData))
{
}

void Merchant::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    // These two writes are not wrapped, so their failure leaves encode before the later keys are
    // written.
    encodeStringOrNull(container, "merchant_id", id);
    encodeStringOrNull(container, "redirect_url", redirectURL);
    writeDroppingFailure([&] { encodeStringOrNull(container, "notification_url", notificationURL); });
    writeDroppingFailure([&] { encodeListOrNull(container, "merchant_data", merchantData); });
}

std::shared_ptr<Merchant> Merchant::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // The record starts with every field absent, and each read below fails without affecting the
    // others.
    auto merchant = std::make_shared<Merchant>();
    merchant->id = readOrAbsent([&] { return container.decodeStringIfPresent("merchant_id"); });
    merchant->redirectURL = readOrAbsent([&] { return container.decodeStringIfPresent("redirect_url"); });
    merchant->notificationURL = readOrAbsent([&] { return container.decodeStringIfPresent("notification_url"); });
    merchant->merchantData = readOrAbsent([&] { return decodeList(container, "merchant_data"); });
    return merchant;
}

} // namespace PellucorSDK
