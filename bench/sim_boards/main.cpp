// Figures of the board simulators on one played R58, each next to a
// reference measured in the same run:
//  1. samples decoded per second by each board (one board of every kind
//     that has a simulator, all initiated, on one loop) while the R58's
//     worker runs; reference: the worker's passes per second in the same
//     interval (each pass asks every board simulator for one sample). The
//     ratio should be at least 0.95; a sample is lost when its sample
//     number does not follow the previous one of its board;
//  2. processor time per board per second of running; reference: the
//     processor time per second of the same played R58 with an empty loop.
#include "boards/VRXBoard.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/R58/R58.h"
#include "platform/XMLNode.h"
#include "sim/VRXDeviceNX_Server.h"
#include "system/VRXSystem.h"

#include "../common/PlayedDevicePair.h"

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSeconds = 3.0;

struct Kind {
    const char* type;
    uint8_t address;
};
const Kind kKinds[] = {{"X84", 1}, {"V17", 2}, {"V43", 3}, {"J31", 4},
                       {"Q91", 5}, {"QZ5", 6}, {"K14", 7}, {"J61", 8}};

// What the board threads decoded, by address: samples, and samples whose
// number did not follow the previous one's.
struct Counts {
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> gaps{0};
    std::atomic<int> last{-1};
};
std::array<Counts, 16> counts;

void CountSample(VRXLoopInMessage* message)
{
    if (message->GetOutMessage() || message->GetMessageType() != VRX_SINGLE_IO_MESSAGE)
        return;
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length < 12)
        return;
    Counts& c = counts[message->GetAddress() & 15];
    uint32_t number = 0;
    std::memcpy(&number, data.data + 8, 4);
    const int previous = c.last.exchange(int(number & 0xFF));
    if (previous >= 0 && ((previous + 1) & 0xFF) != int(number & 0xFF))
        ++c.gaps;
    ++c.samples;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Played {
    std::unique_ptr<VRXSystem> system{new VRXSystem()};
    R58* device = nullptr;
    std::vector<VRXBoard*> boards;

    explicit Played(bool withBoards)
    {
        device = new R58("127.0.0.1", "played", R58_DEVICE, nullptr, system.get());
        device->setSerialNumber("0000005899");
        device->setThisDevice(true);
        auto* loop = new VRXLoop9Bit("loop_1", 1, device);
        device->AddSubDevice(loop, 0);
        if (withBoards) {
            for (const Kind& kind : kKinds) {
                const std::string text = std::string("<board type='") + kind.type + "' name='" + kind.type +
                                         "' address='" + std::to_string(kind.address) + "'/>";
                auto* board = dynamic_cast<VRXBoard*>(
                    VRXBoard::CreateBoardFromXML(XMLNode::parseString(text.c_str(), "board"), loop));
                if (!board || !board->simulator()) {
                    std::fprintf(stderr, "no simulated %s board\n", kind.type);
                    continue;
                }
                board->SetMessageCallback(&CountSample);
                loop->PlaceInSlot(board, kind.address);
                boards.push_back(board);
            }
        }
    }
    ~Played()
    {
        device->Shutdown();
        delete device;
    }
    uint64_t Passes() const { return static_cast<VRXDeviceNX_Server*>(device->implementation())->workerPasses(); }
};

struct Window {
    double seconds = 0;
    double cpu = 0;
    uint64_t passes = 0;
};

// Runs the played device for kSeconds from a settled start; what the
// window saw.
Window Run(Played& played)
{
    for (Counts& c : counts) {
        c.samples = 0;
        c.gaps = 0;
        c.last = -1;
    }
    const uint64_t passes = played.Passes();
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    Window window;
    window.passes = played.Passes() - passes;
    window.cpu = ProcessCpuSeconds() - cpu;
    window.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return window;
}

} // namespace

int main()
{
    if (!Bench::PortmapperAnswers())
        return 1;

    // Reference: the played R58 with an empty loop.
    Window idle;
    {
        Played played(false);
        if (!played.device->StartUp()) {
            std::fprintf(stderr, "sim_boards: the played R58 did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idle = Run(played);
    }

    Played played(true);
    if (!played.device->StartUp()) {
        std::fprintf(stderr, "sim_boards: the played R58 did not start\n");
        return 1;
    }
    for (VRXBoard* board : played.boards) {
        VRX_Return result;
        if (!board->Initiate(&result) || result.error != VRX_SUCCESS)
            std::fprintf(stderr, "INITIATE of %s: %d\n", board->deviceName(), int(result.error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Window busy = Run(played);

    const double passRate = double(busy.passes) / busy.seconds;
    std::printf("1. samples decoded per second, against the worker's passes (%.0f per second, %.1f s)\n",
                passRate, busy.seconds);
    std::printf("   %-6s %12s %8s %6s\n", "board", "per second", "ratio", "lost");
    uint64_t lost = 0;
    for (const Kind& kind : kKinds) {
        const Counts& c = counts[kind.address];
        const double rate = double(c.samples.load()) / busy.seconds;
        std::printf("   %-6s %12.0f %8.3f %6llu\n", kind.type, rate, passRate > 0 ? rate / passRate : 0.0,
                    static_cast<unsigned long long>(c.gaps.load()));
        lost += c.gaps.load();
    }
    const double idleCpu = idle.cpu / idle.seconds;
    const double perBoard = (busy.cpu / busy.seconds - idleCpu) / double(played.boards.size());
    std::printf("2. processor time per board: %.3f ms/s; the played R58 with an empty loop: %.3f ms/s "
                "(ratio %.3f)\n",
                perBoard * 1e3, idleCpu * 1e3, idleCpu > 0 ? perBoard / idleCpu : 0.0);
    std::printf("   worker passes per second with the boards %.0f, with the empty loop %.0f\n", passRate,
                double(idle.passes) / idle.seconds);
    return lost == 0 ? 0 : 2;
}
