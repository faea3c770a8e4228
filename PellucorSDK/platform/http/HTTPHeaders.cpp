/*
 * Keeps header fields in an ordered vector and finds them by name through namesEqual, which folds
 * only ASCII letters. set and value stop at the first matching field, while add never merges, so
 * repeated names stay in the order they were added.
 */
#include "PellucorSDK/platform/http/HTTPHeaders.hpp"

#include <algorithm>
#include <utility>

namespace PellucorSDK::platform::http {

namespace {

char lowered(char character)
{
    // Only 'A' to 'Z' are lowered; every other byte, including each byte of a UTF-8 sequence, must
    // match exactly.
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

} // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<HTTPHeader> headers) : fields_(headers) {}

bool HTTPHeaders::namesEqual(std::string_view left, std::string_view right)
{
    // Names of different lengths never match; "content-TYPE" and "Content-Type" do.
    return std::ranges::equal(left, right, [](char a, char b) { return lowered(a) == lowered(b); });
}

void HTTPHeaders::set(std::string name, std::string value)
{
    const auto matches = [&name](const HTTPHeader& field) { return namesEqual(field.name, name); };
    auto first = std::ranges::find_if(fields_, matches);
    if (first == fields_.end()) {
        fields_.push_back({std::move(name), std::move(value)});
        return;
    }
    // Erasing only after first keeps first valid, since vector::erase invalidates iterators only
    // at or past the erased element.
    for (auto later = first + 1; later != fields_.end();) {
        later = matches(*later) ? fields_.erase(later) : later + 1;
    }
    *first = {std::move(name), std::move(value)};
}

void HTTPHeaders::add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

std::optional<std::string> HTTPHeaders::value(std::string_view name) const
{
    // With repeated fields from add, the earliest one wins.
    const auto found = std::ranges::find_if(fields_, [name](const HTTPHeader& field) { return namesEqual(field.name, name); });
    if (found == fields_.end()) {
        return std::nullopt;
    }
    return found->value;
}

std::string HTTPHeaders::description() const
{
    std::string text;
    for (const auto& field : fields_) {
        // The line feed goes only between fields, so there is no trailing one, and no fields give
        // an empty string.
        if (!text.empty()) {
            text += '\n';
        }
        text += field.name + ": " + field.value;
    }
    return text;
}

} // namespace PellucorSDK::platform::http
