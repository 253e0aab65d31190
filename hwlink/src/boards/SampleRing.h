// A board's ring of its latest data samples: a fixed array of capacity
// entries of the data-record size, a write index and a pending count. A
// full ring overwrites its oldest sample. The board thread pushes, the
// update-posting thread takes, so every operation takes the ring's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace HwLink {

class SampleRing {
public:
    static constexpr unsigned MAX_CAPACITY = 65535;
    // Places of samples handed out by TakeForPost: a handed-out sample stays
    // valid for this many further takes, whatever the board pushes meanwhile.
    static constexpr unsigned HAND_OUT_PLACES = 128;

    // Null when the entries cannot be allocated, the entry size is 0 or the
    // capacity is 0 or above MAX_CAPACITY.
    static std::unique_ptr<SampleRing> Create(unsigned entrySize, unsigned capacity = MAX_CAPACITY);

    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    void Push(const void* sample);
    // Copies the oldest pending sample into out; false when none is pending.
    bool Take(void* out);
    // As Take, into one of the ring's hand-out places; null when none is
    // pending. *remaining gets the samples still pending afterwards.
    const uint8_t* TakeForPost(unsigned* remaining);
    // Copies the newest sample; false when nothing was pushed since the reset.
    bool Newest(void* out) const;
    // The last taken sample is taken again (when the ring still holds it).
    void GiveBack();
    void Reset();

    unsigned Pending() const;
    unsigned Capacity() const { return _capacity; }
    unsigned EntrySize() const { return _entrySize; }
    // Bytes the ring holds for its entries and hand-out places.
    size_t MemoryBytes() const;

private:
    SampleRing(unsigned entrySize, unsigned capacity, std::unique_ptr<uint8_t[]> entries,
               std::unique_ptr<uint8_t[]> handOut);
    uint8_t* Entry(unsigned i) const { return _entries.get() + size_t(i) * _entrySize; }
    const uint8_t* TakeLocked();

    const unsigned _entrySize;
    const unsigned _capacity;
    std::unique_ptr<uint8_t[]> _entries;
    std::unique_ptr<uint8_t[]> _handOut;
    unsigned _handOutNext = 0;
    mutable std::mutex _lock;
    unsigned _write = 0;
    unsigned _pending = 0;
    unsigned _filled = 0; // entries written since the reset, at most the capacity
};

} // namespace HwLink
