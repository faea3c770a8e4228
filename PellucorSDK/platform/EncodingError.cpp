/*
 * Composes the error's readable description once, at construction, from the coding path and the
 * debug text, for what() to return.
 */
#include "PellucorSDK/platform/EncodingError.hpp"

#include <utility>

namespace PellucorSDK::platform {

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)),
      description_("Invalid value at " + describe(codingPath_) + ": " + debugDescription_)
{
}

} // namespace PellucorSDK::platform
