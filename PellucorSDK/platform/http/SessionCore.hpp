#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "PellucorSDK/platform/FileDescriptor.hpp"
#include "PellucorSDK/platform/PerProcess.hpp"
#include "PellucorSDK/platform/http/CurlResources.hpp"
#include "PellucorSDK/platform/http/DataRequestState.hpp"
#include "PellucorSDK/platform/http/SessionConfiguration.hpp"

namespace PellucorSDK::platform::http {

class Transfer;
class TrustStore;

// The engine behind a Session: its thread, libcurl's multi handle (one connection cache), the
// transfers in flight, and the requests whose reply handlers it still owes. Every libcurl call but
// the wait for activity (which only polls) runs inside a ForkGuard section; reply handlers are
// handed to their queues outside it, with no lock held.
class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    using Request = std::shared_ptr<DataRequest::State>;

    static std::shared_ptr<SessionCore> make(SessionConfiguration configuration);
    explicit SessionCore(SessionConfiguration configuration);
    ~SessionCore();
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    const SessionConfiguration& configuration() const noexcept { return configuration_; }
    // The core that serves requests made in this process: this one, or in a forked child (where
    // this core's thread does not exist and its connections belong to the parent) a core of the
    // child's own, made on first use with the same settings.
    std::shared_ptr<SessionCore> current();
    void trustAdditionalCertificates(std::string pemFile);

    // From any thread. Once the session is closed these finish the work on the calling thread.
    void start(const Request& request);
    void resumeHandlers(const Request& request);
    void runOnSessionThread(std::function<void()> task);

    // The Session is being destroyed: stops the thread, ends what is owed with
    // sessionDeinitialized and releases libcurl's resources.
    void close();
    // The process exits: stops the thread without any libcurl call.
    void stopForExit();
    // The process exits: stops the threads of every core of this process.
    static void stopAllForExit();

private:
    enum class Mode { normal, late, closing };
    // Hands read reply handlers to their queues; run with no lock held.
    using Deliveries = std::vector<std::function<void()>>;

    // The cores of this process, whose threads run here, and in a forked child those it inherited.
    struct Live;
    static PerProcess<Live> live;

    bool post(std::function<void()> command, const Request& owed);
    void launch();
    void serve();
    void runCommands();
    // The transfers libcurl reports done, with their results.
    using FinishedTransfers = std::vector<std::pair<CURL*, CURLcode>>;
    FinishedTransfers performTransfers();
    void finishTransfers(const FinishedTransfers& finished);
    void enforceTimeLimits();
    void startDueRetries();
    int waitMilliseconds() const;

    void startAttempt(const Request& request);
    // The store that new connections trust, made anew when the extra certificates change or it
    // has served its time.
    std::shared_ptr<TrustStore> trustStore();
    void didCreateURLRequest(DataRequest::State& request, const URLRequest& urlRequest);
    void finishTransfer(CURL* easy, CURLcode result);
    void failTransfer(CURL* easy, HTTPError error);
    void endTransfer(CURL* easy, const std::function<RequestOutcome(const Transfer&)>& outcomeOfTransfer);
    void finishAttempt(const Request& request, RequestOutcome outcome);
    void finishClosed(const Request& request);
    // Reads the handlers not yet delivered and gives their deliveries; the caller holds
    // request.processing.
    Deliveries processHandlers(const Request& request, Mode mode);
    void deliver(const Deliveries& deliveries) const;
    class HostCode;
    void leaveIfForkedCopy() const;
    RetryResult askRetry(const Request& request, const HTTPError& error) const;

    const SessionConfiguration configuration_;

    // Guards the members up to `worker_`. A fork takes it too, so it is never held while waiting.
    std::mutex mutex_;
    std::deque<std::function<void()>> inbox_;
    std::unordered_map<DataRequest::State*, Request> owed_;
    std::string extraCertificates_;
    bool closed_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> exited_{false};
    FileDescriptor wakeDescriptor_;
    std::thread worker_;
    // Set only in a forked child, by the fork's child hooks on the forking thread: the core is the
    // parent's, its lock stays held by the fork, its requests go to a successor, and a copy of its
    // thread never serves it (leaveIfForkedCopy).
    bool inherited_ = false;

    // Used by the session's thread only (and by close() once that thread has ended).
    CurlMulti multi_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, Request>> delayedRetries_;
    std::shared_ptr<TrustStore> trust_;
    // The extra certificate file that `trust_` was made for; none before the first transfer.
    std::optional<std::string> trustMadeFor_;
};

} // namespace PellucorSDK::platform::http
