#include "PellucorSDK/platform/MainQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "PellucorSDK/platform/PerProcess.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

namespace {

using Task = MainQueue::Task;
using Executor = MainQueue::Executor;

// How many queue tasks the calling thread is inside (an executor may run one within another).
thread_local int queueDepth = 0;

// The queue's state. Its lock is only ever held briefly and never while host code runs (a task,
// an executor, or the destructor of either), so a fork may wait for it.
struct QueueState {
    QueueState() = default;
    // A forked child's queue: empty, handing its tasks to the same executor, served by the forking
    // thread only if that thread was serving it in the parent (in run(), which goes on in the child),
    // and with no hand-over under way, whichever thread forked: the task that forked may be one that
    // an executor runs at once, and the child's next task must still be handed over. The tasks that
    // the forking thread is inside go on running in the child, and count as such. The queue stays
    // closed only if the child is exiting (the thread that forked was running the exit).
    QueueState(const QueueState& parent, ForkedChild)
        : executor(parent.executor),
          server(ownedByThisThread(parent.server)),
          running(queueDepth),
          closedForExit(parent.closedForExit && ProcessLifetime::exiting())
    {
    }

    void lockForFork() { mutex.lock(); }
    void unlockAfterFork() { mutex.unlock(); }

    // Tasks may be taken from the queue by run() and drain().
    bool servable() const { return !executor && !closedForExit && !tasks.empty(); }

    std::mutex mutex;
    std::condition_variable wake;
    // In order: with no executor, those that run() and drain() have still to run; with one, those
    // not yet handed to it. Once exit has begun they stay here and never run.
    std::deque<Task> tasks;
    std::shared_ptr<const Executor> executor;
    // The thread serving the queue in run() or drain(), so tasks never run two at a time.
    std::optional<std::thread::id> server;
    // The thread handing tasks to the executor, one at a time and in order.
    std::optional<std::thread::id> handingOver;
    bool stopRequested = false;
    // Tasks running now (on the serving thread or the host's loop), and whether the process has
    // begun to exit, after which no task starts any more.
    int running = 0;
    bool closedForExit = false;

private:
    static std::optional<std::thread::id> ownedByThisThread(const std::optional<std::thread::id>& owner)
    {
        return owner == std::this_thread::get_id() ? owner : std::nullopt;
    }
};

PerProcess<QueueState> sharedQueue;

void closeForExit();

// The queue of this process. A forked child has a fresh one, so it is looked up again after
// anything that may have forked (host code).
QueueState& state()
{
    static std::atomic_flag exitHookAdded;
    ProcessLifetime::atExitOnce(exitHookAdded, ProcessLifetime::ExitStep::closeMainQueue, closeForExit);
    return sharedQueue.get();
}

// At exit: no task starts any more, and exit waits for the tasks running on other threads, so that
// no reply is being handled while the process tears down what handling it uses. Tasks still
// queued are kept, never run and never destroyed: what they hold may be gone by now.
void closeForExit()
{
    auto& queue = state();
    std::unique_lock lock(queue.mutex);
    queue.closedForExit = true;
    queue.wake.notify_all();
    queue.wake.wait(lock, [&queue] { return queue.running <= queueDepth; });
}

// Makes the calling thread the queue's server while it lives, if no other thread serves it.
class ServingScope {
public:
    // Waits for another server to finish when `wait` is set; otherwise gives up at once.
    explicit ServingScope(bool wait)
    {
        auto& queue = state();
        std::unique_lock lock(queue.mutex);
        if (wait) {
            queue.wake.wait(lock, [&queue] { return !queue.server; });
        }
        if (!queue.server) {
            queue.server = std::this_thread::get_id();
            serving_ = true;
        }
    }
    ~ServingScope()
    {
        if (serving_) {
            auto& queue = state();
            const std::scoped_lock lock(queue.mutex);
            queue.server.reset();
            queue.wake.notify_all();
        }
    }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

