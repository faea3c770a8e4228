#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

// Tag of the constructor that makes a forked child's T from the parent's T as it was at the fork.
struct ForkedChild {};

// The one T of this process, for state that any thread may reach, also while the process exits
// and in a forked child.
// - Made on first use without any thread waiting for another, inside a ForkGuard section: no fork
//   comes between making it and adding its fork hooks, so a child never has one without the other.
//   T's constructor must not take a lock that the fork hooks take.
// - Never destroyed.
// - Replaced by a fresh T in a forked child, since the parent's may be locked, or in use, by
//   threads the child does not have. The child never unlocks or touches the parent's T again; it
//   stays in the child, unused.
// What the child carries over is up to T:
// - with a constructor T(const T& parent, ForkedChild), the child's T is made from the parent's;
//   otherwise the child's T is made new;
// - T's `lockForFork()` and `unlockAfterFork()`, if it has them, run in the forking thread before
//   fork() and in the parent after it, so that what a child copies is consistent. A fork waits for
//   that lock, so no thread may hold it while it waits for anything else.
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
        const ForkGuard section;
        auto* const fresh = new Node(nullptr);
        Node* published = nullptr;
        if (!current_.compare_exchange_strong(published, fresh, std::memory_order_acq_rel)) {
            delete fresh;
            return published->value;
        }
        ProcessLifetime::atFork([this] { lockForFork(); }, [this] { unlockAfterFork(); }, [this] { renewInChild(); });
        return fresh->value;
    }

private:
    static constexpr bool carriedIntoChild = std::is_constructible_v<T, const T&, ForkedChild>;

    struct Node {
        template <class... Arguments>
        explicit Node(Node* parents, Arguments&&... arguments)
            : value(std::forward<Arguments>(arguments)...), inherited(parents)
        {
        }
        T value;
        Node* inherited; // the parent's, kept reachable
    };

    void lockForFork()
    {
        if constexpr (requires(T& value) { value.lockForFork(); }) {
            current_.load()->value.lockForFork();
        }
    }

    void unlockAfterFork()
    {
        if constexpr (requires(T& value) { value.unlockAfterFork(); }) {
            current_.load()->value.unlockAfterFork();
        }
    }

    void renewInChild()
    {
        Node* const parents = current_.load();
        if constexpr (carriedIntoChild) {
            current_.store(new Node(parents, std::as_const(parents->value), ForkedChild{}));
        } else {
            current_.store(new Node(parents));
        }
    }

    std::atomic<Node*> current_{nullptr};
};

} // namespace PellucorSDK::platform
