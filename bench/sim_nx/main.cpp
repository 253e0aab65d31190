// Figures of the NX model simulators, each next to a reference measured in
// the same run:
//  1. records decoded per second by each played device (K27, Q77, Q99,
//     K88S, T73, all initiated, each in its own process-local system) while
//     their workers run; reference: the same device's worker passes per
//     second in the same interval (each pass asks its simulator for one
//     record). The ratio should be at least 0.95; a record is lost when its
//     sample number does not follow the previous one;
//  2. the Q77 simulator's GenerateData per record (build, frame, decode,
//     hand on); reference: allocating and filling a bare 702-byte
//     in-message and freeing it. The ratio should be at most 2.
#include "hardware/VRXLoopInMessage9Bit.h"
#include "nx/K27/K27.h"
#include "nx/K88S/K88S.h"
#include "nx/Q77/Q77.h"
#include "nx/Q99/Q99.h"
#include "nx/T73/T73.h"
#include "sim/Q77_Sim.h"
#include "sim/VRXDeviceNX_Server.h"
#include "sim/VRXSimRandom.h"
#include "system/VRXSystem.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSeconds = 3.0;
constexpr int kRecords = 200000;

bool PortmapperServes()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&address, PMAPPROG, PMAPVERS, IPPROTO_TCP) != 0;
}

// What one device decoded: records, and records whose sample number did not
// follow the previous one's.
struct Counts {
    std::atomic<uint64_t> records{0};
    std::atomic<uint64_t> gaps{0};
    std::atomic<int> last{-1};
};

struct Model {
    const char* name;
    std::function<VRXDeviceNX*(VRXSystem*)> make;
    // The sample number of a record of the model.
    std::function<unsigned(const uint8_t*)> number;
    Counts counts;
};

uint32_t Word(const uint8_t* record, unsigned offset)
{
    uint32_t word = 0;
    std::memcpy(&word, record + offset, 4);
    return word;
}

// Each played device counts through a callback of its type.
Model* byType[256] = {};

template <VRXDeviceTypes Type>
void CountFor(VRXLoopInMessage* message)
{
    auto* frame = dynamic_cast<VRXLoopInMessage9Bit*>(message);
    if (!frame || frame->GetOutMessage() || frame->GetDataType() != 0)
        return;
    const VRXLoopMessage::Message data = frame->GetData();
    Model* model = byType[Type];
    if (!model || data.length < 20)
        return;
    Counts& c = model->counts;
    const int number = int(model->number(data.data) & 0xFF);
    const int previous = c.last.exchange(number);
    if (previous >= 0 && ((previous + 1) & 0xFF) != number)
        ++c.gaps;
    ++c.records;
}

VRXHardware::MessageCallback CallbackFor(VRXDeviceTypes type)
{
    switch (type) {
    case K27_DEVICE: return &CountFor<K27_DEVICE>;
    case Q77_DEVICE: return &CountFor<Q77_DEVICE>;
    case Q99_DEVICE: return &CountFor<Q99_DEVICE>;
    case K88S_DEVICE: return &CountFor<K88S_DEVICE>;
    default: return &CountFor<T73_DEVICE>;
    }
}

