// Minutes to reflash each region of a boot-loader device against a fake boot
// loader on loopback that answers after 0.1 ms or 1 ms: the region's sector
// erases, its 128-byte writes and the verify, through the R19 object. Next
// to it, in the same run, bare UDP round trips of a write frame to the same
// fake: the least the same number of exchanges could take.
//
// By default each region is erased whole and a sample of its writes is
// timed (the minutes are extrapolated from them); with --full every region
// gets a whole image, timed end to end.
#include "tests/r19/FakeBootLoader.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "net/UDPSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace HwLink;
using namespace R19Test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kSampleWrites = 1500;
constexpr unsigned kBareRoundTrips = 1000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Region {
    const char* name;
    uint32_t start;
    uint32_t largest;
};

// Seconds per bare round trip of a write frame.
double BareRoundTrip(uint16_t port)
{
    UDPSocket socket("127.0.0.1", port);
    socket.SetTimeout(2000);
    socket.Open();
    uint8_t payload[132] = {};
    const uint32_t word = R19::AddressWord(R19::kRealtimeStart);
    std::memcpy(payload, &word, 4);
    uint8_t reply[1500];
    const Clock::time_point start = Clock::now();
    unsigned done = 0;
    for (unsigned i = 0; i < kBareRoundTrips; ++i) {
        VRXLoopOutMessage9Bit frame(nullptr, 0, 0, R19::WRITE_FLASH, "write", payload, sizeof payload,
                                    VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        const VRXLoopMessage::Message raw = frame.GetRawMessage();
        if (socket.Send(raw.data, int(raw.length)) > 0 && socket.Receive(reply, sizeof reply) > 0)
            ++done;
    }
    return done ? Seconds(start) / done : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool full = argc > 1 && std::string(argv[1]) == "--full";
    const Region regions[] = {
        {"FPGA", R19::kFPGAStart, R19::kFPGALargest},
        {"operating system", R19::kOSStart, R19::kOSLargest},
        {"second FPGA", R19::kSecondFPGAStart, R19::kSecondFPGALargest},
        {"real-time application", R19::kRealtimeStart, R19::kRealtimeLargest},
    };
    std::printf("R19 region reflash against a fake boot loader on loopback (%s);\n"
                "reference: bare UDP round trips of a write frame, as many as the reflash makes\n\n",
                full ? "whole images, timed end to end" : "whole erases, writes extrapolated from a sample");
    std::printf("%8s %22s | %8s %7s | %9s %9s %7s | %s\n", "latency", "region", "erases", "writes", "minutes",
                "reference", "ratio", "result");
    for (int latency : {100, 1000}) {
        FakeBootLoader loader;
        loader.peer.SetRecording(false);
        loader.latencyMicroseconds.store(latency);
        R19 device("boot", R19_DEVICE, new UDPSocket("127.0.0.1", loader.port()));
        device.SetTimeout(2000);
        device.StartUp();
        const double bare = BareRoundTrip(loader.port());
        for (const Region& region : regions) {
            const unsigned erases = region.largest / R19::kSectorSize;
            const unsigned writes = region.largest / R19::kPieceSize;
            VRX_Return result;
            double seconds = 0;
            if (full) {
                const Bytes image = Image(region.largest);
                const Clock::time_point start = Clock::now();
                device.UploadFirmware(image, region.start, region.largest, &result);
                seconds = Seconds(start);
            } else {
                Clock::time_point start = Clock::now();
                device.EraseFlash(region.start, region.largest, &result);
                const double erasing = Seconds(start);
                uint8_t piece[R19::kPieceSize];
                std::memset(piece, 0x5A, sizeof piece);
                start = Clock::now();
                for (unsigned i = 0; i < kSampleWrites && result.error == VRX_SUCCESS; ++i)
                    device.WriteFlash(region.start + i * R19::kPieceSize, piece, &result);
                const double perWrite = Seconds(start) / kSampleWrites;
                start = Clock::now();
                VRX_Return verify;
                device.VerifyImage(region.start, &verify);
                seconds = erasing + perWrite * writes + Seconds(start);
            }
            const double reference = bare * (erases + writes + 1);
            std::printf("%6.1fms %22s | %8u %7u | %9.2f %9.2f %7.2f | %d %s\n", latency / 1000.0, region.name,
                        erases, writes, seconds / 60, reference / 60, reference > 0 ? seconds / reference : 0.0,
                        int(result.error), result.message.c_str());
        }
        device.Shutdown();
    }
    return 0;
}
