/*
 * Checks the store that collects a board's database from packets, through one transfer and into
 * the user queue. A transfer needs the entry size, then the statistics, then SetStarted; after
 * that ProcessMessage files each packet in a slot found from its first entry index.
 * GetSegmentFinished tells whether the current run of packets is whole, and the caller then moves
 * the entry and packet indexes on by what it reported. Other tests cover the timer, storing and
 * checking from two threads, and the memory used by boards that never receive a packet.
 */
#include "boards/VRXDatabase.h"
#include "tests/support/BoardTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace HwLink;

namespace {

// A database packet: the filled mark, the entry count, the first entry
// index, a spare word, then count entries whose first byte is their index.
std::vector<uint8_t> Packet(uint32_t first, uint32_t count, unsigned entrySize,
                            uint32_t claimed = ~0u, uint32_t mark = 1)
{
    // The first 16 bytes are the four header words. The default ~0u for claimed makes the header
    // state the true count; another value lets header and contents disagree. An entry's index is
    // cut to eight bits, so entry 300 would carry 44.
    std::vector<uint8_t> p(16 + size_t(count) * entrySize, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(p.data() + at, &v, 4); };
    put(0, mark);
    put(4, claimed == ~0u ? count : claimed);
    put(8, first);
    for (uint32_t i = 0; i < count; ++i)
        p[16 + size_t(i) * entrySize] = uint8_t(first + i);
    return p;
}

// The entry size must be set before this, because the statistics are capped by it. SetStarted
// comes last, since packets are ignored until then.
void Start(VRXDatabase& db, uint32_t entries)
{
    DatabaseStatistics stats;
    stats.entriesAvailable = entries;
    db.SetDatabaseStatistics(&stats);
    db.SetStarted();
}

} // namespace

// A packet has room for 1320 bytes of entries, and there are 1000 slots. For 156-byte entries,
// 1320 / 156 gives 8 per packet and 8 x 1000 = 8000 in all, so 10000 is cut to 8000. For 20-byte
// entries 66 fit, and 40000 / 66 rounds up to 607 packets.
TEST(Database, StatisticsAreCappedAtWhatTheSlotsHold)
{
    struct Case {
        unsigned entrySize;
        uint32_t available;
        unsigned perPacket;
        uint32_t kept;
        unsigned packets;
    } cases[] = {
        {156, 10000, 8, 8000, 1000},
        {156, 8004, 8, 8000, 1000},
        {32, 100, 41, 100, 3},
        {20, 40000, 66, 40000, 607},
        {1320, 5, 1, 5, 5},
        // No usable entry size: nothing can be transferred.
        {0, 100, 0, 0, 0},
        {1321, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entrySize);
        VRXDatabase db;
        db.SetEntrySize(c.entrySize);
        EXPECT_EQ(db.GetEntriesPerPacket(), c.perPacket);
        DatabaseStatistics stats;
        stats.entriesAvailable = c.available;
        stats.reserved = 77;
        db.SetDatabaseStatistics(&stats);
        EXPECT_EQ(db.GetDatabaseStatistics()->entriesAvailable, c.kept);
        EXPECT_EQ(db.GetDatabaseStatistics()->reserved, 77u);
        EXPECT_EQ(db.GetPacketTotal(), c.packets);
    }
}

// A packet that comes before SetStarted is answered with DATABASE_PACKET_STORED but leaves no
// trace: the state stays idle, and the transfer started afterwards finds its slot empty.
TEST(Database, PacketsOutsideATransferAreIgnored)
{
    VRXDatabase db;
    db.SetEntrySize(32);
    const auto p = Packet(0, 41, 32);
    EXPECT_EQ(db.ProcessMessage(p.data(), unsigned(p.size())), DATABASE_PACKET_STORED);
    EXPECT_EQ(db.GetState(), DATABASE_IDLE);
    Start(db, 41);
    int packets = 0, entries = 0;
    EXPECT_FALSE(db.GetSegmentFinished(&packets, &entries));
    EXPECT_EQ(db.GetRawEntry(0), nullptr);
}

