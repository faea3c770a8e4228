#include "PellucorSDK/platform/MainQueue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace PellucorSDK::platform {

namespace {

struct QueueState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MainQueue::Task> tasks;
    MainQueue::Executor executor;
    bool stopRequested = false;
    // Held by the thread that serves the queue, so tasks never run two at a time.
    std::mutex serving;
    // Held while tasks are handed to the executor, so they reach it in queue order. Recursive
    // because an executor may run a task at once, and that task may queue another.
    std::recursive_mutex handoff;
};

// Never destroyed: worker threads may still queue replies while the process exits.
QueueState& state()
{
    static auto* const shared = new QueueState;
    return *shared;
}

thread_local bool runningOnQueue = false;

class OnQueueScope {
public:
    OnQueueScope() : previous_(runningOnQueue) { runningOnQueue = true; }
    ~OnQueueScope() { runningOnQueue = previous_; }
    OnQueueScope(const OnQueueScope&) = delete;
    OnQueueScope& operator=(const OnQueueScope&) = delete;

private:
    bool previous_;
};

void runTask(const MainQueue::Task& task)
{
    const OnQueueScope scope;
    task();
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
    const std::scoped_lock serving(queue.serving);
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
    const std::unique_lock serving(queue.serving, std::try_to_lock);
    if (!serving.owns_lock()) {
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

bool MainQueue::isCurrent() { return runningOnQueue; }

} // namespace PellucorSDK::platform
