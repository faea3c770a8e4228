/*
 * Reads the charset parameter out of the first "Content-Type" field by walking its
 * semicolon-separated parameters. The media type before the first ';' is never examined.
 */
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"

#include <string_view>

namespace PellucorSDK::platform::http {

namespace {

std::string_view trimmed(std::string_view text)
{
    // Only spaces and tabs count as blanks; an all-blank text trims to empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> HTTPURLResponse::textEncodingName() const
{
    const auto contentType = headers.value("Content-Type");
    if (!contentType) {
        return std::nullopt;
    }
    std::string_view rest(*contentType);
    // Each pass drops the text up to and including the next ';'. For "text/html;
    // Charset=\"UTF-8\"" the parameter is "Charset=\"UTF-8\"" and the result is UTF-8.
    for (auto separator = rest.find(';'); separator != std::string_view::npos; separator = rest.find(';')) {
        rest.remove_prefix(separator + 1);
        const auto parameter = trimmed(rest.substr(0, rest.find(';')));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos || !HTTPHeaders::namesEqual(trimmed(parameter.substr(0, equals)), "charset")) {
            continue;
        }
        auto value = trimmed(parameter.substr(equals + 1));
        // Quotes are stripped only when both ends carry one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // An empty value, as in "charset=", moves on to any later parameter.
        if (!value.empty()) {
            return std::string(value);
        }
    }
    return std::nullopt;
}

} // namespace PellucorSDK::platform::http