// Packets that do not say plainly where their entries belong are not
// stored: a slot is found from the first index, and every entry from its
// slot, so every packet but the last must be full.
TEST(Database, MalformedPacketsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        DatabaseMessageStatus status;
    };
    // A full packet of 32-byte entries is 16 + 41 x 32 = 1328 bytes; 1337 is one more than a slot
    // holds.
    std::vector<uint8_t> tooLong = Packet(0, 41, 32);
    tooLong.resize(1337);
    // With 41 entries per packet, a first index must be a multiple of 41: 90 is 2 x 41 + 8 and is
    // refused, and 41000 / 41 gives slot 1000, one past the last. A transfer of 100 entries has
    // three packets, so those starting at 0 and 41 must be full.
    const Case cases[] = {
        {"first index between packet boundaries", Packet(90, 41, 32), DATABASE_PACKET_INVALID},
        {"header cut short", std::vector<uint8_t>(15, 0), DATABASE_PACKET_INVALID},
        {"all-ones first word", Packet(0, 41, 32, ~0u, 0xFFFFFFFFu), DATABASE_PACKET_INVALID},
        {"slot 1000", Packet(41000, 41, 32), DATABASE_PACKET_INVALID},
        {"longer than a slot", tooLong, DATABASE_PACKET_TOO_LONG},
        // Entries are found as if every packet before the last were full.
        {"short before the last", Packet(0, 40, 32), DATABASE_PACKET_INVALID},
        {"claiming fewer than it holds before the last", Packet(41, 41, 32, 40), DATABASE_PACKET_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRXDatabase db;
        db.SetEntrySize(32);
        Start(db, 100);
        EXPECT_EQ(db.ProcessMessage(c.packet.data(), unsigned(c.packet.size())), c.status);
        EXPECT_EQ(db.GetMessageStatus(), c.status);
        // A refused packet does not end the transfer.
        EXPECT_EQ(db.GetState(), DATABASE_RECEIVING);
        int packets = 0, entries = 0;
        EXPECT_FALSE(db.GetSegmentFinished(&packets, &entries));
    }
}

TEST(Database, APacketGoesToTheSlotOfItsFirstEntry)
{
    VRXDatabase db;
    db.SetEntrySize(32);
    Start(db, 100);
    // First index 82 belongs to slot 82 / 41 = 2, and 100 - 82 leaves 18 entries for it. It is
    // kept although it comes first, but the segment is unfinished while slots 0 and 1 are empty.
    const auto p2 = Packet(82, 18, 32);
    EXPECT_EQ(db.ProcessMessage(p2.data(), unsigned(p2.size())), DATABASE_PACKET_STORED);
    int packets = 0, entries = 0;
    EXPECT_FALSE(db.GetSegmentFinished(&packets, &entries));
    EXPECT_EQ(packets, 3);
    EXPECT_EQ(entries, 18);
    for (uint32_t first : {0u, 41u}) {
        const auto p = Packet(first, 41, 32);
        db.ProcessMessage(p.data(), unsigned(p.size()));
    }
    entries = 0;
    ASSERT_TRUE(db.GetSegmentFinished(&packets, &entries));
    EXPECT_EQ(entries, 100);
    db.IncrementIndex(unsigned(entries));
    db.IncrementBasePacketIndex(unsigned(packets));
    EXPECT_FALSE(db.EntriesNeeded());
    // Entries 40 and 41 lie on either side of the border between the first two slots.
    for (unsigned i : {0u, 40u, 41u, 90u, 99u}) {
        ASSERT_NE(db.GetRawEntry(i), nullptr) << i;
        EXPECT_EQ(db.GetRawEntry(i)[0], uint8_t(i));
    }
    EXPECT_EQ(db.GetRawEntry(100), nullptr);
}

