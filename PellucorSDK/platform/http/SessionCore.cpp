#include "PellucorSDK/platform/http/SessionCore.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"
#include "PellucorSDK/platform/http/Transfer.hpp"

namespace PellucorSDK::platform::http {

namespace {

using Clock = std::chrono::steady_clock;

void initialiseLibcurlOnce()
{
    static std::atomic_flag exitHookAdded;
    ProcessLifetime::atExitOnce(exitHookAdded, ProcessLifetime::ExitStep::stopSessions, &SessionCore::stopAllForExit);
    // libcurl sets up OpenSSL here. The section also keeps a fork from cutting the one-time step
    // in half: a child would wait for it for ever.
    const ForkGuard section;
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A write on a connection the peer closed must fail with EPIPE, not kill the process.
void blockBrokenPipeSignal()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wake(int descriptor)
{
    const std::uint64_t one = 1;
    static_cast<void>(::write(descriptor, &one, sizeof one));
}

void consumeWakeUps(int descriptor)
{
    std::uint64_t count = 0;
    static_cast<void>(::read(descriptor, &count, sizeof count));
}

// Runs a callback of the library's users on the session's thread; what it throws stays there.
template <class Callback>
void guarded(Callback&& callback)
{
    try {
        callback();
    } catch (...) {
    }
}

// The outcome of a finished transfer; if even building it fails (no memory for the body, say),
// the request still ends, with a failure that needs next to none.
template <class Build>
RequestOutcome outcomeOf(const Transfer& transfer, Build&& build)
{
    try {
        return build();
    } catch (const std::exception& error) {
        return transfer.outcome(HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_OUT_OF_MEMORY,
                                                             error.what()));
    }
}

} // namespace

// Code of the session's users (a callback, a hook, the request's source) running on the session's
// thread. Should it fork, the copy of this thread in the child stops where that code returns.
class SessionCore::HostCode {
public:
    explicit HostCode(const SessionCore& core) : core_(core) {}
    ~HostCode() { core_.leaveIfForkedCopy(); }
    HostCode(const HostCode&) = delete;
    HostCode& operator=(const HostCode&) = delete;

private:
    const SessionCore& core_;
};

struct SessionCore::Live {
    // What a forked child keeps of a core of its parent's: the core itself (never cleaned up, its
    // connections are the parent's; never stopped, its thread does not exist here), what a core
    // of the child's own needs to take its place, and that core once made.
    struct Inherited {
        std::shared_ptr<SessionCore> core;
        std::string extraCertificates;
        std::shared_ptr<SessionCore> successor;
    };

    Live() = default;
    // The parent's running cores become inherited; those it had inherited stay so, with their
    // successors (the parent's own cores, inherited now too).
    Live(const Live& parent, ForkedChild) : inherited(parent.inherited)
    {
        for (const auto& [raw, weak] : parent.running) {
            if (auto core = weak.lock()) {
                core->inherited_ = true;
                inherited.insert_or_assign(raw, Inherited{std::move(core), raw->extraCertificates_, nullptr});
            }
        }
    }

    // Before fork(): the cores' own locks too, so that what the child copies is consistent. A core
    // in `running` is not destroyed while this lock is held.
    void lockForFork()
    {
        mutex.lock();
        for (const auto& entry : running) {
            entry.first->mutex_.lock();
        }
    }
    void unlockAfterFork()
    {
        for (const auto& entry : running) {
            entry.first->mutex_.unlock();
        }
        mutex.unlock();
    }

    std::mutex mutex;
    std::unordered_map<SessionCore*, std::weak_ptr<SessionCore>> running;
    std::unordered_map<const SessionCore*, Inherited> inherited;
    bool exiting = false;
};

PerProcess<SessionCore::Live> SessionCore::live;

std::shared_ptr<SessionCore> SessionCore::make(SessionConfiguration configuration)
{
    auto core = std::make_shared<SessionCore>(std::move(configuration));
    core->launch();
    return core;
}

SessionCore::SessionCore(SessionConfiguration configuration) : configuration_(std::move(configuration))
{
    initialiseLibcurlOnce();
    wakeDescriptor_ = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    {
        const ForkGuard section;
        multi_.reset(curl_multi_init());
        if (multi_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, configuration_.maximumConnectionsPerHost);
        }
    }
    if (!wakeDescriptor_.valid() || !multi_) {
        throw HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_FAILED_INIT,
                                           "The HTTP session could not be set up.");
    }
}