// A Q77 simulator whose records are freed as soon as they are made.
class DroppingQ77 : public Q77_Sim {
public:
    using Q77_Sim::Q77_Sim;

protected:
    void Deliver(VRXLoopInMessage9Bit* message) override { delete message; }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main()
{
    if (!PortmapperServes()) {
        std::fprintf(stderr, "sim_nx: no port mapper on 127.0.0.1\n");
        return 1;
    }
    VRXSimRandom::Seed(7);

    Model table[] = {
        {"K27", [](VRXSystem* s) { return new K27("127.0.0.1", "k27", K27_DEVICE, nullptr, s); },
         [](const uint8_t* r) { return Word(r, 8); }, {}},
        {"Q77", [](VRXSystem* s) { return new Q77("127.0.0.1", "q77", Q77_DEVICE, nullptr, s); },
         [](const uint8_t* r) { return Word(r, 8); }, {}},
        {"Q99", [](VRXSystem* s) { return new Q99("127.0.0.1", "q99", Q99_DEVICE, nullptr, s); },
         [](const uint8_t* r) { return Word(r, 16); }, {}},
        {"K88S", [](VRXSystem* s) { return new K88S("127.0.0.1", "k88s", K88S_DEVICE, nullptr, s); },
         [](const uint8_t* r) { return Word(r, 8) >> 16; }, {}},
        {"T73", [](VRXSystem* s) { return new T73("127.0.0.1", "t73", T73_DEVICE, nullptr, s); },
         [](const uint8_t* r) { return unsigned(r[8]); }, {}},
    };

    // 1. Every model played and initiated at once.
    std::unique_ptr<VRXSystem> system(new VRXSystem());
    std::vector<VRXDeviceNX*> devices;
    unsigned serial = 1;
    for (Model& model : table) {
        VRXDeviceNX* device = model.make(system.get());
        char text[16];
        std::snprintf(text, sizeof text, "00000099%02u", serial++);
        device->setSerialNumber(text);
        device->setThisDevice(true);
        byType[device->deviceType()] = &model;
        device->SetMessageCallback(CallbackFor(device->deviceType()));
        if (!device->StartUp()) {
            std::fprintf(stderr, "sim_nx: the played %s did not start\n", model.name);
            return 1;
        }
        VRX_Return result;
        if (!device->Initiate(&result) || result.error != VRX_SUCCESS)
            std::fprintf(stderr, "Initiate of %s: %d\n", model.name, int(result.error));
        devices.push_back(device);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint64_t> passes;
    for (size_t i = 0; i < devices.size(); ++i) {
        table[i].counts.records = 0;
        table[i].counts.gaps = 0;
        passes.push_back(static_cast<VRXDeviceNX_Server*>(devices[i]->implementation())->workerPasses());
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double window = Seconds(Clock::now() - start);
    std::printf("1. records decoded per second by each played device, against its worker's passes (%.1f s)\n",
                window);
    std::printf("   %-6s %12s %14s %8s %6s\n", "model", "per second", "passes per s", "ratio", "lost");
    uint64_t lost = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const uint64_t made =
            static_cast<VRXDeviceNX_Server*>(devices[i]->implementation())->workerPasses() - passes[i];
        const double rate = double(table[i].counts.records.load()) / window;
        const double passRate = double(made) / window;
        std::printf("   %-6s %12.0f %14.0f %8.3f %6llu\n", table[i].name, rate, passRate,
                    passRate > 0 ? rate / passRate : 0.0,
                    static_cast<unsigned long long>(table[i].counts.gaps.load()));
        lost += table[i].counts.gaps.load();
    }
    for (VRXDeviceNX* device : devices) {
        device->SetMessageCallback(nullptr);
        device->Shutdown();
        delete device;
    }
    devices.clear();

    // 2. One Q77 record against a bare in-message of the same size.
    Q77 q77("127.0.0.1", "q77");
    DroppingQ77 sim(&q77);
    sim.Start();
    for (int i = 0; i < 1000; ++i)
        sim.GenerateData();
    auto t0 = Clock::now();
    for (int i = 0; i < kRecords; ++i)
        sim.GenerateData();
    const double simulated = Seconds(Clock::now() - t0) / kRecords;
    uint8_t record[Q77_Sim::RECORD_SIZE];
    std::memset(record, 0x5A, sizeof record);
    t0 = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
        record[8] = uint8_t(i);
        auto* message = new VRXLoopInMessage9Bit(Q77_Sim::RECORD_SIZE + VRXLoopMessage::HEADERS_SIZE);
        message->SetData(record, sizeof record);
        delete message;
    }
    const double bare = Seconds(Clock::now() - t0) / kRecords;
    // The processor yield every data record ends with, alone.
    t0 = Clock::now();
    for (int i = 0; i < kRecords; ++i)
        std::this_thread::yield();
    const double yield = Seconds(Clock::now() - t0) / kRecords;
    std::printf("2. Q77 GenerateData: %.2f us per record; a bare 702-byte in-message allocated and filled: "
                "%.2f us (ratio %.2f)\n",
                simulated * 1e6, bare * 1e6, bare > 0 ? simulated / bare : 0.0);
    std::printf("   of which the yield after the record: %.2f us; without it %.2f us (ratio %.2f)\n", yield * 1e6,
                (simulated - yield) * 1e6, bare > 0 ? (simulated - yield) / bare : 0.0);
    return lost == 0 ? 0 : 2;
}
