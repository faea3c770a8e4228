#include "PellucorSDK/platform/PosixLocale.hpp"

namespace PellucorSDK::platform {

namespace {

const locale_t noLocale = static_cast<locale_t>(nullptr);

} // namespace

// "C" names the POSIX locale too; asked for by that name the C library hands out its built-in
// locale object instead of loading one (and reading LOCPATH).
PosixLocale::PosixLocale() noexcept : handle_(newlocale(LC_ALL_MASK, "C", noLocale)) {}

PosixLocale::~PosixLocale()
{
    if (handle_ != noLocale) {
        freelocale(handle_);
    }
}

PosixLocale::ThreadScope::ThreadScope() noexcept
    : previous_(posix_.handle() == noLocale ? noLocale : uselocale(posix_.handle()))
{
}

PosixLocale::ThreadScope::~ThreadScope()
{
    if (previous_ != noLocale) {
        uselocale(previous_);
    }
}

} // namespace PellucorSDK::platform