SessionCore::~SessionCore()
{
    if (!inherited_) {
        auto& sessions = live.get();
        const std::scoped_lock lock(sessions.mutex);
        sessions.running.erase(this);
    }
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            stopping_ = true;
            wake(wakeDescriptor_.get());
            worker_.join();
        }
    }
    if (exited_) {
        // The process is exiting: leave libcurl's resources, and the descriptor a stopped worker
        // may still hold, alone.
        static_cast<void>(wakeDescriptor_.release());
        static_cast<void>(multi_.release());
        for (auto& entry : transfers_) {
            static_cast<void>(entry.second.release());
        }
    }
}

void SessionCore::launch()
{
    auto& sessions = live.get();
    const std::scoped_lock lock(sessions.mutex);
    worker_ = std::thread([this] { serve(); });
    sessions.running.insert_or_assign(this, weak_from_this());
}

void SessionCore::trustAdditionalCertificates(std::string pemFile)
{
    const std::scoped_lock lock(mutex_);
    extraCertificates_ = std::move(pemFile);
}

bool SessionCore::post(std::function<void()> command, const Request& owed)
{
    if (inherited_) {
        return false;
    }
    {
        const std::scoped_lock lock(mutex_);
        if (closed_) {
            return false;
        }
        if (owed) {
            owed_.emplace(owed.get(), owed);
        }
        inbox_.push_back(std::move(command));
    }
    wake(wakeDescriptor_.get());
    return true;
}

void SessionCore::start(const Request& request)
{
    if (!post([this, request] { startAttempt(request); }, request)) {
        finishClosed(request);
    }
}

void SessionCore::resumeHandlers(const Request& request)
{
    const auto resume = [this, request] {
        Deliveries deliveries;
        {
            const std::scoped_lock processing(request->processing);
            deliveries = processHandlers(request, Mode::late);
        }
        deliver(deliveries);
    };
    if (!post(resume, request)) {
        finishClosed(request);
    }
}

void SessionCore::runOnSessionThread(std::function<void()> task)
{
    if (!post(task, nullptr)) {
        guarded(task);
    }
}

std::shared_ptr<SessionCore> SessionCore::current()
{
    if (!inherited_) {
        return shared_from_this();
    }
    auto& sessions = live.get();
    std::shared_ptr<SessionCore> successor;
    std::string extraCertificates;
    {
        const std::scoped_lock lock(sessions.mutex);
        const auto& entry = sessions.inherited.at(this);
        successor = entry.successor;
        extraCertificates = entry.extraCertificates;
    }
    if (!successor) {
        auto made = make(configuration_);
        made->trustAdditionalCertificates(std::move(extraCertificates));
        {
            const std::scoped_lock lock(sessions.mutex);
            auto& entry = sessions.inherited.at(this);
            if (!entry.successor) {
                entry.successor = made;
            }
            successor = entry.successor;
        }
        if (successor != made) {
            made->close();
        }
    }
    return successor->current();
}

void SessionCore::close()
{
    auto& sessions = live.get();
    if (inherited_) {
        // The parent's thread and connections are not ours to stop or close.
        std::shared_ptr<SessionCore> successor;
        {
            const std::scoped_lock lock(sessions.mutex);
            successor.swap(sessions.inherited.at(this).successor);
        }
        if (successor) {
            successor->close();
        }
        return;
    }
    {
        const std::scoped_lock lock(sessions.mutex);
        sessions.running.erase(this);
        if (sessions.exiting) {
            return;
        }
    }
    stopping_ = true;
    wake(wakeDescriptor_.get());
    if (worker_.joinable()) {
        worker_.join();
    }
    std::unordered_map<DataRequest::State*, Request> owed;
    {
        const std::scoped_lock lock(mutex_);
        closed_ = true;
        owed.swap(owed_);
        inbox_.clear();
    }
    delayedRetries_.clear();
    transfers_.clear();
    trust_.reset();
    multi_.reset();
    for (const auto& entry : owed) {
        finishClosed(entry.second);
    }
}

