#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace PellucorTest {

// This process's environment with each "NAME=value" of `replaced` in place of the variable of that
// name, or added.
std::vector<std::string> environmentWith(const std::vector<std::string>& replaced);

// Starts this program again, as a fresh process, with `arguments` after its name, `environment`
// and the file actions given (if any); gives its process id, or -1.
pid_t spawnThisProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                       const posix_spawn_file_actions_t* actions = nullptr);

// Starts this program again as spawnThisProgram does and waits for it; gives its wait status, or -1
// when it could not start.
int runThisProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

} // namespace PellucorTest
