/*
 * Maps Agent's five optional text fields to and from one JSON object, using the same key for a
 * field in both directions. The reference field goes under "agent_reference", not a bare
 * "reference" key. Both directions go through the keyed containers' IfPresent calls, so an absent
 * field is neither written nor required.
 */
#include "PellucorSDK/records/Agent.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

namespace PellucorSDK {

// Every argument is moved into its field; an empty string still makes the field present, so it is
// encoded as "".
Agent::Agent(std::optional<std::string> slipURL,
             std::optional<std::string> slipImage,
             std::optional<std::string> paymentDate,
             std::optional<std::string> paymentAccount,
             std::optional<std::string> reference)
    : slipURL(std::move(slipURL)),
      slipImage(std::move(slipImage)),
      paymentDate(std::move(paymentDate)),
      paymentAccount(std::move(paymentAccount)),
      reference(std::move(reference))
{
}

void Agent::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("slip_url", slipURL);
    container.encodeStringIfPresent("slip_image", slipImage);
    container.encodeStringIfPresent("payment_date", paymentDate);
    container.encodeStringIfPresent("payment_account", paymentAccount);
    container.encodeStringIfPresent("agent_reference", reference);
}

// The result is shared because Agent can be neither copied nor moved. If any field throws
// DecodingError, the half-filled agent is released and nothing is returned.
std::shared_ptr<Agent> Agent::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    auto agent = std::make_shared<Agent>();
    agent->slipURL = container.decodeStringIfPresent("slip_url");
    agent->slipImage = container.decodeStringIfPresent("slip_image");
    agent->paymentDate = container.decodeStringIfPresent("payment_date");
    agent->paymentAccount = container.decodeStringIfPresent("payment_account");
    agent->reference = container.decodeStringIfPresent("agent_reference");
    return agent;
}

} // namespace PellucorSDK
