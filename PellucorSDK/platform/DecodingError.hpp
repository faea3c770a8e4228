#pragma once

#include <exception>
#include <string>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

// A value that could not be decoded, in the manner of a Codable decoder.
class PELLUCOR_API DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);

    static DecodingError typeMismatch(const CodingPath& path, std::string_view expected, const JSONValue& found);
    static DecodingError keyNotFound(const CodingPath& path, std::string_view key);
    static DecodingError valueNotFound(const CodingPath& path, std::string_view expected);
    static DecodingError dataCorrupted(const CodingPath& path, std::string debugDescription);

    Kind kind() const noexcept { return kind_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    // A readable description naming the kind, the coding path and what was wrong.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string description_;
};

} // namespace PellucorSDK::platform
