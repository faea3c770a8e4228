/*
 * Tests how the number formatter takes its locale from the environment and how it formats decimals
 * in that locale. The fixture saves LC_ALL, LC_NUMERIC and LANG, unsets all three before each test
 * and restores them afterwards, so one test's settings never reach the next. amountText sets
 * LC_ALL only, builds a fresh formatter and formats in decimal style with exactly two fraction
 * digits. A formatter reads the locale when it is made, so it has to be built after the variables
 * are set.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "PellucorSDK/platform/NumberFormatter.hpp"

using PellucorSDK::platform::NumberFormatter;

namespace {

// Sets the locale variables for one test and puts the previous values back afterwards.
class LocaleEnvironment : public testing::Test {
protected:
    // The index order here matches saved_ and the parameters of set(), and it is also the lookup
    // order the tests expect: LC_ALL before LC_NUMERIC before LANG.
    static constexpr std::array<const char*, 3> names{"LC_ALL", "LC_NUMERIC", "LANG"};

    void SetUp() override
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const char* value = std::getenv(names[i]);
            // nullopt marks a variable that was unset, so TearDown removes it again instead of
            // leaving an empty value behind.
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        set(std::nullopt, std::nullopt, std::nullopt);
    }

    // Restores each variable exactly, unsetting the ones that had no value before.
    void TearDown() override { set(saved_[0], saved_[1], saved_[2]); }

    static void set(const std::optional<std::string>& all, const std::optional<std::string>& numeric,
                    const std::optional<std::string>& lang)
    {
        const std::array<const std::optional<std::string>*, 3> values{&all, &numeric, &lang};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // An optional that holds "" still sets the variable, to the empty string; the cases
            // below check that this counts as unset.
            if (*values[i]) {
                // The last argument 1 overwrites any value the variable already has.
                setenv(names[i], (*values[i])->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    }

    static std::optional<std::string> amountText(double value, const char* locale)
    {
        set(locale, std::nullopt, std::nullopt);
        // Made only after set(), so it reads the locale just chosen.
        NumberFormatter formatter;
        formatter.setNumberStyle(NumberFormatter::Style::decimal);
        formatter.setMinimumFractionDigits(2);
        formatter.setMaximumFractionDigits(2);
        return formatter.string(value);
    }

private:
    std::array<std::optional<std::string>, 3> saved_;
};

using NumberFormatterLocale = LocaleEnvironment;
using NumberFormatterFormat = LocaleEnvironment;

} // namespace

TEST_F(NumberFormatterLocale, FirstSetVariableWinsAndPosixNamesMapToIcuIdentifiers)
{
    struct Case {
        std::optional<std::string> all, numeric, lang;
        std::string expected;
    };
    // The first variable that is set and non-empty wins; for example LC_ALL "sv_SE" beats both
    // LC_NUMERIC and LANG. C, POSIX and C.UTF-8 map to en_US_POSIX even when LANG names another
    // locale. The codeset after '.' and the modifier after '@' are dropped, so
    // "en_US.ISO-8859-1@euro" gives "en_US".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "en_US_POSIX"},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de_DE"},
        {std::nullopt, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"sv_SE", "fr_FR.UTF-8", "de_DE.UTF-8", "sv_SE"},
        {"", "", "de_DE.UTF-8", "de_DE"}, // empty counts as unset
        {"C", std::nullopt, "de_DE.UTF-8", "en_US_POSIX"},
        {"POSIX", std::nullopt, std::nullopt, "en_US_POSIX"},
        {"C.UTF-8", std::nullopt, std::nullopt, "en_US_POSIX"},
        {"sr_RS@latin", std::nullopt, std::nullopt, "sr_RS"},
        {"en_US.ISO-8859-1@euro", std::nullopt, std::nullopt, "en_US"},
    };
    for (const auto& c : cases) {
        set(c.all, c.numeric, c.lang);
        EXPECT_EQ(NumberFormatter::currentLocaleIdentifier(), c.expected)
            << c.all.value_or("-") << " " << c.numeric.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST_F(NumberFormatterLocale, EachFormatterTakesTheLocaleInForceWhenItIsMade)
{
    set("en_US.UTF-8", std::nullopt, std::nullopt);
    // english keeps en_US after the environment changes, which shows that the locale is fixed when
    // the formatter is made.
    const NumberFormatter english;
    set("de_DE.UTF-8", std::nullopt, std::nullopt);
    const NumberFormatter german;
    EXPECT_EQ(english.localeIdentifier(), "en_US");
    EXPECT_EQ(german.localeIdentifier(), "de_DE");
    EXPECT_EQ(amountText(1000, "en_US.UTF-8"), "1,000.00");
    EXPECT_EQ(amountText(1000, "de_DE.UTF-8"), "1.000,00");
}

TEST_F(NumberFormatterFormat, DecimalStyleFollowsTheLocaleAndRoundsTiesToEven)
{
    struct Case {
        double value;
        const char* locale;
        std::string expected;
    };
    // Ties round to even: 0.125 gives 0.12 while 0.375 gives 0.38. A round that carries can also
    // add a group, as 999.995 becoming "1,000.00" shows. Grouping and signs follow each locale.
    const Case cases[] = {
        {1000, "en_US.UTF-8", "1,000.00"},
        {1234567.891, "en_US.UTF-8", "1,234,567.89"},
        {0.5, "en_US.UTF-8", "0.50"},
        {0.125, "en_US.UTF-8", "0.12"},
        {0.375, "en_US.UTF-8", "0.38"},
        {2.5, "en_US.UTF-8", "2.50"},
        {999.995, "en_US.UTF-8", "1,000.00"},
        {-1234.5, "en_US.UTF-8", "-1,234.50"},
        {12, "en_US.UTF-8", "12.00"},
        {1000, "de_DE.UTF-8", "1.000,00"},
        {-1234.5, "de_DE.UTF-8", "-1.234,50"},
        {0.125, "de_DE.UTF-8", "0,12"},
        {1000, "C", "1000.00"},                       // en_US_POSIX has no grouping
        {1000, "fr_FR.UTF-8", "1\u202f000,00"},       // narrow no-break space
        {1234567, "hi_IN.UTF-8", "12,34,567.00"},     // groups of two above the first three
        {-1234.5, "sv_SE.UTF-8", "\u22121\u00a0234,50"}, // the locale's own minus sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(amountText(c.value, c.locale), c.expected) << c.value << " in " << c.locale;
    }
}

TEST_F(NumberFormatterFormat, NoStyleLeavesGroupingOutButKeepsTheLocaleSeparator)
{
    set("de_DE.UTF-8", std::nullopt, std::nullopt);
    NumberFormatter formatter;
    formatter.setMinimumFractionDigits(2);
    formatter.setMaximumFractionDigits(2);
    // With no style set there is no grouping, but the decimal separator is still the German comma;
    // 1234567.125 rounds to even, giving ",12".
    EXPECT_EQ(formatter.string(1234567.125), "1234567,12");
}

TEST_F(NumberFormatterFormat, NonFiniteValuesStillGiveText)
{
    // Infinities give the infinity sign, with a leading '-' when negative, and NaN gives the text
    // "NaN".
    EXPECT_EQ(amountText(INFINITY, "en_US.UTF-8"), "\u221e");
    EXPECT_EQ(amountText(-INFINITY, "en_US.UTF-8"), "-\u221e");
    EXPECT_EQ(amountText(NAN, "en_US.UTF-8"), "NaN");
}
