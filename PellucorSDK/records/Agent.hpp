#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

// The payment agent's details of a status reply. Shared: copies of the reply refer to one agent.
class PELLUCOR_API Agent final {
public:
    std::optional<std::string> slipURL;        // "slip_url"
    std::optional<std::string> slipImage;      // "slip_image"
    std::optional<std::string> paymentDate;    // "payment_date"
    std::optional<std::string> paymentAccount; // "payment_account"
    std::optional<std::string> reference;      // "agent_reference"

    // Every field absent.
    Agent() = default;
    // Arguments left out stay absent.
    explicit Agent(std::optional<std::string> slipURL,
                   std::optional<std::string> slipImage = std::nullopt,
                   std::optional<std::string> paymentDate = std::nullopt,
                   std::optional<std::string> paymentAccount = std::nullopt,
                   std::optional<std::string> reference = std::nullopt);

    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    Agent(Agent&&) = delete;
    Agent& operator=(Agent&&) = delete;

    // One JSON object of the present fields; absent ones are left out.
    void encode(platform::JSONEncoder& encoder) const;
    // Missing keys and nulls stay absent; any value other than text throws platform::DecodingError.
    static std::shared_ptr<Agent> decode(const platform::JSONDecoder& decoder);
};

} // namespace PellucorSDK
