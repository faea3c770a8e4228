#pragma once

#include <any>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace PellucorSDK {

namespace platform {
class KeyedEncodingContainer;
class KeyedDecodingContainer;
} // namespace platform

// Names a member of a JSON object whose member names are known only at run time.
struct DynamicCodingKeys {
    std::string stringValue;

    explicit DynamicCodingKeys(std::string stringValue) : stringValue(std::move(stringValue)) {}

    // Member names only: there is no integer form.
    std::optional<int> intValue() const { return std::nullopt; }
    static std::optional<DynamicCodingKeys> fromIntValue(int) { return std::nullopt; }
};

// Members by name, in document order; names are unique.
using DynamicDictionary = std::vector<std::pair<std::string, std::any>>;

// Writes one member per entry whose value is exactly a std::string, a 64-bit signed integer (long
// or long long), double, float or bool (tested in that order). Any other value writes nothing and
// prints "Type <type> not supported or null". Throws the writer's platform::EncodingError at the
// first refused key or value; later entries are then not written.
void encodeDynamicDictionary(platform::KeyedEncodingContainer& container, const DynamicDictionary& entries);

// Reads every member as text, Boolean, 64-bit integer (a number that is exactly one), double or
// float, the first that fits. Null, arrays and objects are skipped, each printing
// "Key <name> type not supported or null". Never throws.
DynamicDictionary decodeDynamicDictionary(const platform::KeyedDecodingContainer& container);

// The demangled name of a run-time type with every namespace qualifier removed.
std::string unqualifiedTypeName(const std::type_info& type);

} // namespace PellucorSDK
