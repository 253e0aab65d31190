// A page's copy of one device record between the thread that delivers it
// and the GUI refresh that shows it. The writer copies the record in under
// the write lock and raises the new flag after unlocking; the refresh
// lowers the flag before it takes the read lock, so a record that arrives
// while the refresh copies is shown at the next refresh, never lost.
// No lock is held across two mailboxes or across a device call.
#pragma once

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include <atomic>
#include <type_traits>

// Qt's lock lives in a library the thread sanitizer does not see into; a
// sanitizer build is told where the lock orders the copies.
#if defined(__SANITIZE_THREAD__)
#define TB_MAILBOX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TB_MAILBOX_TSAN 1
#endif
#endif
#ifdef TB_MAILBOX_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Tracebench {

template <class T>
class Mailbox {
    static_assert(std::is_trivially_copyable<T>::value, "device records are copied as they are");

public:
    Mailbox() : _record() {}
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // A record from the device (any thread): stored, then flagged new.
    void Post(const T& record)
    {
        Keep(record);
        _new.store(true, std::memory_order_release);
    }
    // A record the page rebuilt from its controls before sending it: kept
    // so that the next edit compares against it, but not flagged, so the
    // refresh does not write it back over the controls.
    void Keep(const T& record)
    {
        QWriteLocker hold(&_lock);
        Locked();
        _record = record;
        Unlocking();
    }
    // The current copy, whatever the flag.
    T Read() const
    {
        QReadLocker hold(&_lock);
        Locked();
        const T copy = _record;
        Unlocking();
        return copy;
    }
    // For the refresh: when a record came since the last take, lowers the
    // flag, copies the record into out and answers true.
    bool Take(T* out)
    {
        if (!_new.exchange(false, std::memory_order_acquire))
            return false;
        *out = Read();
        return true;
    }
    bool IsNew() const { return _new.load(std::memory_order_acquire); }

private:
#ifdef TB_MAILBOX_TSAN
    void Locked() const { __tsan_acquire(&_lock); }
    void Unlocking() const { __tsan_release(&_lock); }
#else
    void Locked() const {}
    void Unlocking() const {}
#endif

    mutable QReadWriteLock _lock;
    T _record;
    std::atomic<bool> _new{false};
};

} // namespace Tracebench
