// Opening any text with the merchant test key: no crash, an error only beside the empty text,
// and no scratch file left behind in the private temporary directory after any call.
#include <filesystem>

#include "FuzzSupport.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;
using namespace PellucorFuzz;

namespace {

struct MerchantKey {
    std::string text = PellucorTest::merchantKeyText();
    std::string passphrase = PellucorTest::merchantPassphrase();
};

const MerchantKey& merchantKey()
{
    static const MerchantKey key;
    return key;
}

bool scratchDirectoryIsEmpty()
{
    const std::filesystem::path directory = platform::Files::privateTemporaryDirectory();
    return std::filesystem::is_empty(directory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MerchantKey& key = merchantKey();
    std::optional<platform::PlatformError> error;
    const std::string opened = pkcs7Security::decryptText(textOf(data, size), key.text, key.passphrase, &error);
    expect(!error || opened.empty(), "an error was reported beside an opened text");
    expect(scratchDirectoryIsEmpty(), "a scratch file was left behind");
    return 0;
}
