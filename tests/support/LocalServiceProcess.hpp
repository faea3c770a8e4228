#pragma once

#include <sys/types.h>

#include <string>

namespace PellucorTest {

// The local payment service as a process of its own (the pellucor-local-service program), for
// tests whose process forks or exits while calls are under way: no thread, socket or memory of the
// service then lives in the test's process. The library is pointed at it as PaymentServiceSetup
// does; the destructor stops the service and restores the library's endpoints.
class LocalServiceProcess {
public:
    explicit LocalServiceProcess(const std::string& checksumKey);
    ~LocalServiceProcess();
    LocalServiceProcess(const LocalServiceProcess&) = delete;
    LocalServiceProcess& operator=(const LocalServiceProcess&) = delete;

    // The service's test endpoint, "https://127.0.0.1:PORT/api/merchantenc".
    const std::string& testEndpoint() const noexcept { return endpoint_; }
    // Stops the service and gives how many requests reached it.
    int stop();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string checksumKeyFile_;
    std::string endpoint_;
    int requests_ = -1;
};

} // namespace PellucorTest
