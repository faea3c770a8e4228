#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace PellucorSDK::platform {

// Key material (a private key, a passphrase, a checksum key) held as one copy, in storage that is
// wiped when the last holder lets it go. Copying a SecretText shares that copy: a reader takes a
// snapshot without copying the text. Text goes in implicitly, since that is the safe direction;
// it comes out only through text() and view(), which copy nothing.
class SecretText {
public:
    SecretText(std::string_view text);
    SecretText(const char* text) : SecretText(std::string_view(text)) { }
    SecretText(const std::string& text) : SecretText(std::string_view(text)) { }
    // Also wipes the string it is given, whose own buffer (the small-string one included) would
    // otherwise be freed with the text still in it.
    SecretText(std::string&& text);

    // The text, NUL-terminated; valid as long as this SecretText or a copy of it lives.
    const std::string& text() const noexcept;
    std::string_view view() const noexcept { return text(); }

private:
    class Storage;
    std::shared_ptr<const Storage> storage_;
};

} // namespace PellucorSDK::platform
