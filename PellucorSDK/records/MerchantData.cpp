/*
 * Maps one key/value datum to a one-member JSON object through the dynamic dictionary helpers.
 * Encode wraps the pair in a one-entry dictionary, and decode reads all members and keeps the
 * last.
 */
#include "PellucorSDK/records/MerchantData.hpp"

#include <utility>

#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/DynamicCodingKeys.hpp"

namespace PellucorSDK {

MerchantData::MerchantData(std::string key, std::any value) : key(std::move(key)), value(std::move(value)) {}

void MerchantData::encode(platform::JSONEncoder& encoder) const
{
    // The container is opened before the early return, so an absent key or value still yields an
    // empty object.
    auto container = encoder.container();
    if (!key || !value.has_value()) {
        return;
    }
    try {
        // The pair copies the std::any; an unsupported type writes nothing and prints its message.
        encodeDynamicDictionary(container, {{*key, value}});
    } catch (const platform::EncodingError&) {
        // A key or value the writer refuses (a non-finite number, text that is not UTF-8) leaves
        // the empty object.
    }
}

std::shared_ptr<MerchantData> MerchantData::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    auto datum = std::make_shared<MerchantData>();
    // Each member overwrites the previous one, so the last wins: {"a":"x","b":true} gives key "b"
    // and value true.
    for (auto& [name, member] : decodeDynamicDictionary(container)) {
        datum->key = std::move(name);
        datum->value = std::move(member);
    }
    return datum;
}

} // namespace PellucorSDK
