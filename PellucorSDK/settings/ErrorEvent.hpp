#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

// The one error a host app ever receives, through an operation's failureBlock.
// Only `custom` carries a message.
class PELLUCOR_API ErrorEvent {
public:
    enum class Kind {
        custom,
        parsing,
        request,
        response,
        invalidPath,
        unexpected,
        encryption,
        decryption,
        noInternetConnection,
        lostInternetConnection,
    };

    // Any case but `custom`; a `custom` made this way carries no message.
    ErrorEvent(Kind kind) noexcept; // NOLINT(google-explicit-constructor): reads like the enum case

    static ErrorEvent custom(std::optional<std::string> message);

    Kind kind() const noexcept { return kind_; }
    // The message of a `custom` event; absent for every other case.
    const std::optional<std::string>& message() const noexcept { return message_; }

private:
    ErrorEvent(Kind kind, std::optional<std::string> message) noexcept;

    Kind kind_;
    std::optional<std::string> message_;
};

} // namespace PellucorSDK
