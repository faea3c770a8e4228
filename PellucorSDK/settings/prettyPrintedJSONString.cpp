/*
 * Reads the bytes as a JSON container and writes them back pretty-printed, turning a read or write
 * error into an empty result.
 */
#include "PellucorSDK/settings/prettyPrintedJSONString.hpp"

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK {

std::optional<std::string> prettyPrintedJSONString(std::string_view bytes)
{
    try {
        return platform::JSON::writePretty(platform::JSON::readContainer(bytes));
    } catch (const platform::DecodingError&) {
        // Only these two error types are caught; any other exception reaches the caller.
        return std::nullopt;
    } catch (const platform::EncodingError&) {
        return std::nullopt;
    }
}

} // namespace PellucorSDK
