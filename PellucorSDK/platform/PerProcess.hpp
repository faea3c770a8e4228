#pragma once

#include <atomic>

#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

// The one T of this process, for state that any thread may reach, also while the process exits
// and in a forked child.
// - Made on first use without any thread waiting for another: a child forked in the middle of it
//   must not wait for a thread it does not have.
// - Never destroyed.
// - Replaced by a fresh T in a forked child, since the parent's may be locked, or in use, by
//   threads the child does not have. The parent's stays in the child, unused.
// A PerProcess is constant-initialised and trivially destroyed, so it may be a global.
template <class T>
class PerProcess {
public:
    constexpr PerProcess() noexcept = default;
    PerProcess(const PerProcess&) = delete;
    PerProcess& operator=(const PerProcess&) = delete;

    T& get()
    {
        if (Node* const node = current_.load(std::memory_order_acquire)) {
            return node->value;
        }
        auto* const fresh = new Node;
        Node* published = nullptr;
        if (!current_.compare_exchange_strong(published, fresh, std::memory_order_acq_rel)) {
            delete fresh;
            return published->value;
        }
        ProcessLifetime::atFork({}, {}, [this] { current_.store(new Node{{}, current_.load()}); });
        return fresh->value;
    }

private:
    struct Node {
        T value;
        Node* inherited = nullptr; // the parent's, kept reachable
    };

    std::atomic<Node*> current_{nullptr};
};

} // namespace PellucorSDK::platform
