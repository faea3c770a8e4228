/*
 * Starts new copies of the running test executable, found through /proc/self/exe, with the given
 * arguments and environment. It either returns the child's pid or waits for its exit status.
 * environmentWith builds that environment from the current one, with chosen variables replaced.
 */
#include "ThisProgram.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

extern char** environ;

namespace PellucorTest {

namespace {

// The name is the text before the first '='; a variable with no '=' is all name.
std::string nameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Replacements come first, then every current variable whose name none of them uses. With {"A=1"}
// and an environment of A=0 and B=2, the result is A=1, B=2.
std::vector<std::string> environmentWith(const std::vector<std::string>& replaced)
{
    std::vector<std::string> environment = replaced;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string name = nameOf(*variable);
        const bool kept = std::none_of(replaced.begin(), replaced.end(),
                                       [&name](const std::string& replacement) { return nameOf(replacement) == name; });
        if (kept) {
            environment.emplace_back(*variable);
        }
    }
    return environment;
}

pid_t spawnThisProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                       const posix_spawn_file_actions_t* actions)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    // pointersTo needs mutable strings, so the environment is copied. Both vectors must outlive
    // posix_spawn, because argv and envp point into them.
    std::vector<std::string> environmentTexts = environment;
    const auto argv = pointersTo(argumentTexts);
    const auto envp = pointersTo(environmentTexts);
    pid_t child = -1;
    // A failed spawn gives -1 rather than posix_spawn's error code.
    return posix_spawn(&child, program.c_str(), actions, nullptr, argv.data(), envp.data()) == 0 ? child : -1;
}

int runThisProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    const pid_t child = spawnThisProgram(arguments, environment);
    int status = -1;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    // Gives the raw waitpid status, to be read with WIFEXITED and its kin, or -1 when nothing was
    // spawned.
    return status;
}

} // namespace PellucorTest
