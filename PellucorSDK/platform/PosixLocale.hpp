#pragma once

#include <locale.h>

namespace PellucorSDK::platform {

// The POSIX locale as a locale object, for converting between numbers and text the same way
// whatever locale the process (setlocale) or the calling thread (uselocale) has chosen.
class PosixLocale {
public:
    PosixLocale() noexcept;
    ~PosixLocale();

    PosixLocale(const PosixLocale&) = delete;
    PosixLocale& operator=(const PosixLocale&) = delete;

    // For the C library's *_l functions (strtod_l); null when the C library cannot make it.
    locale_t handle() const noexcept { return handle_; }

    class ThreadScope;

private:
    locale_t handle_;
};

// While it lives, the calling thread is in the POSIX locale, for code that converts numbers through
// the thread's locale (strtod, localeconv); afterwards the thread's own locale is back.
class PosixLocale::ThreadScope {
public:
    ThreadScope() noexcept;
    ~ThreadScope();

    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    PosixLocale posix_;
    locale_t previous_;
};

} // namespace PellucorSDK::platform
