// The buffered-data store every board embeds: the database packets a
// buffering board sends back are collected in 1000 packet slots until a
// transfer is whole, then copied entry by entry into a user queue from which
// the page's collection takes them. The entry layout is the model's; the
// store knows only the entry size.
//
// Packets are stored on the loop controller's thread while the board thread
// examines the slots: both go through one lock, so a slot counts as filled
// only once its packet is completely stored. The user queue has a lock of
// its own.
//
// The packet slots (1.3 MB) are allocated with the first packet a board
// stores, and whether a slot is filled is kept apart from them: a board
// that never buffers costs next to nothing.
#pragma once

#include "core/SynchronizationLock.h"
#include "core/VRXTimer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace HwLink {

enum DatabaseMessageStatus : int32_t {
    DATABASE_MESSAGE_NONE = 0,
    DATABASE_PACKET_STORED = 1,
    DATABASE_PACKET_TOO_LONG = 2,
    // Header incomplete, first-entry index not on a packet boundary, an
    // all-ones first word, no entry size set, or fewer entries than a packet
    // takes in a packet that is not the transfer's last: not stored.
    DATABASE_PACKET_INVALID = 3
};

enum DatabaseState : int32_t {
    DATABASE_IDLE = 0,
    DATABASE_STARTED = 1,
    DATABASE_RECEIVING = 2,
    DATABASE_COMPLETE = 3
};

#pragma pack(push, 1)
// Reply to GetDatabaseStatistics.
struct DatabaseStatistics {
    uint32_t entriesAvailable = 0;
    uint32_t reserved = 0; // stored, not interpreted
};
#pragma pack(pop)
static_assert(sizeof(DatabaseStatistics) == 8, "8-byte statistics reply");

class VRXDatabase {
public:
    static constexpr unsigned PACKET_SLOTS = 1000;
    static constexpr unsigned PACKET_SIZE = 1336;
    static constexpr unsigned PACKET_HEADER_SIZE = 16;
    static constexpr unsigned PACKET_DATA_SIZE = PACKET_SIZE - PACKET_HEADER_SIZE;
    // Packets asked for by one GetDatabase.
    static constexpr unsigned SEGMENT_PACKETS = 500;

    VRXDatabase();
    virtual ~VRXDatabase();

    VRXDatabase(const VRXDatabase&) = delete;
    VRXDatabase& operator=(const VRXDatabase&) = delete;

    // Stores one packet of a started transfer (see DatabaseMessageStatus).
    // Ignored, answering DATABASE_PACKET_STORED, while idle or complete.
    virtual DatabaseMessageStatus ProcessMessage(const void* packet, unsigned length);

    // All slots empty, index and base packet 0, state idle, timer restarted.
    // Entry size, statistics and packet total stay.
    void InitializeTransfer();

    // Between 1 and 1320 bytes; any other size gives no entries per packet.
    void SetEntrySize(unsigned size);
    unsigned GetEntrySize() const { return _entrySize; }
    unsigned GetEntriesPerPacket() const { return _entriesPerPacket; }

    // Takes both words, capping the entries at what the slots hold.
    void SetDatabaseStatistics(const DatabaseStatistics* statistics);
    const DatabaseStatistics* GetDatabaseStatistics() const { return &_statistics; }
    unsigned GetPacketTotal() const { return _packetTotal; }

    void SetStarted();
    void SetComplete();
    DatabaseState GetState() const;
    DatabaseMessageStatus GetMessageStatus() const;

    void ResetTimer();
    // True when more than databaseTimeout ms passed since the last packet or
    // restart.
    bool GetTimerExpired() const;

    // Whether every slot of the current segment (from the base packet, up to
    // 500 slots or the packet total) is filled; *packets gets the slots
    // examined and *entries the entries they hold, never more than the
    // transfer still needs.
    bool GetSegmentFinished(int* packets, int* entries) const;

    void IncrementIndex(unsigned n);
    void IncrementBasePacketIndex(unsigned n);
    unsigned GetBasePacketIndex() const { return _basePacketIndex; }
    unsigned GetIndex() const { return _index; }
    unsigned GetNumEntries() const { return _index; }
    bool EntriesNeeded() const { return _index < _statistics.entriesAvailable; }
    unsigned GetRemainingEntries() const;

    // Entry i of the entries taken over so far; null when i is not below the
    // index.
    const uint8_t* GetRawEntry(unsigned i) const;
    // Copies entries 0 to index - 1 into the user queue; how many.
    unsigned QueueReceivedEntries();

    // The queue takes over an array block of entry-size bytes (new[]).
    void AddToUserQueue(void* entry);
    unsigned GetUserQueueCount() const;
    // Moves up to n entries, oldest first, into consecutive entry-size
    // places of buffer; how many it moved.
    unsigned RemoveFromUserQueue(unsigned n, void* buffer);
    void ClearUserQueue();

    // Not supported.
    bool Save(char* path);

    // Time without a packet after which a segment is asked for again (ms),
    // and how often one segment is asked for before the transfer is given
    // up; both for every board.
    static void SetDatabaseTimeout(int milliseconds) { databaseTimeout.store(milliseconds); }
    static int GetDatabaseTimeout() { return databaseTimeout.load(); }
    static void SetMaxSegmentRequests(unsigned requests) { maxSegmentRequests.store(requests); }
    static unsigned GetMaxSegmentRequests() { return maxSegmentRequests.load(); }

private:
    uint8_t* Slot(unsigned k) const { return _slots.get() + size_t(k) * PACKET_SIZE; }
    bool SlotFilled(unsigned k) const { return _filled[k]; }

    static std::atomic<int> databaseTimeout;
    static std::atomic<unsigned> maxSegmentRequests;

    std::unique_ptr<uint8_t[]> _slots; // none until a packet is stored
    bool _filled[PACKET_SLOTS] = {};
    mutable std::mutex _lock; // slots, filled marks, state, timer, message status
    unsigned _index = 0;
    unsigned _basePacketIndex = 0;
    VRXTimer _timer;
    DatabaseMessageStatus _messageStatus = DATABASE_MESSAGE_NONE;
    DatabaseState _state = DATABASE_IDLE;
    unsigned _entrySize = 0;
    unsigned _entriesPerPacket = 0;
    DatabaseStatistics _statistics;
    unsigned _packetTotal = 0;

    mutable SynchronizationLock _queueLock;
    std::deque<std::unique_ptr<uint8_t[]>> _userQueue;
};

} // namespace HwLink
