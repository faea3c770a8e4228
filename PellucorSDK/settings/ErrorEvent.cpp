/*
 * Only custom() reaches the private constructor that stores a message, so events of every other
 * kind always carry none.
 */
#include "PellucorSDK/settings/ErrorEvent.hpp"

#include <utility>

namespace PellucorSDK {

ErrorEvent::ErrorEvent(Kind kind) noexcept : kind_(kind) {}

ErrorEvent::ErrorEvent(Kind kind, std::optional<std::string> message) noexcept
    : kind_(kind), message_(std::move(message)) {}

ErrorEvent ErrorEvent::custom(std::optional<std::string> message)
{
    return ErrorEvent(Kind::custom, std::move(message));
}

} // namespace PellucorSDK
