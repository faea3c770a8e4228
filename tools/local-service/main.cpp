// pellucor-local-service: runs the local payment service until a signal or until it is idle.
//
//   pellucor-local-service --certificate service.crt --key service.key
//       --merchant-certificate merchant.crt --checksum-key-file key.txt [--port N] [--idle-seconds S]

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "LocalPaymentService.hpp"
#include "PellucorSDK/platform/Files.hpp"

namespace {

std::map<std::string, std::string> parseArguments(int argc, char** argv)
{
    std::map<std::string, std::string> arguments;
    for (int index = 1; index + 1 < argc; index += 2) {
        if (std::strncmp(argv[index], "--", 2) != 0) {
            throw std::runtime_error(std::string("unexpected argument ") + argv[index]);
        }
        arguments[argv[index] + 2] = argv[index + 1];
    }
    return arguments;
}

std::string required(const std::map<std::string, std::string>& arguments, const std::string& name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end()) {
        throw std::runtime_error("missing --" + name);
    }
    return found->second;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto arguments = parseArguments(argc, argv);
        PellucorLocal::LocalPaymentService::Options options;
        options.certificateFile = required(arguments, "certificate");
        options.keyFile = required(arguments, "key");
        options.merchantCertificate = PellucorSDK::platform::Files::readBytes(required(arguments, "merchant-certificate"));
        // The checksum key comes from a file so that it never shows in the process list.
        options.checksumKey = PellucorSDK::platform::Files::readBytes(required(arguments, "checksum-key-file"));
        if (arguments.count("port") != 0) {
            options.port = static_cast<std::uint16_t>(std::stoul(arguments.at("port")));
        }
        if (arguments.count("idle-seconds") != 0) {
            options.idleLimit = std::chrono::seconds(std::stoul(arguments.at("idle-seconds")));
        }

        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        PellucorLocal::LocalPaymentService service(options);
        std::cout << "local payment service listening on " << service.testEndpoint() << std::endl;

        std::thread signalWatcher([&service, signals] {
            int received = 0;
            sigwait(&signals, &received);
            service.stop();
        });
        service.waitUntilStopped();
        // Idle stops leave the watcher waiting: wake it with a signal of our own.
        kill(getpid(), SIGTERM);
        signalWatcher.join();
        std::cout << "local payment service stopped after " << service.requestCount() << " requests" << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "pellucor-local-service: " << error.what() << std::endl;
        return 2;
    }
}
