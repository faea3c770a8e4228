/*
 * Formats a double as locale text through ICU's C number-format API. The locale identifier is
 * taken from the environment once, in the constructor. Each string() call opens a fresh decimal
 * formatter, turns off grouping for Style::none, and applies only the fraction-digit limits that
 * were set. It formats into UTF-16, retrying once with the exact size when the first buffer is too
 * small, and returns the result as UTF-8. A failure either to open the formatter or to format the
 * value gives nullopt.
 */
#include "PellucorSDK/platform/NumberFormatter.hpp"

#include <cstdlib>
#include <string_view>

#include <unicode/unistr.h>
#include <unicode/unum.h>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform {

namespace {

// The first of the locale variables that is set and not empty, as the C library chooses LC_NUMERIC.
std::string_view localeVariable()
{
    // Earlier names win, and an empty value is skipped: LC_ALL="" with LANG=fr_FR.UTF-8 gives
    // fr_FR.UTF-8.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// "language_TERRITORY.codeset@modifier" -> "language_TERRITORY"; the C locale -> en_US_POSIX.
std::string localeIdentifierFromPosixName(std::string_view name)
{
    // The name is cut at the first '.' or '@', and when neither is found the whole name is kept;
    // "de_DE.UTF-8" becomes "de_DE".
    name = name.substr(0, name.find_first_of(".@"));
    // This also catches a name that is empty after the cut, such as ".UTF-8", and the case where
    // no variable is set at all.
    if (name.empty() || name == "C" || name == "POSIX") {
        return "en_US_POSIX";
    }
    return std::string(name);
}

std::optional<std::u16string> formatWith(const UNumberFormat* format, double value)
{
    // A first try with 32 UTF-16 units; if that is too small, ICU reports the length it needs
    // along with the overflow error.
    std::u16string text(32, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    auto length = unum_formatDouble(format, value, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = unum_formatDouble(format, value, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Drops the unused zero fill past the written length.
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace

NumberFormatter::NumberFormatter() : localeIdentifier_(currentLocaleIdentifier()) {}

std::string NumberFormatter::currentLocaleIdentifier() { return localeIdentifierFromPosixName(localeVariable()); }

std::optional<std::string> NumberFormatter::string(double value) const
{
    // ICU loads and caches locale and currency data under locks of its own.
    const ForkGuard section;
    UErrorCode status = U_ZERO_ERROR;
    // The formatter is opened on each call, and the LocalUNumberFormatPointer closes it on every
    // return path.
    const icu::LocalUNumberFormatPointer format(
        unum_open(UNUM_DECIMAL, nullptr, 0, localeIdentifier_.c_str(), nullptr, &status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    if (style_ == Style::none) {
        unum_setAttribute(format.getAlias(), UNUM_GROUPING_USED, 0);
    }
    if (minimumFractionDigits_) {
        unum_setAttribute(format.getAlias(), UNUM_MIN_FRACTION_DIGITS, *minimumFractionDigits_);
    }
    if (maximumFractionDigits_) {
        unum_setAttribute(format.getAlias(), UNUM_MAX_FRACTION_DIGITS, *maximumFractionDigits_);
    }
    const auto text = formatWith(format.getAlias(), value);
    if (!text) {
        return std::nullopt;
    }
    std::string utf8;
    // Converts ICU's UTF-16 result into the UTF-8 string that callers receive.
    icu::UnicodeString(text->data(), static_cast<int32_t>(text->size())).toUTF8String(utf8);
    return utf8;
}

} // namespace PellucorSDK::platform
