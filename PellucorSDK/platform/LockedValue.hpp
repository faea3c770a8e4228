#pragma once

#include <mutex>

#include "PellucorSDK/platform/PerProcess.hpp"

namespace PellucorSDK::platform {

// A value behind a small lock of its own, for PerProcess: a forked child gets a copy of the value
// as it was at the fork. The lock is only ever held to read or write the value.
template <class Value>
struct LockedValue {
    LockedValue() = default;
    LockedValue(const LockedValue& parent, ForkedChild) : value(parent.value) {}
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;

    void lockForFork() { mutex.lock(); }
    void unlockAfterFork() { mutex.unlock(); }

    std::mutex mutex;
    Value value{};
};

} // namespace PellucorSDK::platform