void SessionCore::stopForExit()
{
    exited_ = true;
    stopping_ = true;
    wake(wakeDescriptor_.get());
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
    }
}

// Runs at exit, so that no session thread is inside libcurl while the process ends. The threads
// are stopped with no lock held: a fork must never wait for a thread to end.
void SessionCore::stopAllForExit()
{
    auto& sessions = live.get();
    std::vector<std::shared_ptr<SessionCore>> cores;
    {
        const std::scoped_lock lock(sessions.mutex);
        sessions.exiting = true;
        for (const auto& entry : sessions.running) {
            if (auto core = entry.second.lock()) {
                cores.push_back(std::move(core));
            }
        }
    }
    for (const auto& core : cores) {
        core->stopForExit();
    }
}

void SessionCore::serve()
{
    blockBrokenPipeSignal();
    while (!stopping_) {
        // Nothing thrown here may end the thread: every other request still needs it.
        guarded([this] {
            runCommands();
            finishTransfers(performTransfers());
            enforceTimeLimits();
            startDueRetries();
        });
        if (stopping_) {
            break;
        }
        curl_waitfd wakeUp{wakeDescriptor_.get(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi_.get(), &wakeUp, 1, waitMilliseconds(), nullptr);
        consumeWakeUps(wakeDescriptor_.get());
    }
}

SessionCore::FinishedTransfers SessionCore::performTransfers()
{
    // TLS work takes OpenSSL's locks, which a child forked meanwhile would inherit as held.
    const ForkGuard forkGuard;
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    FinishedTransfers finished;
    while (CURLMsg* const message = curl_multi_info_read(multi_.get(), &running)) {
        if (message->msg == CURLMSG_DONE) {
            finished.emplace_back(message->easy_handle, message->data.result);
        }
    }
    return finished;
}

void SessionCore::runCommands()
{
    std::deque<std::function<void()>> commands;
    {
        const std::scoped_lock lock(mutex_);
        commands.swap(inbox_);
    }
    for (auto& command : commands) {
        if (stopping_) {
            return;
        }
        const HostCode hostCode(*this);
        guarded(command);
    }
}

// The parent's requests, descriptors and libcurl handles are not a child's to serve, and the
// parent's locks stay held in it. So a copy of the session's thread in a forked child (a callback
// forked on it and returned) never goes back to the session's loop: like a program whose main has
// returned, the child exits with 0. If another thread of the child is already exiting, that exit
// ends the process.
void SessionCore::leaveIfForkedCopy() const
{
    if (!inherited_ || worker_.get_id() != std::this_thread::get_id()) {
        return;
    }
    if (!ProcessLifetime::exiting()) {
        std::exit(0);
    }
    while (true) {
        ::pause();
    }
}

int SessionCore::waitMilliseconds() const
{
    constexpr auto longest = std::chrono::milliseconds(60'000);
    auto deadline = Clock::now() + longest;
    for (const auto& entry : transfers_) {
        deadline = std::min(deadline, entry.second->nextDeadline());
    }
    for (const auto& retry : delayedRetries_) {
        deadline = std::min(deadline, retry.first);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), longest).count());
}

void SessionCore::finishTransfers(const FinishedTransfers& finished)
{
    for (const auto& [easy, result] : finished) {
        finishTransfer(easy, result);
    }
}

