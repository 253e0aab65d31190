// A plain, non-recursive thread mutex.
#pragma once

#include <memory>

namespace HwLink {

class SynchronizationLock {
public:
    SynchronizationLock();
    virtual ~SynchronizationLock();

    SynchronizationLock(const SynchronizationLock&) = delete;
    SynchronizationLock& operator=(const SynchronizationLock&) = delete;

    // Blocks until the lock is held. Taking it twice on one thread deadlocks.
    void GetLock();
    // True when the lock was taken; never waits.
    bool TryToGetLock();
    void ReleaseLock();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace HwLink
