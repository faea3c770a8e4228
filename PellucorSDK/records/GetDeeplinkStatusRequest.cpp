/*
 * Builds a request body from a merchant id, payment code and merchant reference, and computes
 * their checksum once in the constructor; encode then writes those stored values as one keyed JSON
 * object.
 */
#include "PellucorSDK/records/GetDeeplinkStatusRequest.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/Checksum.hpp"

namespace PellucorSDK {

// The checksum reads the members rather than the parameters, which are already moved from. This
// works only because checksum_ is declared after the other three. There are no setters, so the
// checksum always matches the stored texts.
GetDeeplinkStatusRequest::GetDeeplinkStatusRequest(std::optional<std::string> merchantID,
                                                   std::optional<std::string> paymentCode,
                                                   std::optional<std::string> merchantReference)
    : merchantID_(std::move(merchantID)),
      paymentCode_(std::move(paymentCode)),
      merchantReference_(std::move(merchantReference)),
      checksum_(checksumOf(deeplinkStatusChecksumInput(merchantID_, paymentCode_, merchantReference_)))
{
}

void GetDeeplinkStatusRequest::encode(platform::JSONEncoder& encoder) const
{
    // Keys go out in this order, which differs from the constructor's argument order. The checksum
    // is written as stored and never recomputed.
    auto container = encoder.container();
    container.encodeStringIfPresent("merchant_id", merchantID_);
    container.encodeStringIfPresent("merchant_reference", merchantReference_);
    container.encodeStringIfPresent("payment_code", paymentCode_);
    container.encodeStringIfPresent("checksum", checksum_);
}

} // namespace PellucorSDK
