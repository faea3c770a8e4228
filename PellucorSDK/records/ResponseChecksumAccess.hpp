#pragma once

namespace PellucorSDK {

// The library's way to the checksum that every reply record keeps from the wire and hides from
// the app. Reply records name this class their friend.
class ResponseChecksumAccess {
public:
    // The reply's checksum member, changeable when the reply is.
    template <typename Reply>
    static auto checksum(Reply& reply) noexcept -> decltype((reply.checksum_))
    {
        return reply.checksum_;
    }
};

} // namespace PellucorSDK
