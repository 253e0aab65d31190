/*
 * Write index and count together say which records are live; the oldest one's place is derived
 * from both. The constructor ties each record to its own slice of one pool, and Append copies into
 * that slice. Taking or giving back a sample moves only the count.
 */
#include "nx/VRXTimesliceDatabase.h"

#include <cstring>
#include <limits>
#include <new>

namespace HwLink {

VRXTimesliceDatabase::VRXTimesliceDatabase(unsigned capacity, unsigned channels) : _channels(channels)
{
    // A channel count from a document must not wrap the size round.
    const uint64_t bytes = uint64_t(capacity) * channels * 4u;
    // The first test keeps channels below 2^30, so the 64-bit product cannot wrap and
    // sampleBytes() fits its 32 bits.
    if (uint64_t(channels) * 4u > std::numeric_limits<uint32_t>::max() ||
        bytes > std::numeric_limits<size_t>::max() / 2)
        throw std::bad_alloc();
    _pool.resize(size_t(bytes));
    _records.resize(capacity);
    for (unsigned i = 0; i < capacity; ++i) {
        _records[i] = RTDatabase{};
        _records[i].length = sampleBytes();
        _records[i].values = _pool.data() + size_t(i) * sampleBytes();
    }
}

void VRXTimesliceDatabase::Append(const uint32_t header[4], const char* values)
{
    if (_records.empty())
        return;
    RTDatabase& record = _records[_write];
    record.tv_sec = int32_t(header[0]);
    record.tv_nsec = int32_t(header[1]);
    record.timeslice = int32_t(header[2]);
    record.flags = header[3];
    std::memcpy(record.values, values, sampleBytes());
    _write = (_write + 1) % capacity();
    if (_count < capacity())
        ++_count;
}

RTDatabase* VRXTimesliceDatabase::TakeOldest()
{
    if (_count == 0)
        return nullptr;
    // Capacity is added before the unsigned subtraction so it cannot wrap: with capacity 4, _write
    // 1 and _count 3, the oldest is at 2.
    RTDatabase* oldest = &_records[(_write + capacity() - _count) % capacity()];
    --_count;
    return oldest;
}

bool VRXTimesliceDatabase::GiveBack()
{
    if (full())
        return false;
    ++_count;
    return true;
}

void VRXTimesliceDatabase::Clear()
{
    _count = 0;
    _write = 0;
}

} // namespace HwLink
