// Figures of a board's buffered operation and of its thread, each next to a
// reference measured in the same run:
//  1. a buffered transfer of 1000 packets (41,000 entries of 32 bytes) from
//     the statistics reply to a full user queue, through a running
//     controller, the fake controller on loopback and the board thread,
//     with 0 % and 1 % packet loss; reference: the same packets stored and
//     queued by one thread with nothing in between;
//  2. sample ring push and take rates and memory for 16 boards with full
//     rings of 156-byte samples; reference: copying into and out of a plain
//     array of the same size, and the bytes of the samples themselves;
//  3. processor time of 16 started, idle boards (nothing to do; recovery
//     on; read-back on); reference: 16 threads polling every millisecond,
//     as a board thread with nothing to do would if it polled;
//  4. resident memory of 160 unstarted boards (a full controller);
//     reference: one store after a whole transfer went through it
//     (measured before the others, which free memory it could reuse unseen).
#include "boards/SampleRing.h"
#include "boards/VRXDatabase.h"
#include "tests/support/ModelTestBoard.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ModelTest;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Resident memory in bytes.
size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

constexpr unsigned kEntries = 41000;
constexpr unsigned kEntrySize = sizeof(Data);

// --- 1. buffered transfer -------------------------------------------------------

// Starts a transfer of kEntries into db and stores all its packets, the
// entries written when asked (else left as they come).
void StoreTransfer(VRXDatabase& db, bool writeEntries)
{
    DatabaseStatistics stats;
    stats.entriesAvailable = kEntries;
    db.SetDatabaseStatistics(&stats);
    db.SetStarted();
    std::vector<uint8_t> packet(1336);
    const unsigned perPacket = db.GetEntriesPerPacket();
    for (unsigned first = 0; first < kEntries; first += perPacket) {
        const uint32_t n = std::min(perPacket, kEntries - first);
        const uint32_t header[4] = {1, n, first, 0};
        std::memcpy(packet.data(), header, sizeof header);
        for (uint32_t i = 0; writeEntries && i < n; ++i)
            BufferedStore::Entry(first + i, kEntrySize, packet.data() + 16 + size_t(i) * kEntrySize);
        db.ProcessMessage(packet.data(), 16 + n * kEntrySize);
    }
}

// The store filled and queued by one thread: the least the work can cost.
double ReferenceTransferMs()
{
    VRXDatabase db;
    db.SetEntrySize(kEntrySize);
    const auto start = Clock::now();
    StoreTransfer(db, true);
    int packets = 0, entries = 0;
    for (int segment = 0; segment < 2; ++segment) {
        entries = 0;
        db.GetSegmentFinished(&packets, &entries);
        db.IncrementIndex(unsigned(entries));
        db.IncrementBasePacketIndex(unsigned(packets));
    }
    db.SetComplete();
    db.QueueReceivedEntries();
    const double ms = Ms(Clock::now() - start);
    if (db.GetUserQueueCount() != kEntries)
        std::printf("  reference queued %u entries, not %u\n", db.GetUserQueueCount(), kEntries);
    return ms;
}

struct TransferFigures {
    double ms = -1;
    unsigned requests = 0;
    unsigned lost = 0;
};

