/*
 * Keeps the latest fixed-size samples in a circular array so that one thread can push while
 * another takes. Three counters under one lock describe the state: where the next write goes, how
 * many samples are pending, and how many entries hold data since the reset. Pushing never waits
 * for a reader; when all entries are pending, the oldest is lost.
 */
#include "boards/SampleRing.h"

#include <cstring>
#include <new>

namespace HwLink {

std::unique_ptr<SampleRing> SampleRing::Create(unsigned entrySize, unsigned capacity)
{
    if (entrySize == 0 || capacity == 0 || capacity > MAX_CAPACITY)
        return nullptr;
    // Left untouched until pushed into, so an idle ring costs address space only.
    std::unique_ptr<uint8_t[]> entries(new (std::nothrow) uint8_t[size_t(entrySize) * capacity]);
    // The product is formed in size_t, since entrySize has no upper limit here.
    std::unique_ptr<uint8_t[]> handOut(new (std::nothrow) uint8_t[size_t(entrySize) * HAND_OUT_PLACES]);
    if (!entries || !handOut)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it; a failed allocation gives
    // null here too.
    return std::unique_ptr<SampleRing>(
        new (std::nothrow) SampleRing(entrySize, capacity, std::move(entries), std::move(handOut)));
}

SampleRing::SampleRing(unsigned entrySize, unsigned capacity, std::unique_ptr<uint8_t[]> entries,
                       std::unique_ptr<uint8_t[]> handOut)
    : _entrySize(entrySize), _capacity(capacity), _entries(std::move(entries)),
      _handOut(std::move(handOut))
{
}

void SampleRing::Push(const void* sample)
{
    std::lock_guard<std::mutex> guard(_lock);
    // _write may rest at _capacity between pushes and wraps only here. With capacity 3, the fourth
    // push lands in entry 0 and leaves _write at 1 and _pending at 3, so the oldest is now entry
    // 1.
    if (_write == _capacity)
        _write = 0;
    std::memcpy(Entry(_write), sample, _entrySize);
    ++_write;
    if (_pending < _capacity)
        ++_pending;
    if (_filled < _capacity)
        ++_filled;
}

// The caller must hold _lock, and use the pointer only while holding it, because a later push may
// overwrite the entry.
const uint8_t* SampleRing::TakeLocked()
{
    if (_pending == 0)
        return nullptr;
    // Adding _capacity first keeps the unsigned subtraction from wrapping below zero: capacity 5,
    // _write 2 and _pending 3 give (2 + 5 - 3) % 5 = 4, so entries 4, 0 and 1 follow in order.
    const unsigned oldest = (_write + _capacity - _pending) % _capacity;
    --_pending;
    return Entry(oldest);
}

bool SampleRing::Take(void* out)
{
    std::lock_guard<std::mutex> guard(_lock);
    const uint8_t* entry = TakeLocked();
    if (!entry)
        return false;
    std::memcpy(out, entry, _entrySize);
    return true;
}

const uint8_t* SampleRing::TakeForPost(unsigned* remaining)
{
    std::lock_guard<std::mutex> guard(_lock);
    const uint8_t* entry = TakeLocked();
    // Written even when nothing was pending, so the caller then reads 0.
    if (remaining)
        *remaining = _pending;
    if (!entry)
        return nullptr;
    // The ring's own entry may be overwritten by the next push while the
    // poster still encodes it; the copy may not.
    uint8_t* place = _handOut.get() + size_t(_handOutNext) * _entrySize;
    _handOutNext = (_handOutNext + 1) % HAND_OUT_PLACES;
    std::memcpy(place, entry, _entrySize);
    return place;
}

bool SampleRing::Newest(void* out) const
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_filled == 0)
        return false;
    // The newest entry lies just before _write; _pending is left alone, so the sample can still be
    // taken.
    std::memcpy(out, Entry(_write == 0 ? _capacity - 1 : _write - 1), _entrySize);
    return true;
}

// After two pushes and one take, _pending goes from 1 back to 2, and a further call changes
// nothing.
void SampleRing::GiveBack()
{
    std::lock_guard<std::mutex> guard(_lock);
    // Never beyond what was written since the reset.
    if (_pending < _filled)
        ++_pending;
}

// Samples already handed out by TakeForPost stay intact, since their places are not touched.
void SampleRing::Reset()
{
    std::lock_guard<std::mutex> guard(_lock);
    _write = 0;
    _pending = 0;
    _filled = 0;
}

unsigned SampleRing::Pending() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _pending;
}

size_t SampleRing::MemoryBytes() const
{
    return size_t(_entrySize) * (size_t(_capacity) + HAND_OUT_PLACES) + sizeof(*this);
}

} // namespace HwLink