// The entry count of a packet is believed only as far as the packet holds
// entries and the transfer needs them.
TEST(Database, EntryCountsAreClampedToWhatIsThere)
{
    // The smallest of three numbers wins: the count claimed, the entries the packet really holds,
    // and those the transfer needs. A claim of 500 gives 41, ten entries claimed as 41 give 10,
    // and a full packet for a transfer of 30 gives 30.
    struct Case {
        const char* what;
        uint32_t available;
        std::vector<uint8_t> packet;
        int counted;
    } cases[] = {
        {"count above the entries per packet", 100, Packet(0, 41, 32, 500), 41},
        {"last packet carrying fewer than it claims", 41, Packet(0, 10, 32, 41), 10},
        {"last packet claiming a full one", 30, Packet(0, 41, 32), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRXDatabase db;
        db.SetEntrySize(32);
        Start(db, c.available);
        db.ProcessMessage(c.packet.data(), unsigned(c.packet.size()));
        int packets = 0, entries = 0;
        db.GetSegmentFinished(&packets, &entries);
        EXPECT_EQ(entries, c.counted);
    }
}

TEST(Database, SegmentsSpanAtMost500Packets)
{
    VRXDatabase db;
    db.SetEntrySize(1320); // one entry per packet
    Start(db, 700);
    for (uint32_t k = 0; k < 500; ++k) {
        const auto p = Packet(k, 1, 1320);
        ASSERT_EQ(db.ProcessMessage(p.data(), unsigned(p.size())), DATABASE_PACKET_STORED);
    }
    int packets = 0, entries = 0;
    ASSERT_TRUE(db.GetSegmentFinished(&packets, &entries));
    EXPECT_EQ(packets, 500);
    EXPECT_EQ(entries, 500);
    // Both indexes move together, so the next check starts at packet 500 and covers the last 200.
    db.IncrementIndex(500);
    db.IncrementBasePacketIndex(500);
    EXPECT_EQ(db.GetRemainingEntries(), 200u);
    packets = entries = 0;
    EXPECT_FALSE(db.GetSegmentFinished(&packets, &entries));
    EXPECT_EQ(packets, 200);
}

TEST(Database, TimerFollowsThePackets)
{
    // The timeout is static and so shared by all databases, which is why the old value is put back
    // at the end. The checks use EXPECT, which carries on after a failure, so the restore is still
    // reached.
    const int saved = VRXDatabase::GetDatabaseTimeout();
    VRXDatabase::SetDatabaseTimeout(20);
    VRXDatabase db;
    db.SetEntrySize(32);
    Start(db, 100);
    db.ResetTimer();
    EXPECT_FALSE(db.GetTimerExpired());
    // The wait ends once the timer runs out; the five seconds keep a failing test from hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!db.GetTimerExpired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(db.GetTimerExpired());
    // A stored packet restarts the timer, so it measures the time since the last packet.
    const auto p = Packet(0, 41, 32);
    db.ProcessMessage(p.data(), unsigned(p.size()));
    EXPECT_FALSE(db.GetTimerExpired());
    VRXDatabase::SetDatabaseTimeout(saved);
}

TEST(Database, InitializeTransferEmptiesTheSlotsButKeepsTheSettings)
{
    VRXDatabase db;
    db.SetEntrySize(32);
    Start(db, 41);
    const auto p = Packet(0, 41, 32);
    db.ProcessMessage(p.data(), unsigned(p.size()));
    db.InitializeTransfer();
    EXPECT_EQ(db.GetState(), DATABASE_IDLE);
    EXPECT_EQ(db.GetMessageStatus(), DATABASE_MESSAGE_NONE);
    EXPECT_EQ(db.GetIndex(), 0u);
    EXPECT_EQ(db.GetEntrySize(), 32u);
    EXPECT_EQ(db.GetPacketTotal(), 1u);
    // The kept statistics still call for one packet, and the one stored earlier no longer counts.
    db.SetStarted();
    int packets = 0, entries = 0;
    EXPECT_FALSE(db.GetSegmentFinished(&packets, &entries));
}

TEST(Database, UserQueueHandsOutOldestFirst)
{
    VRXDatabase db;
    db.SetEntrySize(4);
    for (uint8_t i = 1; i <= 3; ++i) {
        // The queue takes over the array, so the test does not delete it.
        uint8_t* entry = new uint8_t[4]{i, i, i, i};
        db.AddToUserQueue(entry);
    }
    EXPECT_EQ(db.GetUserQueueCount(), 3u);
    uint8_t buffer[5 * 4] = {};
    EXPECT_EQ(db.RemoveFromUserQueue(5, nullptr), 0u); // nothing dropped without a buffer
    // Asking for five gives the three there are, and the buffer behind them stays untouched.
    EXPECT_EQ(db.RemoveFromUserQueue(5, buffer), 3u);
    EXPECT_EQ(db.GetUserQueueCount(), 0u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[4], 2);
    EXPECT_EQ(buffer[8], 3);
    EXPECT_EQ(buffer[12], 0);
    db.AddToUserQueue(new uint8_t[4]());
    db.ClearUserQueue();
    EXPECT_EQ(db.GetUserQueueCount(), 0u);
    EXPECT_FALSE(db.Save(nullptr));
}

TEST(Database, ReceivedEntriesAreCopiedIntoTheUserQueue)
{
    VRXDatabase db;
    db.SetEntrySize(32);
    Start(db, 50);
    for (uint32_t first : {0u, 41u}) {
        const auto p = Packet(first, first ? 9 : 41, 32);
        db.ProcessMessage(p.data(), unsigned(p.size()));
    }
    int packets = 0, entries = 0;
    ASSERT_TRUE(db.GetSegmentFinished(&packets, &entries));
    db.IncrementIndex(unsigned(entries));
    db.SetComplete();
    EXPECT_EQ(db.QueueReceivedEntries(), 50u);
    std::vector<uint8_t> out(50 * 32);
    ASSERT_EQ(db.RemoveFromUserQueue(50, out.data()), 50u);
    for (unsigned i = 0; i < 50; ++i)
        EXPECT_EQ(out[i * 32], uint8_t(i));
}

// The controller's thread stores while the board thread checks: a finished
// segment always holds whole packets.
TEST(Database, SegmentCheckSeesOnlyWholePackets)
{
    VRXDatabase db;
    db.SetEntrySize(32);
    // 300 packets stay under the 500-packet limit of a segment, so one successful check covers the
    // whole transfer.
    Start(db, 41 * 300);
    std::atomic<bool> go{true};
    std::thread writer([&] {
        for (uint32_t k = 0; k < 300; ++k) {
            auto p = Packet(k * 41, 41, 32);
            for (size_t i = 16; i < p.size(); ++i)
                p[i] = 0xA5;
            db.ProcessMessage(p.data(), unsigned(p.size()));
        }
        go = false;
    });
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        int packets = 0, entries = 0;
        finished = db.GetSegmentFinished(&packets, &entries);
    }
    // The join must come before the ASSERT: returning early with a joinable thread would end the
    // program through std::terminate.
    writer.join();
    ASSERT_TRUE(finished);
    db.IncrementIndex(41 * 300);
    // As 97 is 2 x 41 + 15, the samples fall on changing positions within a packet.
    for (unsigned i = 0; i < 41 * 300; i += 97)
        EXPECT_EQ(db.GetRawEntry(i)[31], 0xA5) << i;
}