void SessionCore::enforceTimeLimits()
{
    const auto now = Clock::now();
    std::vector<std::pair<CURL*, HTTPError>> expired;
    for (const auto& entry : transfers_) {
        if (auto error = entry.second->exceededTimeLimit(now)) {
            expired.emplace_back(entry.first, std::move(*error));
        }
    }
    for (auto& [easy, error] : expired) {
        failTransfer(easy, std::move(error));
    }
}

void SessionCore::startDueRetries()
{
    const auto now = Clock::now();
    std::vector<Request> due;
    std::erase_if(delayedRetries_, [&](const auto& retry) {
        if (retry.first > now) {
            return false;
        }
        due.push_back(retry.second);
        return true;
    });
    for (const auto& request : due) {
        startAttempt(request);
    }
}

void SessionCore::startAttempt(const Request& request)
{
    {
        const std::scoped_lock processing(request->processing);
        request->attemptComplete = false;
    }
    std::optional<URLRequest> urlRequest;
    try {
        const HostCode hostCode(*this);
        urlRequest = request->source->makeURLRequest();
    } catch (const HTTPError& error) {
        finishAttempt(request, {std::nullopt, std::nullopt, std::nullopt, error});
        return;
    } catch (const std::exception& error) {
        finishAttempt(request, {std::nullopt, std::nullopt, std::nullopt, HTTPError::createURLRequestFailed(error.what())});
        return;
    }
    if (configuration_.interceptor) {
        try {
            const HostCode hostCode(*this);
            urlRequest = configuration_.interceptor->adapt(std::move(*urlRequest));
        } catch (const std::exception& error) {
            finishAttempt(request, {urlRequest, std::nullopt, std::nullopt, HTTPError::requestAdaptationFailed(error.what())});
            return;
        }
    }
    didCreateURLRequest(*request, *urlRequest);
    std::optional<HTTPError> setUpFailure;
    {
        const ForkGuard section;
        try {
            auto transfer = std::make_unique<Transfer>(request, *urlRequest, configuration_, trustStore());
            transfer->attach(multi_.get());
            transfers_.emplace(transfer->handle(), std::move(transfer));
        } catch (const HTTPError& error) {
            setUpFailure = error;
        }
    }
    if (setUpFailure) {
        finishAttempt(request, {urlRequest, std::nullopt, std::nullopt, std::move(*setUpFailure)});
    }
}

std::shared_ptr<TrustStore> SessionCore::trustStore()
{
    std::string extraCertificates;
    {
        const std::scoped_lock lock(mutex_);
        extraCertificates = extraCertificates_;
    }
    const bool stale = !trustMadeFor_ || *trustMadeFor_ != extraCertificates || (trust_ && trust_->expired(Clock::now()));
    if (stale) {
        trust_ = TrustStore::forFiles(extraCertificates);
        trustMadeFor_ = std::move(extraCertificates);
    }
    return trust_;
}

void SessionCore::didCreateURLRequest(DataRequest::State& request, const URLRequest& urlRequest)
{
    std::vector<DataRequest::DescriptionHandler> waiting;
    std::string description = urlRequest.cURLDescription();
    {
        const std::scoped_lock lock(request.mutex);
        request.request = urlRequest;
        request.description = description;
        waiting.swap(request.descriptionHandlers);
    }
    for (const auto& handler : waiting) {
        const HostCode hostCode(*this);
        guarded([&] { handler(description); });
    }
}

void SessionCore::finishTransfer(CURL* easy, CURLcode result)
{
    endTransfer(easy, [result](const Transfer& transfer) { return transfer.outcome(result); });
}

void SessionCore::failTransfer(CURL* easy, HTTPError error)
{
    endTransfer(easy, [&error](const Transfer& transfer) { return transfer.outcome(std::move(error)); });
}

void SessionCore::endTransfer(CURL* easy, const std::function<RequestOutcome(const Transfer&)>& outcomeOfTransfer)
{
    const auto found = transfers_.find(easy);
    if (found == transfers_.end()) {
        return;
    }
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    auto outcome = outcomeOf(*transfer, [&] { return outcomeOfTransfer(*transfer); });
    const auto request = transfer->request();
    // The transfer leaves libcurl (inside a ForkGuard section) before the handlers are delivered.
    transfer.reset();
    finishAttempt(request, std::move(outcome));
}

