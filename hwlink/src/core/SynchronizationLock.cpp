/*
 * Wraps an ACE thread mutex in a private Impl, so the header needs no ACE include.
 */
#include "core/SynchronizationLock.h"

#include <ace/Thread_Mutex.h>

namespace HwLink {

struct SynchronizationLock::Impl {
    ACE_Thread_Mutex mutex;
};

SynchronizationLock::SynchronizationLock() : _impl(new Impl) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
SynchronizationLock::~SynchronizationLock() = default;

void SynchronizationLock::GetLock()
{
    _impl->mutex.acquire();
}

bool SynchronizationLock::TryToGetLock()
{
    return _impl->mutex.tryacquire() == 0;
}

void SynchronizationLock::ReleaseLock()
{
    _impl->mutex.release();
}

} // namespace HwLink
