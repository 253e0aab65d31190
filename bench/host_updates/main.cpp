// Update posts through host procedure 2: the local host's service with its
// delivery to device objects and their subscribers, against a reference
// server that rpcgen makes from host_updates.x and that runs under svc_run.
// Both are posted to by the same client code (our TCP client with the
// host program's XDR routines) from 1 and from 8 connections, for three
// message shapes. Prints posts per second, p50/p99 post-to-callback latency
// and the ratio of the two rates.
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/HostProgram3.h"
#include "hosts/IUpdateDelivery.h"
#include "core/VRXApplication.h"
#include "hardware/VRXHardware.h"
#include "hosts/VRXRPCHost.h"
#include "hosts/VRXRPCHost_Server.h"
#include "system/VRXSystem.h"
#include "rpc/VRXXdr.h"
#include "programs/VRXProgramTables.h"
#include "client/VRXRPCClient.h"
#include "host_updates_shared.h"

using namespace HwLink;

namespace {

const uint32_t kReferenceProgram = 0x3B5F0E23u; // as in host_updates.x
const uint32_t kVersion = 3;
const uint32_t kDeviceHash = 0x51AB;
const VRX_DataTypes kOpaqueType = VRX_DataTypes(250);
const timeval kCallTimeout = {25, 0};
// Bounds the posting loop of one run. It is checked before each post, so a call in progress can
// overrun it.
const auto kRunLimit = std::chrono::seconds(10);

// The monotonic clock is common to all processes on the machine, so a stamp written by the
// reference server can be compared with a send time taken here.
int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The size of one post and how many to make. 17 blocks of 105 entries carry 1785 entries in a
// single call.
struct Shape {
    const char* name;
    uint32_t blocks;
    uint32_t entries;
    uint32_t entryBytes; // 0: 32-bit values
    int posts;
};

// The stamp table, shared with the reference server's process.
class SharedTable {
public:
    // Any failed step leaves the table null, which the caller must test before using it. The
    // process id in the name keeps parallel runs apart.
    explicit SharedTable(uint64_t capacity) : _capacity(capacity)
    {
        _name = "/tb_host_updates_" + std::to_string(getpid());
        const int fd = shm_open(_name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
        if (fd < 0)
            return;
        // The header takes 16 bytes and each stamp eight, so 20000 posts need 160016 bytes.
        const size_t size = HostUpdatesSharedSize(capacity);
        if (ftruncate(fd, off_t(size)) == 0) {
            void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED)
                _table = static_cast<HostUpdatesShared*>(map);
        }
        // The mapping outlives the descriptor, so it can be closed at once.
        close(fd);
        if (_table)
            _table->capacity = capacity;
    }
    ~SharedTable()
    {
        if (_table)
            munmap(_table, HostUpdatesSharedSize(_capacity));
        shm_unlink(_name.c_str());
    }
    // Zero marks a post as not delivered, so every slot is cleared before a run. Needs a mapped
    // table and no post still on its way, since a late stamp would count for the next run.
    void reset()
    {
        __atomic_store_n(&_table->delivered, 0, __ATOMIC_RELEASE);
        std::fill(_table->stamps, _table->stamps + _capacity, int64_t(0));
    }
    HostUpdatesShared* table() const { return _table; }
    const std::string& name() const { return _name; }

private:
    uint64_t _capacity;
    std::string _name;
    HostUpdatesShared* _table = nullptr;
};

// Set in main before the host starts, because the devices' delivery code reads it without being
// handed the table. It does not own the mapping.
HostUpdatesShared* gTable = nullptr;

// Takes each entry as a page would; the device of the post's last block
// stamps the post as delivered.
class CountingSubscriber : public VRXApplication {
public:
    bool ProcessStatus(DeviceStatus) override { return false; }
    // Reads the value that matches the entry's type: the integer, or the first opaque byte, with
    // zero for an empty one so that no byte is read from it. The sum gives the reads a result.
    bool ProcessUpdates(VRX_Return* result) override
    {
        const DeviceData* entry = static_cast<const DeviceData*>(result->data);
        sum += entry->type == VRX_UINT32 ? entry->uintValue
                                         : (entry->opaque.length ? uint8_t(entry->opaque.bytes[0]) : 0u);
        return true;
    }
    uint32_t sum = 0;
};

// Serves both as the device and as each board behind it; the constructor flag tells them apart.
// Only the delivery side does real work, and the messaging overrides are stubs.
class BenchDevice : public VRXHardware, public IUpdateDelivery {
public:
    BenchDevice(DeviceID id, bool deviceNX) : VRXHardware("bench", id.type, 0), _id(id), _deviceNX(deviceNX) {}