namespace {

// Takes the second number in Linux's statm, the resident pages, and turns it into bytes.
long ResidentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

// A store that never took a packet costs its board next to nothing: a full
// controller of 160 boards that never buffer keeps less than a tenth of what
// their packet slots would take.
TEST(Database, BoardsThatNeverBufferKeepNoStore)
{
    constexpr unsigned kBoards = 160;
    const long before = ResidentBytes();
    std::vector<std::unique_ptr<BoardTest::TestBoard>> boards;
    for (unsigned i = 0; i < kBoards; ++i)
        boards.emplace_back(new BoardTest::TestBoard("b", X84_BOARD, uint8_t(i % 16), nullptr));
    // With 1000 slots of 1336 bytes, 160 boards would need about 214 MB, so the limit is about 21
    // MB. The vector keeps the boards alive while memory is measured.
    const long slots = long(VRXDatabase::PACKET_SLOTS) * VRXDatabase::PACKET_SIZE;
    EXPECT_LT(ResidentBytes() - before, kBoards * slots / 10);

    // A store that is used holds what it took.
    VRXDatabase& store = boards[0]->Database();
    store.SetEntrySize(32);
    Start(store, 41);
    const auto p = Packet(0, 41, 32);
    EXPECT_EQ(store.ProcessMessage(p.data(), unsigned(p.size())), DATABASE_PACKET_STORED);
    int packets = 0, entries = 0;
    ASSERT_TRUE(store.GetSegmentFinished(&packets, &entries));
    store.IncrementIndex(unsigned(entries));
    // Entry 40 is the last of the 41 in the packet.
    EXPECT_EQ(store.GetRawEntry(40)[0], 40);
}