TransferFigures BoardTransfer(double loss)
{
    BufferedStore store(kEntries, kEntrySize, loss);
    Rig rig(1);
    ModelBoard* board = rig.Board();
    std::atomic<int64_t> statisticsAt{0};
    rig.fake.SetRecording(false);
    rig.fake.SetHandler([&](const LoopsTest::Frame& frame) {
        LoopsTest::Reply reply = store.Answer(rig.fake, board, frame);
        if (frame.command == VRXBoard::GET_DATABASE_STATISTICS)
            statisticsAt = Clock::now().time_since_epoch().count();
        return reply;
    });
    TransferFigures figures;
    if (!rig.Start())
        return figures;
    board->SetBufferedMode(true);
    board->SetDataAvailable(true);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (board->Database().GetUserQueueCount() < kEntries && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto end = Clock::now();
    if (board->Database().GetUserQueueCount() == kEntries && statisticsAt.load())
        figures.ms = Ms(end - Clock::time_point(Clock::duration(statisticsAt.load())));
    figures.requests = store.requests.load();
    figures.lost = store.lost.load();
    return figures;
}

void Transfer()
{
    std::printf("1. Buffered transfer of 1000 packets (%u entries of %u bytes), statistics reply to "
                "full user queue\n", kEntries, kEntrySize);
    std::printf("   database time-out %d ms (a missing packet's segment is asked for again after it)\n",
                VRXDatabase::GetDatabaseTimeout());
    for (double loss : {0.0, 0.01}) {
        double reference = 1e9;
        for (int i = 0; i < 3; ++i)
            reference = std::min(reference, ReferenceTransferMs());
        // The median of three runs.
        std::vector<TransferFigures> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(BoardTransfer(loss));
        std::sort(runs.begin(), runs.end(),
                  [](const TransferFigures& a, const TransferFigures& b) { return a.ms < b.ms; });
        const TransferFigures board = runs[1];
        std::printf("   loss %4.1f %%: %8.1f ms (GetDatabase requests %u, packets lost %u); "
                    "reference %6.2f ms; ratio %.1f\n",
                    loss * 100, board.ms, board.requests, board.lost, reference,
                    board.ms / reference);
    }
}

// --- 2. sample rings -----------------------------------------------------------

void Rings()
{
    constexpr unsigned kBoards = 16;
    constexpr unsigned kSample = 156;
    const unsigned capacity = SampleRing::MAX_CAPACITY;
    std::printf("2. Sample rings: %u boards, %u samples of %u bytes each, filled\n", kBoards,
                capacity, kSample);
    std::vector<uint8_t> sample(kSample, 0x3C);
    std::vector<uint8_t> out(kSample);

    const size_t before = ResidentBytes();
    std::vector<std::unique_ptr<SampleRing>> rings;
    for (unsigned b = 0; b < kBoards; ++b)
        rings.push_back(SampleRing::Create(kSample, capacity));
    auto start = Clock::now();
    for (unsigned i = 0; i < capacity; ++i)
        for (auto& ring : rings) {
            std::memcpy(sample.data(), &i, 4);
            ring->Push(sample.data());
        }
    const double fillMs = Ms(Clock::now() - start);
    const size_t ringBytes = ResidentBytes() - before;
    // Full rings: every push overwrites the oldest sample.
    start = Clock::now();
    for (unsigned i = 0; i < capacity; ++i)
        for (auto& ring : rings)
            ring->Push(sample.data());
    const double pushMs = Ms(Clock::now() - start);
    start = Clock::now();
    unsigned remaining = 0;
    size_t taken = 0;
    for (unsigned i = 0; i < capacity; ++i)
        for (auto& ring : rings)
            taken += ring->TakeForPost(&remaining) != nullptr;
    const double takeMs = Ms(Clock::now() - start);

    // Reference: the same copies into and out of plain arrays.
    std::vector<std::vector<uint8_t>> plain(kBoards, std::vector<uint8_t>(size_t(capacity) * kSample));
    for (auto& array : plain)
        std::memset(array.data(), 0, array.size());
    start = Clock::now();
    for (unsigned i = 0; i < capacity; ++i)
        for (auto& array : plain)
            std::memcpy(array.data() + size_t(i) * kSample, sample.data(), kSample);
    const double plainPushMs = Ms(Clock::now() - start);
    start = Clock::now();
    unsigned sink = 0;
    for (unsigned i = 0; i < capacity; ++i)
        for (auto& array : plain) {
            std::memcpy(out.data(), array.data() + size_t(i) * kSample, kSample);
            sink += out[1];
        }
    const double plainTakeMs = Ms(Clock::now() - start);

    const double n = double(capacity) * kBoards;
    const double raw = n * kSample;
    std::printf("   first fill %.1f ms; push into full rings %.1f M/s (reference %.1f M/s, ratio %.2f)\n",
                fillMs, n / pushMs / 1e3, n / plainPushMs / 1e3, plainPushMs / pushMs);
    std::printf("   take for posting %.1f M/s, %zu taken (reference %.1f M/s, ratio %.2f)\n",
                n / takeMs / 1e3, taken, n / plainTakeMs / 1e3, plainTakeMs / takeMs);
    size_t held = 0;
    for (auto& ring : rings)
        held += ring->MemoryBytes();
    std::printf("   memory: %.1f MB resident for the rings, %.1f MB held (samples alone %.1f MB, "
                "ratio %.3f)%s\n",
                ringBytes / 1e6, held / 1e6, raw / 1e6, double(held) / raw, sink == 1 ? "" : "");
}

// --- 3. idle boards --------------------------------------------------------------

double IdleBoardsCpuMsPerSecond(bool recovery, unsigned readBack, unsigned count = 16)
{
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    std::vector<std::unique_ptr<ModelBoard>> boards;
    for (uint8_t address = 0; address < count; ++address) {
        boards.emplace_back(new ModelBoard("idle", address, &loop));
        boards.back()->setConnected(true);
        boards.back()->SetAutoRecover(recovery, 1000);
        boards.back()->SetHVUpdatePeriod(readBack);
        boards.back()->StartUp();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double start = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double used = (ProcessCpuMs() - start) / 3;
    for (auto& board : boards)
        board->Shutdown();
    return used;
}

double PollingThreadsCpuMsPerSecond()
{
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            while (run.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double start = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double used = (ProcessCpuMs() - start) / 3;
    run = false;
    for (auto& thread : threads)
        thread.join();
    return used;
}

void Idle()
{
    std::printf("3. Processor time of 16 started, idle boards (ms of CPU per second)\n");
    const double polling = PollingThreadsCpuMsPerSecond();
    std::printf("   %-22s %6.3f ms/s (the process with no board started)\n", "baseline",
                IdleBoardsCpuMsPerSecond(false, 0, 0));
    struct Case {
        const char* what;
        bool recovery;
        unsigned readBack;
    } cases[] = {
        {"nothing to do", false, 0},
        {"recovery on, 1000 ms", true, 0},
        {"read-back on, 1000 ms", false, 1000},
    };
    for (const Case& c : cases) {
        const double used = IdleBoardsCpuMsPerSecond(c.recovery, c.readBack);
        std::printf("   %-22s %6.3f ms/s; reference (16 threads polling every ms) %6.2f ms/s; "
                    "ratio %.4f\n",
                    c.what, used, polling, used / polling);
    }
}

// --- 4. board objects ------------------------------------------------------------

// What a board costs before it ever buffers, against what its store holds
// once a whole transfer went through it.
void BoardObjects()
{
    constexpr unsigned kBoards = 160; // a full controller: ten loops of sixteen
    std::printf("4. Board objects: resident memory of %u unstarted boards\n", kBoards);
    size_t before = ResidentBytes();
    std::vector<std::unique_ptr<ModelBoard>> boards;
    for (unsigned b = 0; b < kBoards; ++b)
        boards.emplace_back(new ModelBoard("idle", uint8_t(b % 16), nullptr));
    const size_t boardBytes = ResidentBytes() - before;

    // Reference: one store that took the packets of a whole transfer.
    before = ResidentBytes();
    VRXDatabase db;
    db.SetEntrySize(kEntrySize);
    StoreTransfer(db, false);
    const size_t storeBytes = ResidentBytes() - before;
    std::printf("   %.2f MB for the boards (%.1f kB each); one store in use %.2f MB "
                "(ratio board / store in use %.4f)\n",
                boardBytes / 1e6, boardBytes / 1e3 / kBoards, storeBytes / 1e6,
                storeBytes ? double(boardBytes) / kBoards / double(storeBytes) : 0.0);
}

} // namespace

int main()
{
    // The signal right after the start counts (no 200 ms debounce wait).
    VRXBoard::SetDataAvailableDebounce(0);
    // Before anything frees memory that it could take again unseen.
    BoardObjects();
    Transfer();
    Rings();
    Idle();
    return 0;
}
