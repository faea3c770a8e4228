#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/records/ResponseChecksumAccess.hpp"

namespace PellucorSDK {

// What every reply record offers: decoding from and encoding to a JSON object, and changeable
// responseCode, responseDesc and (through ResponseChecksumAccess) checksum. Nothing calls through
// it; each reply record asserts that it meets it.
template <typename Reply>
concept BaseResponseProtocol = requires(Reply& reply,
                                        const Reply& constReply,
                                        platform::JSONEncoder& encoder,
                                        const platform::JSONDecoder& decoder) {
    { Reply::decode(decoder) } -> std::same_as<Reply>;
    { constReply.encode(encoder) } -> std::same_as<void>;
    { reply.responseCode } -> std::same_as<std::optional<std::string>&>;
    { reply.responseDesc } -> std::same_as<std::optional<std::string>&>;
    { ResponseChecksumAccess::checksum(reply) } -> std::same_as<std::optional<std::string>&>;
};

} // namespace PellucorSDK
