#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace PellucorSDK {

// The JSON object or array in `bytes` written again as multi-line, indented text; nothing when
// the bytes are not JSON, hold a bare top-level value, or cannot be written back.
std::optional<std::string> prettyPrintedJSONString(std::string_view bytes);

} // namespace PellucorSDK
