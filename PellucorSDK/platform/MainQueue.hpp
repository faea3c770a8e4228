#pragma once

#include <cstddef>
#include <functional>

#include "PellucorSDK/Export.h"

namespace PellucorSDK::platform {

// The process-wide serial queue on which the library delivers every reply and every later callback.
// A Linux process has no main queue of its own, so the host serves this one: either it calls run()
// on one thread (typically its main thread) until stop(), or it calls drain() from its own loop, or
// it hands the queue's tasks to its own event loop with setExecutor(). Tasks run one at a time, in
// the order they were queued. Every function is safe to call from any thread.
//
// Once the process has begun to exit, no further task runs, and exit() waits for the tasks that are
// running on other threads: replies are not handled while the process tears down what they need.
// In a forked child the queue starts empty and unserved (unless the forking thread was serving it),
// still handing its tasks to the parent's executor until the child sets one of its own. In a child
// forked once exit() had unloaded the library, every function returns at once and runs nothing.
class PELLUCOR_API MainQueue {
public:
    using Task = std::function<void()>;
    // Takes a task and arranges for it to run on the host's loop, later or at once. It is called
    // on a thread that queues tasks (the library's own, for replies), one task at a time and
    // in queue order, with no lock of the library held. It must not block waiting for the queue
    // itself.
    using Executor = std::function<void(Task)>;

    MainQueue() = delete;

    // Queues the task (or hands it to the executor) and returns at once. An empty task is ignored.
    static void async(Task task);

    // Serves the queue on the calling thread until stop() is called. A stop() requested while
    // nobody serves ends the next run() once it starts. Called from a task, returns at once.
    static void run();
    // Makes run() return after the task it is running, if any.
    static void stop();
    // Runs the tasks queued when it was called and returns how many ran; tasks they queue wait for
    // the next call. Called from a task, or while another thread serves the queue, returns 0 at
    // once.
    static std::size_t drain();

    // From now on every task goes to the executor, tasks already queued first. An empty executor
    // makes the queue keep its tasks again for run() and drain().
    static void setExecutor(Executor executor);

    // Whether the calling code runs as a task of this queue.
    static bool isCurrent();
};

} // namespace PellucorSDK::platform
