#include "PellucorSDK/platform/MainQueue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

namespace {

struct QueueState {
    // Guards the members up to `handoff`.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MainQueue::Task> tasks;
    MainQueue::Executor executor;
    bool stopRequested = false;
    // The thread serving the queue in run() or drain(), so tasks never run two at a time.
    std::optional<std::thread::id> server;
    // Tasks running now (on the serving thread or the host's loop), and whether the process has
    // begun to exit, after which no task runs any more.
    int running = 0;
    bool closedForExit = false;
    // Held while tasks are handed to the executor, so they reach it in queue order. Recursive
    // because an executor may run a task at once, and that task may queue another.
    std::recursive_mutex handoff;
};

QueueState& state();

// How many queue tasks the calling thread is inside (an executor may run one within another).
thread_local int queueDepth = 0;

// At exit: no task runs any more, and exit waits for the tasks running on other threads, so that
// no reply is being handled while the process tears down what handling it uses.
void closeForExit()
{
    auto& queue = state();
    std::unique_lock lock(queue.mutex);
    queue.closedForExit = true;
    queue.wake.wait(lock, [&queue] { return queue.running <= queueDepth; });
}

// Around fork(): the queue is consistent for the child, which starts with an empty queue that
// nobody serves yet (the parent's tasks are the parent's to run), unless the forking thread
// itself was serving it.
void prepareFork()
{
    state().handoff.lock();
    state().mutex.lock();
}

void resumeAfterForkInParent()
{
    state().mutex.unlock();
    state().handoff.unlock();
}

void resumeAfterForkInChild()
{
    auto& queue = state();
    queue.tasks.clear();
    queue.stopRequested = false;
    queue.running = queueDepth;
    if (queue.server != std::this_thread::get_id()) {
        queue.server.reset();
    }
    queue.mutex.unlock();
    queue.handoff.unlock();
}

// Never destroyed: worker threads may still queue replies while the process exits.
QueueState& state()
{
    static auto* const shared = [] {
        ProcessLifetime::atFork(prepareFork, resumeAfterForkInParent, resumeAfterForkInChild);
        ProcessLifetime::atExit(closeForExit);
        return new QueueState;
    }();
    return *shared;
}

// Makes the calling thread the queue's server while it lives, if no other thread serves it.
class ServingScope {
public:
    // Waits for another server to finish when `wait` is set; otherwise gives up at once.
    ServingScope(QueueState& queue, bool wait) : queue_(queue)
    {
        std::unique_lock lock(queue_.mutex);
        if (wait) {
            queue_.wake.wait(lock, [this] { return !queue_.server; });
        }
        if (!queue_.server) {
            queue_.server = std::this_thread::get_id();
            serving_ = true;
        }
    }
    ~ServingScope()
    {
        if (serving_) {
            const std::scoped_lock lock(queue_.mutex);
            queue_.server.reset();
            queue_.wake.notify_all();
        }
    }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

    bool serving() const noexcept { return serving_; }

private:
    QueueState& queue_;
    bool serving_ = false;
};

// Counts a task as running while it lives, unless the process has begun to exit.
class RunningTask {
public:
    explicit RunningTask(QueueState& queue) : queue_(queue)
    {
        const std::scoped_lock lock(queue_.mutex);
        admitted_ = !queue_.closedForExit;
        if (admitted_) {
            ++queue_.running;
            ++queueDepth;
        }
    }
    ~RunningTask()
    {
        if (admitted_) {
            const std::scoped_lock lock(queue_.mutex);
            --queue_.running;
            --queueDepth;
            queue_.wake.notify_all();
        }
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

    bool admitted() const noexcept { return admitted_; }

private:
    QueueState& queue_;
    bool admitted_ = false;
};

void runTask(const MainQueue::Task& task)
{
    const RunningTask running(state());
    if (running.admitted()) {
        task();
    }
}

MainQueue::Task markedAsQueueTask(MainQueue::Task task)
{
    return [task = std::move(task)] { runTask(task); };
}

} // namespace

void MainQueue::async(Task task)
{
    if (!task) {
        return;
    }
    auto& queue = state();
    {
        const std::scoped_lock lock(queue.mutex);
        if (!queue.executor) {
            queue.tasks.push_back(std::move(task));
            queue.wake.notify_all();
            return;
        }
    }
    const std::scoped_lock handoff(queue.handoff);
    Executor executor;
    {
        const std::scoped_lock lock(queue.mutex);
        if (!queue.executor) {
            queue.tasks.push_back(std::move(task));
            queue.wake.notify_all();
            return;
        }
        executor = queue.executor;
    }
    executor(markedAsQueueTask(std::move(task)));
}

void MainQueue::run()
{
    if (isCurrent()) {
        return;
    }
    auto& queue = state();
    const ServingScope serving(queue, true);
    while (true) {
        Task task;
        {
            std::unique_lock lock(queue.mutex);
            queue.wake.wait(lock, [&queue] { return queue.stopRequested || !queue.tasks.empty(); });
            if (queue.stopRequested) {
                queue.stopRequested = false;
                return;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        runTask(task);
    }
}

void MainQueue::stop()
{
    auto& queue = state();
    const std::scoped_lock lock(queue.mutex);
    queue.stopRequested = true;
    queue.wake.notify_all();
}

std::size_t MainQueue::drain()
{
    if (isCurrent()) {
        return 0;
    }
    auto& queue = state();
    // Another thread serving the queue (run() on it) serves these tasks too.
    const ServingScope serving(queue, false);
    if (!serving.serving()) {
        return 0;
    }
    std::size_t queued = 0;
    {
        const std::scoped_lock lock(queue.mutex);
        queued = queue.tasks.size();
    }
    std::size_t ran = 0;
    for (; ran < queued; ++ran) {
        Task task;
        {
            const std::scoped_lock lock(queue.mutex);
            if (queue.tasks.empty()) {
                break;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        runTask(task);
    }
    return ran;
}

void MainQueue::setExecutor(Executor executor)
{
    auto& queue = state();
    const std::scoped_lock handoff(queue.handoff);
    std::deque<Task> waiting;
    {
        const std::scoped_lock lock(queue.mutex);
        queue.executor = executor;
        if (executor) {
            waiting.swap(queue.tasks);
        }
    }
    for (auto& task : waiting) {
        executor(markedAsQueueTask(std::move(task)));
    }
}

bool MainQueue::isCurrent() { return queueDepth > 0; }

} // namespace PellucorSDK::platform
