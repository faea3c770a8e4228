#pragma once

#include <array>
#include <optional>
#include <string>

namespace PellucorTest {

// Locales built into the build folder for the tests (see tests/CMakeLists.txt): one whose decimal
// separator is a comma, and one whose decimal and grouping separators take several bytes in UTF-8.
inline constexpr std::array<const char*, 2> foreignLocales{"de_DE.UTF-8", "ps_AF.UTF-8"};

// Puts the whole process into one of those locales with setlocale(LC_ALL, ...), as a host program
// that adopts its user's locale does, and back into the "C" locale when it goes.
class ProcessLocale {
public:
    explicit ProcessLocale(const std::string& name);
    ~ProcessLocale();

    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False, with a test failure already added, when the locale could not be set.
    bool isSet() const noexcept { return isSet_; }

private:
    std::optional<std::string> savedLocalePath_;
    bool isSet_ = false;
};

} // namespace PellucorTest
