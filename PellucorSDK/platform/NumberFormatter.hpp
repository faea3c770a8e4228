#pragma once

#include <optional>
#include <string>

namespace PellucorSDK::platform {

// Formats numbers in the process's current locale, as a host platform's number formatter would.
// The locale is read from the environment when the formatter is made: LC_ALL, then LC_NUMERIC, then
// LANG (the first one set and not empty). "de_DE.UTF-8" selects de_DE; "C", "POSIX" or nothing at all
// selects en_US_POSIX. Every setting not changed here stays at the locale's default, which rounds
// ties to even.
class NumberFormatter {
public:
    enum class Style {
        none,    // digits, decimal separator and minus sign; no grouping
        decimal, // the locale's decimal format, grouping included
    };

    NumberFormatter();

    void setNumberStyle(Style style) { style_ = style; }
    // Fraction digits left unset keep the style's default.
    void setMinimumFractionDigits(int digits) { minimumFractionDigits_ = digits; }
    void setMaximumFractionDigits(int digits) { maximumFractionDigits_ = digits; }

    // The formatted value; nothing when the formatter fails.
    std::optional<std::string> string(double value) const;

    const std::string& localeIdentifier() const noexcept { return localeIdentifier_; }

    // The locale identifier the environment names right now, in the form given above.
    static std::string currentLocaleIdentifier();

private:
    std::string localeIdentifier_;
    Style style_ = Style::none;
    std::optional<int> minimumFractionDigits_;
    std::optional<int> maximumFractionDigits_;
};

} // namespace PellucorSDK::platform
