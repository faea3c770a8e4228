// Merchant and MerchantData read from any bytes, and written back.
#include "FuzzSupport.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/MerchantData.hpp"

using namespace PellucorFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = textOf(data, size);
    checkDecoding<PellucorSDK::Merchant>(input);
    checkDecoding<PellucorSDK::MerchantData>(input);
    return 0;
}
