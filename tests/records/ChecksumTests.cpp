/*
 * Tests the checksum helpers. They join fields, order the inputs for the deeplink status and start
 * requests, turn the transaction amount into locale-formatted text, and compute a keyed digest
 * over the result. Both the amount text and the digest depend on process-wide state, the locale
 * variables and the checksum key held in the shared Configuration. The fixture therefore clears
 * the locale and installs a fixed key before each test, then restores the caller's values
 * afterwards. Every expected digest depends on that key, so changing checksumKey would change
 * every expected value.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/platform/SecretText.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusRequest.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;

namespace {

// Expected checksums below were made with `openssl dgst -sha256 -hmac checksum-key-01`.
constexpr const char* checksumKey = "checksum-key-01";

// Runs each test under a chosen locale and checksum key and restores both afterwards.
class ChecksumTest : public testing::Test {
protected:
    // Each locale variable's value, or the fact that it was unset, is saved before it is unset. A
    // test then sees only the locale it sets through useLocale.
    void SetUp() override
    {
        for (std::size_t i = 0; i < localeVariables.size(); ++i) {
            const char* value = std::getenv(localeVariables[i]);
            savedLocale_[i] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(localeVariables[i]);
        }
        // The key is kept as an optional, so a key that was unset before the test can be restored
        // as unset and not as the empty key.
        savedKey_ = Configuration::shared().checksumKey();
        Configuration::shared().setChecksumKey(checksumKey);
    }

    // Each variable is set again or unset, depending on whether it existed when SetUp ran.
    void TearDown() override
    {
        for (std::size_t i = 0; i < localeVariables.size(); ++i) {
            if (savedLocale_[i]) {
                setenv(localeVariables[i], savedLocale_[i]->c_str(), 1);
            } else {
                unsetenv(localeVariables[i]);
            }
        }
        Configuration::shared().setChecksumKey(savedKey_);
    }

    // Under POSIX, LC_ALL takes precedence over LC_NUMERIC and LANG, and SetUp has already cleared
    // those two, so the named locale decides the amount format.
    static void useLocale(const char* name) { setenv("LC_ALL", name, 1); }

    // Builds a merchant with only its id set, so it adds nothing to a checksum input except that
    // id.
    static std::shared_ptr<Merchant> merchantWithID(std::optional<std::string> id)
    {
        auto merchant = std::make_shared<Merchant>();
        merchant->id = std::move(id);
        return merchant;
    }

    struct StartChecksum {
        std::string input;
        std::string checksum;
    };

    // Merchant "M1", reference "R1", currency "USD", agent "AG", e-mail "b@example.com", mobile "0123".
    static StartChecksum startChecksumWithAmount(const std::optional<std::string>& amount)
    {
        // Returns both the joined input and its digest, so each amount case can check the text and
        // the checksum together.
        const auto transaction = std::make_shared<Transaction>();
        transaction->merchantReference = "R1";
        transaction->amount = amount;
        transaction->currencyCode = "USD";
        transaction->preferredAgent = "AG";
        const auto buyer = std::make_shared<Buyer>();
        buyer->email = "b@example.com";
        buyer->mobile = "0123";
        const auto merchant = merchantWithID("M1");
        return {startDeeplinkChecksumInput(merchant, transaction, buyer),
                startDeeplinkChecksum(merchant, transaction, buyer)};
    }

    // The three names line up by index with savedLocale_, and both arrays have size 3.
    static constexpr std::array<const char*, 3> localeVariables{"LC_ALL", "LC_NUMERIC", "LANG"};

private:
    std::array<std::optional<std::string>, 3> savedLocale_;
    std::optional<platform::SecretText> savedKey_;
};

std::string withAmount(const std::string& amountText) { return "M1R1" + amountText + "USDAGb@example.com01230"; }

} // namespace

TEST_F(ChecksumTest, JoiningConcatenatesInOrderAndAbsentCountsAsEmpty)
{
    // Absent fields add nothing, so a list of only absent fields joins to the same empty text as
    // an empty list.
    EXPECT_EQ(joinChecksumFields({}), "");
    EXPECT_EQ(joinChecksumFields({std::nullopt, std::nullopt}), "");
    EXPECT_EQ(joinChecksumFields({"a", std::nullopt, "", "b"}), "ab");
    EXPECT_EQ(joinChecksumFields({" A ", "b,", "\u00e9"}), " A b,\u00e9"); // nothing trimmed or folded
}

TEST_F(ChecksumTest, StatusAndCancelPutTheReferenceBeforeThePaymentCode)
{
    // The arguments come in as merchant id, payment code and reference, but the input puts the
    // reference before the payment code: "M1","P2","R3" joins to "M1R3P2".
    EXPECT_EQ(deeplinkStatusChecksumInput("M1", "P2", "R3"), "M1R3P2");
    const GetDeeplinkStatusRequest status("M1", "P2", "R3");
    const GetDeeplinkStatusRequest cancel("M1", "P2", "R3");
    EXPECT_EQ(status.checksum(), "6ca6d69ddcf3c80a46135ff0135ff5b96642265772fc4d3394ba35f79d9d3d16");
    EXPECT_EQ(cancel.checksum(), status.checksum());

    // Three empty texts join to "", and its digest is the same one that all-null objects give in
    // the start-input test below.
    EXPECT_EQ(deeplinkStatusChecksumInput("", "", ""), "");
    EXPECT_EQ(GetDeeplinkStatusRequest("", "", "").checksum(),
              "784dd6cb3d7781eba681394f68bb177cced5a929c2c3c304637d11b08dc04006");
    // With the id and the reference absent, only the payment code "P2" is left.
    EXPECT_EQ(deeplinkStatusChecksumInput(std::nullopt, "P2", std::nullopt), "P2");
}

TEST_F(ChecksumTest, NoChecksumKeyCountsAsTheEmptyKey)
{
    // An empty key and an unset key give the same digest, and that digest differs from the one
    // made with the fixture's key.
    Configuration::shared().setChecksumKey("");
    const auto withEmptyKey = GetDeeplinkStatusRequest("M1", "P2", "R3").checksum();
    Configuration::shared().setChecksumKey(std::nullopt);
    EXPECT_EQ(GetDeeplinkStatusRequest("M1", "P2", "R3").checksum(), withEmptyKey);
    EXPECT_NE(withEmptyKey, "6ca6d69ddcf3c80a46135ff0135ff5b96642265772fc4d3394ba35f79d9d3d16");
}

TEST_F(ChecksumTest, StartInputTakesEightFieldsInOrderAndNothingElse)
{
    // Of all the fields set on these three records, only eight enter the input: merchant id,
    // reference, amount, currency, preferred agent, email, mobile and buyer os.
    const auto merchant = std::make_shared<Merchant>("MID", "https://shop.example/back", "https://shop.example/n");
    const auto transaction = std::make_shared<Transaction>("REF", "AGT", "a product", "1000", "CUR", "info", "2030");
    transaction->userDefined1 = "u1";
    const auto buyer = std::make_shared<Buyer>("mail@x.y", "+441234", "en", true, "Dr", "Ann", "Lee");
    useLocale("en_US.UTF-8");
    // Under en_US the amount "1000" enters as "1,000.00", and the Buyer's os "0" closes the text.
    EXPECT_EQ(startDeeplinkChecksumInput(merchant, transaction, buyer), "MIDREF1,000.00CURAGTmail@x.y+4412340");
    EXPECT_EQ(startDeeplinkChecksum(merchant, transaction, buyer),
              "d930beb7228c4af522000f3d34c677d79d95ecd0eb0413bc6a7e0ebcac8ab9e6");

    // Fields outside the input change nothing; a changed os does.
    transaction->productDesc = "another product";
    // Redirect URL, product description, first name and notify flag lie outside the input, so the
    // digest below must stay the same.
    merchant->redirectURL = std::nullopt;
    buyer->firstName = "Bea";
    buyer->notifyBuyer = false;
    EXPECT_EQ(startDeeplinkChecksum(merchant, transaction, buyer),
              "d930beb7228c4af522000f3d34c677d79d95ecd0eb0413bc6a7e0ebcac8ab9e6");
    // An empty os removes the trailing "0" from the input, which changes the digest.
    buyer->os = "";
    EXPECT_EQ(startDeeplinkChecksum(merchant, transaction, buyer),
              "6802a106b7ac53d3ec9411e365c03a8a38ef189581474c8ec42a987897feb047");
    // Normalisation produces a new text for the input only. The stored amount keeps the caller's
    // "1000".
    EXPECT_EQ(transaction->amount, "1000"); // the normalised amount lives only in the input
}

TEST_F(ChecksumTest, AbsentFieldsAndObjectsJoinTheirNeighboursDirectly)
{
    useLocale("en_US.UTF-8");
    const auto transaction = std::make_shared<Transaction>();
    transaction->merchantReference = "R1";
    transaction->currencyCode = "USD";
    const auto buyer = std::make_shared<Buyer>();
    // A merchant with no id adds nothing, and the default Buyer still adds os "0", giving
    // "R1USD0".
    EXPECT_EQ(startDeeplinkChecksumInput(merchantWithID(std::nullopt), transaction, buyer), "R1USD0");
    // A null transaction drops the reference, amount, currency and agent all at once.
    EXPECT_EQ(startDeeplinkChecksumInput(merchantWithID("M1"), nullptr, buyer), "M10");
    // A null buyer drops the email, the mobile and the os "0".
    EXPECT_EQ(startDeeplinkChecksumInput(nullptr, transaction, nullptr), "R1USD");
    EXPECT_EQ(startDeeplinkChecksumInput(nullptr, nullptr, nullptr), "");
    EXPECT_EQ(startDeeplinkChecksum(nullptr, nullptr, nullptr),
              "784dd6cb3d7781eba681394f68bb177cced5a929c2c3c304637d11b08dc04006");
}

TEST_F(ChecksumTest, AmountIsNormalisedInTheCurrentLocaleOrEntersAsStored)
{
    // Each case holds the stored amount and the text and digest expected under en_US and under
    // de_DE.
    struct Case {
        std::optional<std::string> amount;
        std::string english, englishChecksum;
        std::string german, germanChecksum;
    };
    // Commas are removed before the text is parsed as a C number, and a text that parses in full
    // is formatted with two decimals and locale grouping. For example, "12,50" becomes 1250, which
    // is "1,250.00" or "1.250,00". "1234.567" rounds to "1,234.57", "1e3" gives 1000 and "0x1p4"
    // gives 16. "1.000,50" loses its comma to become 1.0005 and shows as "1.00". Any other text
    // enters unchanged in both locales.
    const Case cases[] = {
        {"1000", "1,000.00", "b0f84dbc95fc45a29cb31fab5e96dd23ee31b29bd3e43114de6ea38a702a40f3", "1.000,00", "9686efc621d436148bf8c42d3299a7e6d5509cd290e4c346caa841c38920918d"},
        {"1,000", "1,000.00", "b0f84dbc95fc45a29cb31fab5e96dd23ee31b29bd3e43114de6ea38a702a40f3", "1.000,00", "9686efc621d436148bf8c42d3299a7e6d5509cd290e4c346caa841c38920918d"},
        {"1000.00", "1,000.00", "b0f84dbc95fc45a29cb31fab5e96dd23ee31b29bd3e43114de6ea38a702a40f3", "1.000,00", "9686efc621d436148bf8c42d3299a7e6d5509cd290e4c346caa841c38920918d"},
        {"12,50", "1,250.00", "36c629c6aac77df958822f1236844873bf52b09597c5cda774b02db54fea498c", "1.250,00", "5409f8cc1fbc8e230776f45cb6efbbf190b46d1fef70285dece6f69973f45477"},
        {"1234.567", "1,234.57", "1ca736fafa69cfe4a3f8bd382d006b00fe82cbf80ac3ee22879411435781a4e0", "1.234,57", "dc45d9dccaf01387223789d1f6ead7b5379e82d32071a11319c26edb9689e19c"},
        {"0.125", "0.12", "75262499b008ea2c0e813bb16d4dfa61db90863455b4f4ecdac0cc3a4d2e066d", "0,12", "0ef01c173f967fdcfaee22955e4cfe6d4fd3d971a610daacc437a7d82fe1e0f7"},
        {"1e3", "1,000.00", "b0f84dbc95fc45a29cb31fab5e96dd23ee31b29bd3e43114de6ea38a702a40f3", "1.000,00", "9686efc621d436148bf8c42d3299a7e6d5509cd290e4c346caa841c38920918d"},
        {".5", "0.50", "fd3863ba6ab38e3b9821f9e71152071944a9d836aa006af947dd6545066e7f29", "0,50", "56ba06401c77ef2384e7fb51ddf93c85857d63e9d57ef6266eeb70a2c3255adf"},
        {"-1,234.5", "-1,234.50", "18f817e1defb61001189e2ea14e41936f123730beb89b869240127c00be293b9", "-1.234,50", "c8738fa89defb23c5c3e99570c1d0d1fe76465f8e4710fba34c235f28296bcdf"},
        {"0x1p4", "16.00", "d3a54c4b8c9f9b3d4fdafa786db2528c00ea9689a476e3de80bd5d053239ef14", "16,00", "e33fb751de281b9e8bd8e8b2c3b5e458eb5042d4a26f968d8e1ca18a3ab6773a"},
        // Parsed by C rules whatever the locale: a German-written amount is not understood as such.
        {"1.000,50", "1.00", "ff43cd5ace7bd38c75b72277d69dfaa51b0b828bdd9f634f26fd48f729bb1729", "1,00", "d0183d8f492e9aeaf7d63babf50f500fb78108e9a1e29795c0f448e040dca1c5"},
        // Not one whole number: entered exactly as stored, commas and blanks included.
        {" 1000", " 1000", "e19597ac3ef63b1e8ac02a683bdcdc9b29af7bdcf099aed77e9fbecdb2241eb6", " 1000", "e19597ac3ef63b1e8ac02a683bdcdc9b29af7bdcf099aed77e9fbecdb2241eb6"},
        {"1000 ", "1000 ", "3c52666db3ea41b46c8de400a9b280f353615c12fb85f0d2ddd79e60116cf5bd", "1000 ", "3c52666db3ea41b46c8de400a9b280f353615c12fb85f0d2ddd79e60116cf5bd"},
        {"\t5", "\t5", "b549c6a1999c948fa45d932b8f88feedc5423040468e7d261464cb07cb6e1d98", "\t5", "b549c6a1999c948fa45d932b8f88feedc5423040468e7d261464cb07cb6e1d98"},
        {"1,000 ", "1,000 ", "525d25f4da1ad1b72f3bd79b6543fbad370099f4e4ef874f9b0354cfa675d160", "1,000 ", "525d25f4da1ad1b72f3bd79b6543fbad370099f4e4ef874f9b0354cfa675d160"},
        {"$1,000", "$1,000", "83ebaca2bdca5cacb7bab7b241eb16bf67725fdc3d164bd56db29128a75a9776", "$1,000", "83ebaca2bdca5cacb7bab7b241eb16bf67725fdc3d164bd56db29128a75a9776"},
        {"10USD", "10USD", "2ddb0e89e51dd11a500eedb91fd60978befc0af0a7a84fcce8f02d7981eca896", "10USD", "2ddb0e89e51dd11a500eedb91fd60978befc0af0a7a84fcce8f02d7981eca896"},
        {"", "", "f6132ce934df4444bc83ed835cd14eeb253862fde03e6d11478a6c5ae6af50ab", "", "f6132ce934df4444bc83ed835cd14eeb253862fde03e6d11478a6c5ae6af50ab"},
        {std::nullopt, "", "f6132ce934df4444bc83ed835cd14eeb253862fde03e6d11478a6c5ae6af50ab", "", "f6132ce934df4444bc83ed835cd14eeb253862fde03e6d11478a6c5ae6af50ab"},
    };
    // For the absent amount the label is "(absent)", so failure messages still name the case.
    for (const auto& c : cases) {
        const std::string label = c.amount.value_or("(absent)");
        // LC_ALL is set again before each computation, so every case is checked in both locales in
        // turn.
        useLocale("en_US.UTF-8");
        const auto english = startChecksumWithAmount(c.amount);
        EXPECT_EQ(english.input, withAmount(c.english)) << label;
        EXPECT_EQ(english.checksum, c.englishChecksum) << label;
        useLocale("de_DE.UTF-8");
        const auto german = startChecksumWithAmount(c.amount);
        EXPECT_EQ(german.input, withAmount(c.german)) << label;
        EXPECT_EQ(german.checksum, c.germanChecksum) << label;
    }
}

TEST_F(ChecksumTest, AmountWithNulOrOnlyCommasDoesNotParse)
{
    useLocale("en_US.UTF-8");
    // The embedded NUL stops the parse before the end of the text, so the whole string comes back
    // unchanged, NUL included. "," becomes empty once its comma is removed and is returned as it
    // was. "1,,2" becomes 12 and is returned as "12.00".
    EXPECT_EQ(normaliseAmount(std::string("5\0" "0", 3)), std::string("5\0" "0", 3));
    EXPECT_EQ(normaliseAmount(","), ",");
    EXPECT_EQ(normaliseAmount("1,,2"), "12.00");
}

TEST_F(ChecksumTest, FormatAmountWithoutDecimalStyleLeavesGroupingOut)
{
    useLocale("en_US.UTF-8");
    // The third argument turns grouping on or off. The results show 1234567.125 at two places
    // giving ".12" and 2.5 at no places giving "2", so these halves round to the even digit.
    EXPECT_EQ(formatAmount(1234567.125, 2, true), "1,234,567.12");
    EXPECT_EQ(formatAmount(1234567.125, 2, false), "1234567.12");
    EXPECT_EQ(formatAmount(2.5, 0, true), "2");
}
