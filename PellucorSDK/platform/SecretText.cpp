#include "PellucorSDK/platform/SecretText.hpp"

#include <openssl/crypto.h>

namespace PellucorSDK::platform {

// One buffer, sized once and never grown (growing would free an unwiped copy), wiped before it is freed.
class SecretText::Storage {
public:
    explicit Storage(std::string_view text)
    {
        text_.reserve(text.size());
        text_.assign(text);
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() { OPENSSL_cleanse(text_.data(), text_.capacity()); }

    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

SecretText::SecretText(std::string_view text) : storage_(std::make_shared<const Storage>(text)) { }

SecretText::SecretText(std::string&& text) : SecretText(std::string_view(text))
{
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

const std::string& SecretText::text() const noexcept { return storage_->text(); }

} // namespace PellucorSDK::platform
