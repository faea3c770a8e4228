#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "PellucorSDK/settings/Configuration.hpp"

using PellucorSDK::Configuration;

namespace {

const char* const overridden = "https://127.0.0.1:1/api/merchantenc";

// Reads everything a late call reads; leaves with code 3 when something was gone.
void readTheSettingsAtExit()
{
    const auto& settings = Configuration::shared();
    const auto privateKey = settings.privateKey();
    const bool intact = privateKey && privateKey->view() == "a private key text" && settings.baseURL() == overridden
        && Configuration::endpointFor(false) == overridden
        && Configuration::productionEndpoint() == "https://" PELLUCOR_PRODUCTION_HOST "/merchanttranslation/api/merchantenc";
    if (!intact) {
        ::_exit(3);
    }
}

} // namespace

// Nothing in this program touches the settings before this test. Its reader is registered with
// atexit before they are made, so it runs after anything made later would have been destroyed,
// as a call still running while the process exits would.
TEST(ConfigurationExit, TheSettingsOutliveTheProcessExit)
{
    EXPECT_EXIT(
        {
            std::atexit(readTheSettingsAtExit);
            Configuration::overrideEndpointForTesting(false, overridden);
            Configuration::shared().configure(false, "a checksum key", "a certificate", "a private key text",
                                              "a passphrase");
            Configuration::productionEndpoint();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
