// Every reply record, and the records nested in replies, read from any bytes and written back.
#include "FuzzSupport.hpp"
#include "PellucorSDK/records/Agent.hpp"
#include "PellucorSDK/records/BaseResponse.hpp"
#include "PellucorSDK/records/CancelDeeplinkResponse.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"
#include "PellucorSDK/records/TransactionResponse.hpp"

using namespace PellucorFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = textOf(data, size);
    // Every record type gets the same bytes; checkDecoding returns quietly on a DecodingError, so
    // bytes that one type refuses still exercise the others, and Agent, BaseResponse and
    // TransactionResponse are also checked on their own.
    checkDecoding<PellucorSDK::StartDeeplinkResponse>(input);
    checkDecoding<PellucorSDK::GetDeeplinkStatusResponse>(input);
    checkDecoding<PellucorSDK::CancelDeeplinkResponse>(input);
    checkDecoding<PellucorSDK::BaseResponse>(input);
    checkDecoding<PellucorSDK::TransactionResponse>(input);
    checkDecoding<PellucorSDK::Agent>(input);
    return 0;
}
