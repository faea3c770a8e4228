/*
 * Writes and reads a DynamicDictionary, a list of key and std::any pairs, through keyed JSON
 * containers, supporting text, 64-bit integers, double, float and bool. Encoding dispatches on the
 * exact type held; decoding has no type to go by, so it tries each kind in turn and keeps the
 * first that reads. Entries of any other kind are logged and left out, and unqualifiedTypeName
 * turns a std::type_info into a short name for those log lines.
 */
#include "PellucorSDK/records/DynamicCodingKeys.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/Log.hpp"

namespace PellucorSDK {

namespace {

// Falls back to the mangled name when demangling fails. The demangled buffer is allocated with
// malloc by the runtime and is released through std::free.
std::string demangle(const char* mangled)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// Removes the qualifier just written before a "::": an identifier, possibly with template
// arguments ("Outer<int>"), or a parenthesised group ("(anonymous namespace)").
void dropTrailingQualifier(std::string& text)
{
    // Pops characters from the end, counting a closing bracket as +1 and an opening one as -1, and
    // stops when the count returns to zero, so nested arguments such as "A<B<int>>" go in one
    // call.
    const auto dropBalanced = [&text](char open, char close) {
        int depth = 0;
        while (!text.empty()) {
            const char last = text.back();
            text.pop_back();
            depth += last == close ? 1 : last == open ? -1 : 0;
            if (depth == 0) {
                return;
            }
        }
    };
    // After template arguments the identifier before them is removed by the loop below as well; a
    // parenthesised group is the whole qualifier, hence the return.
    if (!text.empty() && text.back() == '>') {
        dropBalanced('<', '>');
    } else if (!text.empty() && text.back() == ')') {
        dropBalanced('(', ')');
        return;
    }
    while (!text.empty() && (std::isalnum(static_cast<unsigned char>(text.back())) || text.back() == '_')) {
        text.pop_back();
    }
}

template <typename Value>
bool holds(const std::any& value)
{
    // Exact type match only: a held int or short is not an integer here, and a held const char* is
    // not text.
    return value.type() == typeid(Value);
}

// The value as a 64-bit signed integer when it is held as either of the two standard types of
// that size, long and long long (std::int64_t is one of them, depending on the platform).
std::optional<std::int64_t> int64Of(const std::any& value)
{
    static_assert(sizeof(long long) == sizeof(std::int64_t));
    if (holds<long long>(value)) {
        return std::any_cast<long long>(value);
    }
    // Where long is narrower than 64 bits this branch is compiled out, so a held long is then not
    // supported.
    if constexpr (sizeof(long) == sizeof(std::int64_t)) {
        if (holds<long>(value)) {
            return std::any_cast<long>(value);
        }
    }
    return std::nullopt;
}

// The value when it is of a supported kind: written, and true. Otherwise false.
bool encodeSupported(platform::KeyedEncodingContainer& container, const std::string& key, const std::any& value)
{
    if (holds<std::string>(value)) {
        container.encodeString(key, std::any_cast<const std::string&>(value));
    } else if (const auto integer = int64Of(value)) {
        container.encodeInt64(key, *integer);
    } else if (holds<double>(value)) {
        container.encodeDouble(key, std::any_cast<double>(value));
    } else if (holds<float>(value)) {
        container.encodeFloat(key, std::any_cast<float>(value));
    } else if (holds<bool>(value)) {
        container.encodeBool(key, std::any_cast<bool>(value));
    } else {
        return false;
    }
    return true;
}

// The member as the first supported kind that reads, or an empty std::any.
std::any decodeSupported(const platform::KeyedDecodingContainer& container, const std::string& key)
{
    // The order decides the kind when more than one read accepts a value: text first, then bool,
    // then int64 before double, with float tried last.
    const auto reads = {
        +[](const platform::KeyedDecodingContainer& c, const std::string& k) { return std::any(c.decodeString(k)); },
        +[](const platform::KeyedDecodingContainer& c, const std::string& k) { return std::any(c.decodeBool(k)); },
        +[](const platform::KeyedDecodingContainer& c, const std::string& k) { return std::any(c.decodeInt64(k)); },
        +[](const platform::KeyedDecodingContainer& c, const std::string& k) { return std::any(c.decodeDouble(k)); },
        +[](const platform::KeyedDecodingContainer& c, const std::string& k) { return std::any(c.decodeFloat(k)); },
    };
    for (const auto read : reads) {
        // Only DecodingError moves on to the next kind; any other exception leaves the whole
        // decode.
        try {
            return read(container, key);
        } catch (const platform::DecodingError&) {
            // Not this kind; try the next one.
        }
    }
    return {};
}

} // namespace

// Drops every qualifier, including those inside template arguments. For "ns::Outer<int>::Inner"
// the name holds "ns" and is emptied at the first "::", then "Outer<int>" and is emptied at the
// second, leaving "Inner"; "std::vector<ns::A>" gives "vector<A>". The extra ++index with the
// loop's own step passes both colons.
std::string unqualifiedTypeName(const std::type_info& type)
{
    const std::string qualified = demangle(type.name());
    std::string name;
    name.reserve(qualified.size());
    for (std::size_t index = 0; index < qualified.size(); ++index) {
        if (qualified.compare(index, 2, "::") == 0) {
            dropTrailingQualifier(name);
            ++index;
        } else {
            name += qualified[index];
        }
    }
    return name;
}

void encodeDynamicDictionary(platform::KeyedEncodingContainer& container, const DynamicDictionary& entries)
{
    for (const auto& [key, value] : entries) {
        const DynamicCodingKeys codingKey(key);
        // An unsupported entry is logged and skipped while the rest are still written, so the
        // object can hold fewer keys than the dictionary has entries.
        if (!encodeSupported(container, codingKey.stringValue, value)) {
            platform::Log::line("Type " + unqualifiedTypeName(value.type()) + " not supported or null");
        }
    }
}

DynamicDictionary decodeDynamicDictionary(const platform::KeyedDecodingContainer& container)
{
    DynamicDictionary entries;
    for (auto& name : container.allKeys()) {
        const DynamicCodingKeys codingKey(std::move(name));
        std::any value = decodeSupported(container, codingKey.stringValue);
        // Entries follow the order of allKeys; a member no read accepts is logged and left out
        // rather than failing the decode.
        if (value.has_value()) {
            entries.emplace_back(codingKey.stringValue, std::move(value));
        } else {
            platform::Log::line("Key " + codingKey.stringValue + " type not supported or null");
        }
    }
    return entries;
}

} // namespace PellucorSDK
