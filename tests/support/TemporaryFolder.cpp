/*
 * Creates a uniquely named folder with mkdtemp and deletes it, with its contents, on destruction.
 */
#include "TemporaryFolder.hpp"

#include <stdlib.h>

#include <filesystem>

namespace PellucorTest {

TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern then holds the created path. On failure
    // path_ is empty.
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

TemporaryFolder::~TemporaryFolder()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace PellucorTest
