#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PellucorSDK::platform::http {

struct HTTPHeader {
    std::string name;
    std::string value;

    bool operator==(const HTTPHeader&) const = default;
};

// An ordered list of header fields. Names compare without regard to letter case, as HTTP wants,
// but keep the case they were written in.
class HTTPHeaders {
public:
    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<HTTPHeader> headers);

    // Replaces the first field of that name, name and value, in its place; appends a new field
    // when there is none. Later fields of the same name are removed.
    void set(std::string name, std::string value);
    // Appends a field even if one of that name exists.
    void add(std::string name, std::string value);
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }

    // "Name: value" for every field, joined by line feeds.
    std::string description() const;

    const std::vector<HTTPHeader>& fields() const noexcept { return fields_; }
    std::size_t size() const noexcept { return fields_.size(); }
    bool empty() const noexcept { return fields_.empty(); }
    auto begin() const noexcept { return fields_.begin(); }
    auto end() const noexcept { return fields_.end(); }

    bool operator==(const HTTPHeaders&) const = default;

    static bool namesEqual(std::string_view left, std::string_view right);

private:
    std::vector<HTTPHeader> fields_;
};

} // namespace PellucorSDK::platform::http
