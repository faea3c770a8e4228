#include "ProcessLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace PellucorTest {

ProcessLocale::ProcessLocale(const std::string& name)
{
    if (const char* saved = std::getenv("LOCPATH")) {
        savedLocalePath_ = saved;
    }
    // The C library looks for locales in LOCPATH each time setlocale is called.
    setenv("LOCPATH", PELLUCOR_TEST_LOCALES_DIR, 1);
    isSet_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    if (!isSet_) {
        ADD_FAILURE() << "locale " << name << " is not in " << PELLUCOR_TEST_LOCALES_DIR;
    }
}

ProcessLocale::~ProcessLocale()
{
    std::setlocale(LC_ALL, "C");
    if (savedLocalePath_) {
        setenv("LOCPATH", savedLocalePath_->c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
}

} // namespace PellucorTest
