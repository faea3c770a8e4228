/*
 * Runs the local payment service as a child process with its standard output on a pipe, and reads
 * that output to learn where the service listens and, once stopped, how many requests it served.
 * The constructor writes the checksum key to a per-process file, spawns the program with the test
 * certificates and waits for the "listening on" line. It then points the library at that
 * endpoint's origin. stop sends SIGTERM, reads the "stopped after" line, reaps the child and
 * removes the key file. Later calls to stop only return the count kept from the first.
 */
#include "LocalServiceProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "PaymentServiceSetup.hpp"
#include "TestKeys.hpp"

extern char** environ;

namespace PellucorTest {

namespace {

// Reads what the service prints until `done` holds for it, for at most 60 seconds.
template <class Done>
std::string readOutputUntil(int descriptor, Done done)
{
    std::string output;
    // The 60-second deadline bounds the whole read. Each poll waits at most 100 ms, so the
    // deadline and `done` are checked again even when nothing arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(output) && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{descriptor, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        // End of file or a read error ends the loop with what was read so far.
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return output;
}

// Gives the text after the first occurrence of `prefix` up to the next newline. It is empty when
// the prefix is missing or its line has no newline yet, so a half-written line counts as absent.
// For "port: 8080\n" and prefix "port: " it gives "8080".
std::string lineAfter(const std::string& output, const std::string& prefix)
{
    const auto start = output.find(prefix);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = output.find('\n', start);
    return end == std::string::npos ? std::string() : output.substr(start + prefix.size(), end - start - prefix.size());
}

} // namespace

LocalServiceProcess::LocalServiceProcess(const std::string& checksumKey)
    : checksumKeyFile_(keyPath("checksum-key-" + std::to_string(::getpid()) + ".txt"))
{
    // The file name carries this process's id, so parallel test processes each get their own key
    // file. The service reads it through --checksum-key-file.
    std::ofstream(checksumKeyFile_) << checksumKey;
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 action below still hands the child the
    // write end as its standard output, because dup2 clears close-on-exec on the new descriptor.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the local service's output");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<std::string> arguments = {PELLUCOR_LOCAL_SERVICE_PROGRAM,
                                          "--certificate", keyPath("service.crt"),
                                          "--key", keyPath("service.key"),
                                          "--merchant-certificate", keyPath("merchant.crt"),
                                          "--checksum-key-file", checksumKeyFile_,
                                          "--idle-seconds", "120"};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    const std::string listening = "local payment service listening on ";
    // When the spawn failed, endpoint_ stays empty and the check below throws.
    if (spawned == 0) {
        endpoint_ = lineAfter(readOutputUntil(output_, [&](const std::string& text) { return !lineAfter(text, listening).empty(); }),
                              listening);
    }
    if (endpoint_.empty()) {
        // stop ends a child that did not print its endpoint before the deadline, closes the pipe
        // and removes the key file.
        stop();
        throw std::runtime_error("the local payment service did not start");
    }
    PaymentServiceSetup::pointLibraryAt(endpoint_.substr(0, endpoint_.find("/api/")));
}

LocalServiceProcess::~LocalServiceProcess()
{
    stop();
    PaymentServiceSetup::restoreLibrary();
}

int LocalServiceProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const std::string stopped = "local payment service stopped after ";
        const auto output = readOutputUntil(output_, [&](const std::string& text) { return !lineAfter(text, stopped).empty(); });
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        const auto count = lineAfter(output, stopped);
        // A missing count line, for example when the service died or stopped too slowly, is
        // reported as -1.
        requests_ = count.empty() ? -1 : std::stoi(count);
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    ::unlink(checksumKeyFile_.c_str());
    return requests_;
}

} // namespace PellucorTest
