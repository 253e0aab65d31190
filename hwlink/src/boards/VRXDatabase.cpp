/*
 * Collects the packets of a segmented database transfer into fixed slots and hands the entries on
 * through a user queue. ProcessMessage checks each packet and stores it in the slot given by its
 * first entry number; GetSegmentFinished then tells whether the current segment is whole. _index
 * counts entries and _basePacketIndex counts packets, and the caller advances both between
 * segments. SetEntrySize must come before SetDatabaseStatistics, which derives the packet total
 * from it. Transfer state is guarded by _lock and the queue by _queueLock.
 */
#include "boards/VRXDatabase.h"

#include "boards/VRXByteOrder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace HwLink {

namespace {

constexpr uint32_t EMPTY_MARK = 0xFFFFFFFFu;

// Takes the queue lock for one scope.
class QueueGuard {
public:
    explicit QueueGuard(SynchronizationLock& lock) : _lock(lock) { _lock.GetLock(); }
    ~QueueGuard() { _lock.ReleaseLock(); }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;

private:
    SynchronizationLock& _lock;
};

} // namespace

std::atomic<int> VRXDatabase::databaseTimeout{200};
std::atomic<unsigned> VRXDatabase::maxSegmentRequests{10};

VRXDatabase::VRXDatabase()
{
    InitializeTransfer();
}

VRXDatabase::~VRXDatabase()
{
    ClearUserQueue();
}

// Only the filled marks are reset, not the slot bytes, the entry size, the statistics or the user
// queue, so entries queued earlier survive a new transfer.
void VRXDatabase::InitializeTransfer()
{
    std::lock_guard<std::mutex> guard(_lock);
    std::fill(std::begin(_filled), std::end(_filled), false);
    _index = 0;
    _basePacketIndex = 0;
    _messageStatus = DATABASE_MESSAGE_NONE;
    _state = DATABASE_IDLE;
    _timer.ResetTimer();
}

void VRXDatabase::SetEntrySize(unsigned size)
{
    _entrySize = size;
    // 0 marks an unusable entry size; the other methods test for it before they divide.
    _entriesPerPacket = size >= 1 && size <= PACKET_DATA_SIZE ? PACKET_DATA_SIZE / size : 0;
}

void VRXDatabase::SetDatabaseStatistics(const DatabaseStatistics* statistics)
{
    if (!statistics)
        return;
    _statistics = *statistics;
    if (_entriesPerPacket == 0) {
        // Nothing can be stored without an entry size.
        _statistics.entriesAvailable = 0;
        _packetTotal = 0;
        return;
    }
    // Limits the transfer to what the slots can hold; 64 bits keep the product from overflowing.
    const uint64_t capacity = uint64_t(_entriesPerPacket) * PACKET_SLOTS;
    if (_statistics.entriesAvailable > capacity)
        _statistics.entriesAvailable = uint32_t(capacity);
    // Rounds up: 25 entries at 10 per packet give (25 + 9) / 10 = 3 packets.
    _packetTotal = (_statistics.entriesAvailable + _entriesPerPacket - 1) / _entriesPerPacket;
}

void VRXDatabase::SetStarted()
{
    std::lock_guard<std::mutex> guard(_lock);
    _state = DATABASE_STARTED;
}

void VRXDatabase::SetComplete()
{
    std::lock_guard<std::mutex> guard(_lock);
    _state = DATABASE_COMPLETE;
}

DatabaseState VRXDatabase::GetState() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _state;
}

DatabaseMessageStatus VRXDatabase::GetMessageStatus() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _messageStatus;
}

void VRXDatabase::ResetTimer()
{
    std::lock_guard<std::mutex> guard(_lock);
    _timer.ResetTimer();
}

bool VRXDatabase::GetTimerExpired() const
{
    std::lock_guard<std::mutex> guard(_lock);
    const int timeout = databaseTimeout.load();
    // An elapsed time equal to the timeout has not expired yet.
    return int64_t(_timer.GetElapsedTimeMs()) > int64_t(timeout);
}

