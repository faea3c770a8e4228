/*
 * Reads a reply body either as UTF-8 text through ICU or as a JSON value. Failures come back as
 * the HTTPError alternative instead of being thrown. Text goes from the declared charset, or ISO
 * Latin 1, to UTF-16 with a converter that stops on illegal bytes, and then to UTF-8.
 */
#include "PellucorSDK/platform/http/ResponseSerializer.hpp"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform::http {

namespace {

// The fallback charset, and the name carried in the failure when no declared converter could be
// opened.
constexpr const char* latin1 = "ISO-8859-1";

struct ConverterDeleter {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// Gives null for an unknown charset name or when the stop callback cannot be set; the unique_ptr
// closes any converter opened on those paths.
Converter openConverter(const std::string& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // Fail on bytes the charset does not allow instead of substituting them.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::optional<std::u16string> toUTF16(UConverter* converter, const std::string& bytes)
{
    // Room for two units per byte plus two, so 10 bytes give 22 units. Needing more makes ICU
    // report an overflow failure, and decoding fails.
    std::u16string units(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Cuts off the unused room and any terminator ICU wrote.
    units.resize(static_cast<std::size_t>(length));
    return units;
}

std::optional<std::string> toUTF8(const std::u16string& units)
{
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // A preflight with no buffer: U_BUFFER_OVERFLOW_ERROR is the expected status and carries the
    // needed length. Any other failure, such as an unpaired surrogate, ends decoding.
    u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    // Must be reset, because an ICU call that receives a failure status returns without doing
    // anything.
    status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), length, nullptr, units.data(), static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

bool ResponseSerializer::emptyBodyAllowed(const std::optional<HTTPURLResponse>& response)
{
    // No response at all never allows an empty body.
    return response && (response->statusCode == 204 || response->statusCode == 205);
}

std::variant<std::string, HTTPError> ResponseSerializer::text(const std::optional<HTTPURLResponse>& response,
                                                              const std::optional<std::string>& data)
{
    // A missing body and an empty one are treated alike.
    if (!data || data->empty()) {
        if (emptyBodyAllowed(response)) {
            return std::string();
        }
        return HTTPError::emptyBody();
    }
    // ICU shares converters through a cache under a lock of its own.
    const ForkGuard section;
    std::string charset = latin1;
    Converter converter;
    // A declared charset is tried first and recorded, so a decoding failure names it rather than
    // Latin 1.
    if (const auto declared = response ? response->textEncodingName() : std::nullopt) {
        converter = openConverter(*declared);
        charset = *declared;
    }
    // Only a charset that cannot be opened falls back to Latin 1; bytes the declared charset
    // rejects fail without any fallback.
    if (!converter) {
        converter = openConverter(latin1);
        charset = latin1;
    }
    const auto units = converter ? toUTF16(converter.get(), *data) : std::nullopt;
    auto text = units ? toUTF8(*units) : std::nullopt;
    if (!text) {
        return HTTPError::textDecodingFailed(charset);
    }
    return std::move(*text);
}

std::variant<JSONValue, HTTPError> ResponseSerializer::json(const std::optional<HTTPURLResponse>& response,
                                                            const std::optional<std::string>& data)
{
    if (!data || data->empty()) {
        if (emptyBodyAllowed(response)) {
            return JSONValue(nullptr);
        }
        return HTTPError::emptyBody();
    }
    try {
        // Bare scalars are accepted; only std::exception-derived errors become jsonReadingFailed.
        return JSON::readFragment(*data);
    } catch (const std::exception& error) {
        return HTTPError::jsonReadingFailed(error.what());
    }
}

} // namespace PellucorSDK::platform::http