void SessionCore::finishAttempt(const Request& request, RequestOutcome outcome)
{
    Deliveries deliveries;
    {
        const std::scoped_lock processing(request->processing);
        bool validates = false;
        {
            const std::scoped_lock lock(request->mutex);
            validates = request->validates;
        }
        if (!outcome.error && validates && outcome.response &&
            (outcome.response->statusCode < 200 || outcome.response->statusCode > 299)) {
            outcome.error = HTTPError::unacceptableStatusCode(outcome.response->statusCode);
        }
        request->outcome = std::move(outcome);
        request->attemptComplete = true;
        deliveries = processHandlers(request, Mode::normal);
    }
    deliver(deliveries);
}

void SessionCore::finishClosed(const Request& request)
{
    Deliveries deliveries;
    {
        const std::scoped_lock processing(request->processing);
        if (!request->attemptComplete) {
            std::optional<URLRequest> urlRequest;
            {
                const std::scoped_lock lock(request->mutex);
                urlRequest = request->request;
            }
            request->outcome = {urlRequest, std::nullopt, std::nullopt, HTTPError::sessionDeinitialized()};
            request->attemptComplete = true;
        }
        deliveries = processHandlers(request, Mode::closing);
    }
    deliver(deliveries);
}

void SessionCore::deliver(const Deliveries& deliveries) const
{
    for (const auto& delivery : deliveries) {
        // A handler that cannot even be queued (no memory) is lost; the others still run.
        const HostCode hostCode(*this);
        guarded(delivery);
    }
}

RetryResult SessionCore::askRetry(const Request& request, const HTTPError& error) const
{
    if (!configuration_.interceptor) {
        return RetryResult::doNotRetry();
    }
    try {
        const HostCode hostCode(*this);
        return configuration_.interceptor->retry(DataRequest(request), error);
    } catch (...) {
        return RetryResult::doNotRetry();
    }
}

SessionCore::Deliveries SessionCore::processHandlers(const Request& request, Mode mode)
{
    Deliveries deliveries;
    while (true) {
        std::vector<ResponseHandler*> batch;
        std::size_t first = 0;
        {
            const std::scoped_lock lock(request->mutex);
            first = request->delivered;
            if (first == request->handlers.size()) {
                request->phase = DataRequest::State::Phase::finished;
                const std::scoped_lock owedLock(mutex_);
                owed_.erase(request.get());
                return deliveries;
            }
            for (auto index = first; index < request->handlers.size(); ++index) {
                batch.push_back(request->handlers[index].get());
            }
        }
        // Only a request none of whose handlers has run yet may start again.
        const bool mayRetry = mode == Mode::normal && first == 0;
        std::vector<std::optional<HTTPError>> replacements;
        for (auto* handler : batch) {
            auto failure = handler->read(request->outcome);
            std::optional<HTTPError> replacement;
            if (failure && mode != Mode::closing) {
                const auto answer = askRetry(request, *failure);
                if (answer.retries() && mayRetry) {
                    ++request->retryCount;
                    request->attemptComplete = false;
                    delayedRetries_.emplace_back(Clock::now() + answer.delay(), request);
                    return deliveries;
                }
                if (answer.kind() == RetryResult::Kind::doNotRetryWithError && answer.error()) {
                    replacement = HTTPError::requestRetryFailed(*answer.error(), *failure);
                }
            }
            replacements.push_back(std::move(replacement));
        }
        for (std::size_t index = 0; index < batch.size(); ++index) {
            // A handler whose delivery cannot even be made (no memory) is lost; the others still run.
            guarded([&] { deliveries.push_back(batch[index]->delivery(request->outcome, std::move(replacements[index]))); });
        }
        const std::scoped_lock lock(request->mutex);
        request->delivered = first + batch.size();
    }
}

} // namespace PellucorSDK::platform::http