    // Hands each entry to the subscriber in place, without a copy, so the result is valid only
    // during that call. The stamp comes after the last entry, which makes the measured latency
    // include the subscriber's work.
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override
    {
        _subscriber.ProcessStatus(block->status);
        for (uint32_t i = 0; i < block->count; ++i) {
            VRX_Return result(VRX_SUCCESS, block->updates[i].type, &block->updates[i]);
            _subscriber.ProcessUpdates(&result);
        }
        // The status word holds the post's number and is used as an index, so it is checked
        // against the table's capacity first.
        if (stampsPosts && gTable && block->status.status < gTable->capacity) {
            gTable->stamps[block->status.status] = nowNs();
            // Raised after the stamp is written and with release order, so a reader that sees the
            // new count also sees the stamp behind it.
            __atomic_add_fetch(&gTable->delivered, 1, __ATOMIC_RELEASE);
        }
        return true;
    }
    bool MatchesDeviceID(const DeviceID& id) const override { return *this == id; }
    bool IsDeviceNX() const override { return _deviceNX; }
    uint32_t UpdateSourceAddress() const override { return htonl(INADDR_LOOPBACK); }
    // Finds the board by its loop and address, and returns null when none is registered there.
    IUpdateDelivery* GetBoardDelivery(uint8_t loop, uint8_t address) override
    {
        auto it = boards.find({loop, address});
        return it == boards.end() ? nullptr : it->second;
    }

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID& id) const override
    {
        return id.type == _id.type && id.loop == _id.loop && id.address == _id.address;
    }
    DeviceID deviceID() override { return _id; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*, uint32_t,
                                         VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    // Set on one object per shape. If several blocks of a post stamped it, the post would be
    // counted more than once.
    bool stampsPosts = false;
    // Borrowed pointers; the boards themselves are owned by the list in main.
    std::map<std::pair<uint8_t, uint8_t>, BenchDevice*> boards;

private:
    DeviceID _id;
    bool _deviceNX;
    CountingSubscriber _subscriber;
};

IUpdateDelivery* resolveBenchDevice(VRXDeviceNX* entry)
{
    // Undoes the cast main makes when it registers the device. It must go back to BenchDevice
    // first: the delivery interface is a second base, and only the implicit conversion from the
    // real type adjusts the pointer to it.
    return reinterpret_cast<BenchDevice*>(entry);
}

// One device and up to 16 boards behind it; block 0 is the device's.
DeviceID blockID(uint32_t block)
{
    if (block == 0)
        return DeviceID{R58_DEVICE, 0, 0};
    // Boards fill four addresses per loop, with loops counted from 1. Block 1 is loop 1, address
    // 0; block 6 is loop 2, address 1; block 16 is loop 4, address 3.
    return DeviceID{Q12_BOARD, int32_t(1 + (block - 1) / 4), int32_t((block - 1) % 4)};
}

// A message of the shape; set(sequence) writes the post's number into
// every block's status word.
class Message {
public:
    // Builds the whole message once. The blocks point into the entries and the entries into the
    // bytes, so the three vectors get their final size here and must not grow afterwards. A copied
    // Message would still point into the original.
    explicit Message(const Shape& shape)
        : _blocks(shape.blocks), _entries(size_t(shape.blocks) * shape.entries),
          _bytes(size_t(shape.blocks) * shape.entries * shape.entryBytes, char(0x5A))
    {
        for (uint32_t b = 0; b < shape.blocks; ++b) {
            DeviceMessage& block = _blocks[b];
            block = DeviceMessage{};
            // Every block carries the hash under which main registers the device; the block's id
            // then names the device or one of its boards.
            block.header.deviceIDHash = kDeviceHash;
            block.id = blockID(b);
            block.count = shape.entries;
            block.updates = &_entries[size_t(b) * shape.entries];
            for (uint32_t e = 0; e < shape.entries; ++e) {
                DeviceData& entry = block.updates[e];
                if (shape.entryBytes) {
                    entry.type = kOpaqueType;
                    entry.opaque.length = shape.entryBytes;
                    // Each entry gets its own slice: with one block of 608-byte entries, entry 3
                    // starts at byte 1824.
                    entry.opaque.bytes = &_bytes[(size_t(b) * shape.entries + e) * shape.entryBytes];
                } else {
                    entry.type = VRX_UINT32;
                    entry.uintValue = e;
                }
            }
        }
        request.message.count = shape.blocks;
        request.message.blocks = _blocks.data();
    }
    // Changes just the status words, so posting in a loop costs no rebuilding of the message.
    void set(uint32_t sequence)
    {
        for (DeviceMessage& block : _blocks)
            block.status.status = sequence;
    }
    HostUpdateRequest request{};

private:
    std::vector<DeviceMessage> _blocks;
    std::vector<DeviceData> _entries;
    std::vector<char> _bytes;
};

struct Figures {
    double postsPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    int failures = 0;
    int delivered = 0;
};

// Posts one shape from the given number of connections and works out the figures from send times
// and delivery stamps. The port is expected in network byte order. The same code drives both
// servers, so the client's cost is alike on each side.
Figures run(const Shape& shape, int connections, uint32_t program, uint16_t portNetworkOrder,
            SharedTable& shared)
{
    shared.reset();
    // Rounds down but gives every connection at least one post: 10 posts over 8 connections make
    // one each, eight in all.
    const int perConnection = std::max(1, shape.posts / connections);
    const int total = perConnection * connections;
    // Indexed by sequence number. Each thread writes only its own range, and the array is read
    // after the join, so it needs no lock.
    std::vector<int64_t> sent(size_t(total), 0);
    std::atomic<int> failures{0};
    std::atomic<int> posted{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;

    // Connections are made first: the clock runs over the posts only.
    std::atomic<int> ready{0};
    std::atomic<int64_t> startStamp{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c]() {
            VRX_RPC::TCPClient client(htonl(INADDR_LOOPBACK), program, kVersion);
            client.SetServerPort(portNetworkOrder);
            client.SetTimeout(ACE_Time_Value(5));
            const bool configured = client.Configure();
            Message message(shape);
            // Counted even when Configure failed; otherwise the other threads would spin here
            // forever waiting for this one.
            ++ready;
            while (ready.load() < connections)
                std::this_thread::yield();
            int64_t expected = 0;
            // The first thread through sets the start time. For the rest the exchange fails,
            // because the value is no longer zero.
            startStamp.compare_exchange_strong(expected, nowNs());
            if (!configured) {
                failures += perConnection;
                return;
            }
            for (int i = 0; i < perConnection && std::chrono::steady_clock::now() < deadline; ++i) {
                // Each connection owns a block of numbers: with 2500 posts each, connection 3's
                // post 10 is 7510. The number is also the index of the send time and the stamp.
                const uint32_t sequence = uint32_t(c * perConnection + i);
                message.set(sequence);
                RPCResult reply{};
                // Taken before the call, so the latency covers encoding and transport as well as
                // delivery.
                sent[sequence] = nowNs();
                const clnt_stat status =
                    clnt_call(client.client(), HOST_POST_UPDATE, reinterpret_cast<xdrproc_t>(xdr_HostUpdateRequest),
                              reinterpret_cast<char*>(&message.request), reinterpret_cast<xdrproc_t>(xdr_RPCResult),
                              reinterpret_cast<char*>(&reply), kCallTimeout);
                // A post succeeds only if the call went through and the server's own reply code is
                // zero.
                if (status != RPC_SUCCESS || reply.code != 0)
                    ++failures;
                else
                    ++posted;
                // Frees whatever the XDR routine allocated while decoding the reply; without it
                // each post could leave memory behind.
                clnt_freeres(client.client(), reinterpret_cast<xdrproc_t>(xdr_RPCResult),
                             reinterpret_cast<char*>(&reply));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Our service answers before it delivers: wait (bounded) for the tail.
    const auto tail = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // posted no longer changes once the threads are joined. The acquire load pairs with the
    // release increment on delivery. If posts go missing, the wait gives up after five seconds.
    while (int(__atomic_load_n(&shared.table()->delivered, __ATOMIC_ACQUIRE)) < posted.load() &&
           std::chrono::steady_clock::now() < tail)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const int64_t start = startStamp.load();
    Figures figures;
    figures.failures = failures.load();
    std::vector<double> latencies;
    int64_t last = start;
    for (int i = 0; i < total; ++i) {
        const int64_t done = shared.table()->stamps[i];
        // A zero send time means the deadline came first, and a zero stamp means the post was not
        // delivered. Neither has a latency.
        if (!sent[size_t(i)] || !done)
            continue;
        latencies.push_back(double(done - sent[size_t(i)]) / 1000.0);
        // The rate runs to the latest delivery, not to the last reply, so work done after
        // answering is included.
        last = std::max(last, done);
    }
    figures.delivered = int(latencies.size());
    if (latencies.empty())
        return figures;
    figures.postsPerSecond = latencies.size() / (double(last - start) / 1e9);
    std::sort(latencies.begin(), latencies.end());
    figures.p50Us = latencies[latencies.size() / 2];
    // With 2500 latencies this is index 2475; the bound keeps the index inside the array.
    figures.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    figures.maxUs = latencies.back();
    return figures;
}

// Asks the local port mapper. The result is in host byte order, and zero means the program is not
// registered.
uint16_t registeredPort(uint32_t program)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&address, program, kVersion, IPPROTO_TCP);
}

void print(const char* server, const Shape& shape, int connections, const Figures& f)
{
    std::printf("%-16s %-26s %d conn  %9.0f posts/s  p50 %8.1f us  p99 %8.1f us  max %9.1f us  delivered %d  failures %d\n",
                server, shape.name, connections, f.postsPerSecond, f.p50Us, f.p99Us, f.maxUs, f.delivered, f.failures);
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever the shell says, the local host's networks stay on loopback.
    setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);
    // Multiplies the post counts, held between 0.01 and 100. Text that is not a number reads as
    // zero and ends up at 0.01.
    const double scale = argc > 1 ? std::max(0.01, std::min(100.0, std::atof(argv[1]))) : 1.0;
    const std::vector<Shape> shapes = {
        {"1 block x 10 entries", 1, 10, 0, int(20000 * scale)},
        {"17 blocks x 105 entries", 17, 105, 0, int(1000 * scale)},
        {"1 block x 10 x 608 bytes", 1, 10, 608, int(10000 * scale)},
    };
    // One table serves all shapes, so it is sized for the largest post count.
    int capacity = 0;
    for (const Shape& s : shapes)
        capacity = std::max(capacity, s.posts);
    SharedTable shared{uint64_t(capacity)};
    if (!shared.table()) {
        std::fprintf(stderr, "no shared memory for the stamp table\n");
        return 1;
    }
    gTable = shared.table();

    // Our side: the local host on loopback delivering to one device and the
    // 16 boards behind it.
    VRXRPCHost_Server::SetDeliveryResolver(&resolveBenchDevice);
    // Declared before the host, and so destroyed after it, because the host delivers into this
    // object and the boards.
    BenchDevice device(blockID(0), true);
    std::vector<std::unique_ptr<BenchDevice>> boards;
    for (uint32_t b = 1; b < 17; ++b) {
        boards.emplace_back(new BenchDevice(blockID(b), false));
        const DeviceID id = blockID(b);
        device.boards[{uint8_t(id.loop), uint8_t(id.address)}] = boards.back().get();
    }
    // The hardware map is shared with the host's service, so it is changed only under the system
    // lock.
    VRXSystem::GetLock();
    // Stored under a foreign pointer type purely as a handle; resolveBenchDevice turns it back
    // before use.
    VRXSystem::GetAllHardwareIDs()[kDeviceHash] = reinterpret_cast<VRXDeviceNX*>(&device);
    VRXSystem::ReleaseLock();

    VRXRPCHost host("127.0.0.1", "bench-host", nullptr);
    host.setThisDevice(true);
    if (!host.StartUp()) {
        std::fprintf(stderr, "the local host's service did not start\n");
        return 1;
    }

    // The reference server, registered with the port mapper.
    setenv("HOST_UPDATES_SHM", shared.name().c_str(), 1);
    // Clears a registration left by an earlier run, which the polling below could otherwise take
    // for the new server.
    pmap_unset(kReferenceProgram, kVersion);
    // The host is already running, and a forked child has only the calling thread, so the child
    // does nothing but exec or _exit. It inherits the table's name through the environment set
    // above.
    const pid_t pid = fork();
    if (pid == 0) {
        execl(HOST_UPDATES_REFERENCE_SERVER, HOST_UPDATES_REFERENCE_SERVER, static_cast<char*>(nullptr));
        _exit(127);
    }
    uint16_t referencePort = 0;
    // Polls for up to about five seconds, and not at all if the fork failed. Without a port, only
    // our side is measured.
    for (int i = 0; pid > 0 && i < 100 && referencePort == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        referencePort = registeredPort(kReferenceProgram);
    }
    if (!referencePort)
        std::fprintf(stderr, "reference server did not register (is a port mapper running?)\n");

    std::printf("host program 20000002 v3, procedure 2, over TCP on loopback\n");
    for (const Shape& shape : shapes) {
        for (int connections : {1, 8}) {
            // Only the post's last block stamps it.
            device.stampsPosts = shape.blocks == 1;
            // Picks the board of the last block: for 17 blocks that is boards[15], which is block
            // 16. The test for more than one block comes first because the subtraction would wrap
            // for a single block.
            for (auto& board : boards)
                board->stampsPosts = shape.blocks > 1 && board.get() == boards[shape.blocks - 2].get();
            const Figures ours = run(shape, connections, HOST_PROGRAM, host.getRPCPort(), shared);
            print("host service", shape, connections, ours);
            if (referencePort) {
                // registeredPort gives host order, so it is converted here; the host's own port is
                // passed as it is.
                const Figures reference = run(shape, connections, kReferenceProgram, htons(referencePort), shared);
                print("rpcgen+svc_run", shape, connections, reference);
                // Above 1 means the host service is faster; 0.00 is printed when the reference
                // delivered nothing.
                std::printf("%-16s %-26s %d conn  ratio %.2f\n", "", shape.name, connections,
                            reference.postsPerSecond > 0 ? ours.postsPerSecond / reference.postsPerSecond : 0.0);
            }
        }
    }
    // The datagram path is its own program (it binds the fixed update
    // ports); run it here so one run prints every figure.
    std::fflush(stdout);
    // The child writes to the same standard output, so the buffer is flushed beforehand to keep
    // the figures in order.
    if (std::system(DATAGRAM_PATH_BENCH " 1000 256") != 0)
        std::printf("datagram path: %s failed\n", DATAGRAM_PATH_BENCH);

    if (pid > 0) {
        kill(pid, SIGTERM);
        // Waits for the server to end, so that it is gone before its registration is removed.
        waitpid(pid, nullptr, 0);
    }
    pmap_unset(kReferenceProgram, kVersion);
    // The host stops before the device leaves the map, so no delivery can look it up halfway
    // through removal.
    host.Shutdown();
    VRXSystem::GetLock();
    VRXSystem::GetAllHardwareIDs().erase(kDeviceHash);
    VRXSystem::ReleaseLock();
    return 0;
}
