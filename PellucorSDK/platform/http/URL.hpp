#pragma once

#include <string>
#include <string_view>

namespace PellucorSDK::platform::http {

// An absolute URL, checked when it is made.
class URL {
public:
    // Throws HTTPError::invalidURL carrying the text when it is not an absolute URL with a scheme
    // and a host (spaces and other characters that a URL cannot hold included).
    static URL parse(std::string_view text);

    // The URL with the component added at the end of its path: one "/" separates the two, so a
    // leading "/" of the component is not doubled. Query and fragment stay where they are.
    URL appendingPathComponent(std::string_view component) const;

    const std::string& absoluteString() const noexcept { return text_; }

private:
    explicit URL(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

} // namespace PellucorSDK::platform::http