    bool serving() const noexcept { return serving_; }

private:
    bool serving_ = false;
};

// Counts a task as running while it lives, unless the process has begun to exit.
class RunningTask {
public:
    RunningTask()
    {
        auto& queue = state();
        const std::scoped_lock lock(queue.mutex);
        admitted_ = !queue.closedForExit;
        if (admitted_) {
            ++queue.running;
            ++queueDepth;
        }
    }
    ~RunningTask()
    {
        if (admitted_) {
            auto& queue = state();
            const std::scoped_lock lock(queue.mutex);
            --queue.running;
            --queueDepth;
            queue.wake.notify_all();
        }
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

    bool admitted() const noexcept { return admitted_; }

private:
    bool admitted_ = false;
};

void runTask(const Task& task)
{
    const RunningTask running;
    if (running.admitted()) {
        task();
    }
}

// A task as handed to the executor. Run in a forked child (the host's loop was copied with it, or
// the executor forked before running it), it does nothing: it belongs to the parent, which runs it.
Task markedAsQueueTask(Task task)
{
    return [task = std::move(task), queue = &state()] {
        if (&state() == queue) {
            runTask(task);
        }
    };
}

// The next task for run() or drain(), if one may run now.
std::optional<Task> takeServableTask(QueueState& queue)
{
    if (!queue.servable()) {
        return std::nullopt;
    }
    Task task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    return task;
}

// Hands the queued tasks to the executor, in order, until none is left; the calling thread has
// taken the turn to hand them over. No lock is held while the executor runs, and a task it runs
// at once may queue more: this loop hands those over after it.
void handOverQueuedTasks()
{
    const auto self = std::this_thread::get_id();
    // Should the executor throw, the turn is given up, and the next task queued takes it.
    struct Turn {
        std::thread::id self;
        bool held = true;
        ~Turn()
        {
            if (held) {
                auto& queue = state();
                const std::scoped_lock lock(queue.mutex);
                if (queue.handingOver == self) {
                    queue.handingOver.reset();
                }
            }
        }
    } turn{self};
    while (true) {
        Task task;
        std::shared_ptr<const Executor> executor;
        {
            auto& queue = state();
            const std::scoped_lock lock(queue.mutex);
            if (queue.handingOver != self || queue.tasks.empty() || !queue.executor || queue.closedForExit) {
                if (queue.handingOver == self) {
                    queue.handingOver.reset();
                }
                turn.held = false;
                return;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
            executor = queue.executor;
        }
        (*executor)(markedAsQueueTask(std::move(task)));
    }
}

// Takes the turn to hand tasks to the executor if tasks wait for it and no thread has the turn;
// the caller holds the queue's lock.
bool takeHandOverTurn(QueueState& queue)
{
    if (!queue.executor || queue.closedForExit || queue.tasks.empty() || queue.handingOver) {
        return false;
    }
    queue.handingOver = std::this_thread::get_id();
    return true;
}

// In a child forked without the library's fork hooks (late in its parent's exit) the queue is its
// parent's, closed for exit and locked perhaps by a thread the child does not have: the public
// functions answer at once there, as they would on a closed queue that nobody serves.
bool unusable() noexcept { return ProcessLifetime::forkedWithoutHooks(); }

} // namespace

void MainQueue::async(Task task)
{
    if (!task || unusable()) {
        return;
    }
    bool handOver = false;
    {
        auto& queue = state();
        const std::scoped_lock lock(queue.mutex);
        queue.tasks.push_back(std::move(task));
        queue.wake.notify_all();
        handOver = takeHandOverTurn(queue);
    }
    if (handOver) {
        handOverQueuedTasks();
    }
}

void MainQueue::run()
{
    if (isCurrent() || unusable()) {
        return;
    }
    const ServingScope serving(true);
    while (true) {
        std::optional<Task> task;
        {
            auto& queue = state();
            std::unique_lock lock(queue.mutex);
            queue.wake.wait(lock, [&queue] { return queue.stopRequested || queue.servable(); });
            if (queue.stopRequested) {
                queue.stopRequested = false;
                return;
            }
            task = takeServableTask(queue);
        }
        runTask(*task);
    }
}

void MainQueue::stop()
{
    if (unusable()) {
        return;
    }
    auto& queue = state();
    const std::scoped_lock lock(queue.mutex);
    queue.stopRequested = true;
    queue.wake.notify_all();
}

std::size_t MainQueue::drain()
{
    if (isCurrent() || unusable()) {
        return 0;
    }
    // Another thread serving the queue (run() on it) serves these tasks too.
    const ServingScope serving(false);
    if (!serving.serving()) {
        return 0;
    }
    std::size_t queued = 0;
    {
        auto& queue = state();
        const std::scoped_lock lock(queue.mutex);
        queued = queue.servable() ? queue.tasks.size() : 0;
    }
    std::size_t ran = 0;
    for (; ran < queued; ++ran) {
        std::optional<Task> task;
        {
            auto& queue = state();
            const std::scoped_lock lock(queue.mutex);
            task = takeServableTask(queue);
        }
        if (!task) {
            break;
        }
        runTask(*task);
    }
    return ran;
}

void MainQueue::setExecutor(Executor executor)
{
    if (unusable()) {
        return;
    }
    auto next = executor ? std::make_shared<const Executor>(std::move(executor)) : nullptr;
    bool handOver = false;
    {
        auto& queue = state();
        const std::scoped_lock lock(queue.mutex);
        // The previous executor goes once this lock is released: its destructor is host code.
        next.swap(queue.executor);
        queue.wake.notify_all();
        handOver = takeHandOverTurn(queue);
    }
    if (handOver) {
        handOverQueuedTasks();
    }
}

bool MainQueue::isCurrent() { return queueDepth > 0; }

} // namespace PellucorSDK::platform