DatabaseMessageStatus VRXDatabase::ProcessMessage(const void* packet, unsigned length)
{
    std::lock_guard<std::mutex> guard(_lock);
    // A packet outside a running transfer is dropped but reported as stored, and _messageStatus
    // keeps its value.
    if (_state == DATABASE_IDLE || _state == DATABASE_COMPLETE)
        return DATABASE_PACKET_STORED;
    _state = DATABASE_RECEIVING;
    if (length > PACKET_SIZE) {
        _messageStatus = DATABASE_PACKET_TOO_LONG;
        return DATABASE_PACKET_TOO_LONG;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(packet);
    // A packet must say where it belongs, and land on a packet boundary:
    // GetRawEntry finds entries by slot, so anything else would hand out
    // the wrong entries.
    if (!bytes || length < PACKET_HEADER_SIZE || _entriesPerPacket == 0 ||
        GetLE32(bytes) == EMPTY_MARK) {
        _messageStatus = DATABASE_PACKET_INVALID;
        return DATABASE_PACKET_INVALID;
    }
    const uint32_t first = GetLE32(bytes + 8);
    // With 10 entries per packet, first entry 20 belongs in slot 2, while 25 is refused.
    if (first % _entriesPerPacket != 0) {
        _messageStatus = DATABASE_PACKET_INVALID;
        return DATABASE_PACKET_INVALID;
    }
    const uint32_t slot = first / _entriesPerPacket;
    if (slot >= PACKET_SLOTS) {
        _messageStatus = DATABASE_PACKET_INVALID;
        return DATABASE_PACKET_INVALID;
    }
    // The count is believed only as far as the packet and a slot hold entries.
    const uint32_t carried = (length - PACKET_HEADER_SIZE) / _entrySize;
    const uint32_t count = std::min({GetLE32(bytes + 4), _entriesPerPacket, carried});
    // Entries are found as if every packet before the last were full: a
    // short one would hand out what its slot held before in place of the
    // entries it lacks. It is asked for again with its segment.
    if (count < _entriesPerPacket && slot + 1 < _packetTotal) {
        _messageStatus = DATABASE_PACKET_INVALID;
        return DATABASE_PACKET_INVALID;
    }
    // Allocated with the first accepted packet and kept for later ones. The memory starts
    // uninitialized, so _filled decides which slots may be read.
    if (!_slots)
        _slots.reset(new uint8_t[size_t(PACKET_SLOTS) * PACKET_SIZE]);
    uint8_t* target = Slot(slot);
    std::memcpy(target, bytes, length);
    // Replaces the count the packet claimed with the checked one, which GetSegmentFinished adds up
    // later. A repeated packet simply overwrites its slot.
    PutLE32(target + 4, count);
    _filled[slot] = true;
    _timer.ResetTimer();
    _messageStatus = DATABASE_PACKET_STORED;
    return DATABASE_PACKET_STORED;
}

// *packets is set but *entries is added to, so the caller must initialize it. A segment that
// starts at or past the packet total counts as finished with 0 packets.
bool VRXDatabase::GetSegmentFinished(int* packets, int* entries) const
{
    std::lock_guard<std::mutex> guard(_lock);
    const unsigned end = std::min(_basePacketIndex + SEGMENT_PACKETS, _packetTotal);
    const unsigned examined = end > _basePacketIndex ? end - _basePacketIndex : 0;
    if (packets)
        *packets = int(examined);
    uint64_t counted = 0;
    bool finished = true;
    for (unsigned k = _basePacketIndex; k < end; ++k) {
        if (!SlotFilled(k)) {
            finished = false;
            continue;
        }
        counted += GetLE32(Slot(k) + 4);
    }
    // A short last packet may claim more than the transfer has left.
    const uint64_t needed =
        _statistics.entriesAvailable > _index ? _statistics.entriesAvailable - _index : 0;
    // With 25 entries available and _index at 20, a last packet that claims 10 adds only 5.
    if (entries)
        *entries += int(std::min(counted, needed));
    return finished;
}

void VRXDatabase::IncrementIndex(unsigned n)
{
    _index += n;
}

void VRXDatabase::IncrementBasePacketIndex(unsigned n)
{
    _basePacketIndex += n;
}

unsigned VRXDatabase::GetRemainingEntries() const
{
    return _statistics.entriesAvailable > _index ? _statistics.entriesAvailable - _index : 0;
}

// Takes no lock, because QueueReceivedEntries calls it while holding _lock and a std::mutex cannot
// be locked twice by one thread. Entries become visible only once IncrementIndex has moved _index
// past them.
const uint8_t* VRXDatabase::GetRawEntry(unsigned i) const
{
    if (_index == 0 || i >= _index || _entriesPerPacket == 0)
        return nullptr;
    const unsigned slot = i / _entriesPerPacket;
    if (slot >= PACKET_SLOTS || !_filled[slot])
        return nullptr;
    // At 10 entries per packet, entry 23 is the one at position 3 of slot 2. The pointer leads
    // into the slot, so a later packet for that slot changes what it shows.
    return Slot(slot) + PACKET_HEADER_SIZE + size_t(i % _entriesPerPacket) * _entrySize;
}

// Copies under _lock first and takes the queue lock only after releasing it, so the two are not
// held together here. A missing slot ends the copying, which leaves the queued entries without
// gaps. _index is not changed, so a second call queues the same entries again.
unsigned VRXDatabase::QueueReceivedEntries()
{
    std::deque<std::unique_ptr<uint8_t[]>> copies;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (unsigned i = 0; i < _index; ++i) {
            const uint8_t* entry = GetRawEntry(i);
            if (!entry)
                break;
            std::unique_ptr<uint8_t[]> copy(new uint8_t[_entrySize]);
            std::memcpy(copy.get(), entry, _entrySize);
            copies.push_back(std::move(copy));
        }
    }
    const unsigned count = unsigned(copies.size());
    QueueGuard guard(_queueLock);
    for (auto& copy : copies)
        _userQueue.push_back(std::move(copy));
    return count;
}

// Takes ownership: entry must come from new uint8_t[] and hold at least _entrySize bytes, as
// RemoveFromUserQueue copies that many.
void VRXDatabase::AddToUserQueue(void* entry)
{
    if (!entry)
        return;
    QueueGuard guard(_queueLock);
    _userQueue.emplace_back(static_cast<uint8_t*>(entry));
}

unsigned VRXDatabase::GetUserQueueCount() const
{
    QueueGuard guard(_queueLock);
    return unsigned(_userQueue.size());
}

// buffer needs room for n entries of _entrySize bytes. The entry size must not change while
// entries are queued, since the current one is used for the copy.
unsigned VRXDatabase::RemoveFromUserQueue(unsigned n, void* buffer)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (!out)
        return 0; // entries are never dropped for want of a buffer
    QueueGuard guard(_queueLock);
    unsigned moved = 0;
    while (moved < n && !_userQueue.empty()) {
        std::memcpy(out + size_t(moved) * _entrySize, _userQueue.front().get(), _entrySize);
        _userQueue.pop_front();
        ++moved;
    }
    return moved;
}

void VRXDatabase::ClearUserQueue()
{
    QueueGuard guard(_queueLock);
    _userQueue.clear();
}

bool VRXDatabase::Save(char*)
{
    return false;
}

} // namespace HwLink
