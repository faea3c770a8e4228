#pragma once

#include <string>

namespace PellucorTest {

// A fresh folder in the system's temporary folder, named from the prefix, removed with everything
// in it at the end. Its path is empty when it could not be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

} // namespace PellucorTest
