// Synchronous generic calls per second and their latency through a
// VRXDeviceNX (forwarder, client lock, client, stub) against the generic
// device program that a played device serves on 127.0.0.1, next to the same
// calls made with a bare TCPClient and the stub in the same run. The two
// alternate in rounds so that a change in the machine's load touches both.
// Needs the port mapper on 127.0.0.1. Usage: nx_generic_bench [calls]
// (default 20000 per path and operation).
#include "../common/PlayedDevicePair.h"
#include "client/DeviceProgram4Stubs.h"
#include "client/VRXRPCClient.h"
#include "nx/VRXDeviceNX.h"
#include "rpc/VRXXdr.h"
#include "system/VRXSystem.h"

#include <ace/Log_Msg.h>
#include <ace/Time_Value.h>

#include <rpc/rpc.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace HwLink;

namespace {

using Clock = std::chrono::steady_clock;
// Given both to the played pair and to the header of the bare calls, so the two paths name the
// same device.
constexpr uint32_t kIdHash = 4242;
// Also the lower bound for the calls argument, so that each round makes at least one call per
// path.
constexpr int kRounds = 10;
constexpr int kWarmUp = 500;
constexpr uint32_t kPairs = 16;

VRXDeviceNX* createModel(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new VRXDeviceNX(address, name, R58_DEVICE, 10, parent, system);
}

struct Samples {
    // In microseconds, one entry per successful call; figures() sorts them, so their order in time
    // is lost after it.
    std::vector<double> latencies;
    // Wall time of whole batches, added up over the rounds. It includes the clock reads and the
    // storing of samples, so the rate comes out slightly below what the latencies alone would
    // give.
    double seconds = 0;
    bool failed = false;
};

// One batch of calls; false ends the run.
void batch(Samples& samples, int calls, const std::function<bool()>& call)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        const auto before = Clock::now();
        if (!call()) {
            // The failed call leaves no latency behind, though its time still goes into the total;
            // compare() prints no figures once this is set.
            samples.failed = true;
            break;
        }
        samples.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    samples.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
};

Figures figures(Samples& samples)
{
    // Without samples all figures stay zero, which also keeps the indexing below off an empty
    // vector.
    Figures f;
    if (samples.latencies.empty())
        return f;
    std::sort(samples.latencies.begin(), samples.latencies.end());
    f.perSecond = samples.latencies.size() / samples.seconds;
    f.p50 = samples.latencies[samples.latencies.size() / 2];
    // With 20000 samples p99 is the entry at index 19800 and p50 the one at 10000; with 100
    // samples p99 is index 99, the largest.
    f.p99 = samples.latencies[std::min(samples.latencies.size() - 1, samples.latencies.size() * 99 / 100)];
    return f;
}

bool compare(const char* operation, int calls, const std::function<bool()>& throughDevice,
             const std::function<bool()>& bare)
{
    // These calls run before any Samples exist, so the cost of first calls stays out of the
    // figures.
    for (int i = 0; i < kWarmUp; ++i) {
        if (!throughDevice() || !bare()) {
            std::fprintf(stderr, "%s: warm-up call failed\n", operation);
            return false;
        }
    }
    Samples device;
    Samples reference;
    // The remainder is dropped: 20005 calls give 2000 per round and 20000 in all.
    const int perRound = std::max(1, calls / kRounds);
    // A failure is looked at only between rounds, so after a failed bare batch the device batch of
    // that round still runs.
    for (int round = 0; round < kRounds && !device.failed && !reference.failed; ++round) {
        batch(reference, perRound, bare);
        batch(device, perRound, throughDevice);
    }
    if (device.failed || reference.failed) {
        std::fprintf(stderr, "%s: a call failed\n", operation);
        return false;
    }
    const Figures d = figures(device);
    const Figures r = figures(reference);
    std::printf("%-20s VRXDeviceNX %8.0f calls/s  p50 %6.1f us  p99 %6.1f us\n", operation, d.perSecond, d.p50,
                d.p99);
    std::printf("%-20s bare client %8.0f calls/s  p50 %6.1f us  p99 %6.1f us\n", "", r.perSecond, r.p50, r.p99);
    // Cannot divide by zero: without a failure both paths hold at least one sample per round. 0.50
    // means that the device path makes half as many calls per second.
    std::printf("%-20s ratio device/bare %.2f\n", "", d.perSecond / r.perSecond);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 10; anything above 1000000 is cut to
    // that.
    const int calls = argc > 1 ? std::max(kRounds, std::min(1000000, std::atoi(argv[1]))) : 20000;
    ACE_LOG_MSG->priority_mask(LM_WARNING | LM_ERROR | LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
    if (!Bench::PortmapperAnswers())
        return 2;
    VRXDeviceNX::RegisterModel(R58_DEVICE, &createModel);

    Bench::PlayedDevicePair pair(kIdHash);
    if (!pair.Start())
        return 1;
    VRXDeviceNX& device = pair.device;
    VRX_RPC::TCPClient bare(htonl(INADDR_LOOPBACK), DEVICE_PROGRAM, DEVICE_VERSION);
    bare.SetTimeout(ACE_Time_Value(5));
    if (!bare.Configure()) {
        std::fprintf(stderr, "bare client could not connect\n");
        return 1;
    }
    std::printf("generic device program on 127.0.0.1, synchronous calls, %d per path and operation\n", calls);

    const RequestHeader header{kIdHash, 0, 0};
    auto initiateThroughDevice = [&] {
        VRX_Return result;
        return device.Initiate(&result) && result.error == VRX_SUCCESS;
    };
    auto initiateBare = [&] {
        // Zeroed so that decoding finds null pointers and allocates what it needs, and so that
        // freeing works on a defined reply even if the call failed before decoding.
        RPCResult reply{};
        const bool ok = device_initiate_4(header, &reply, bare.client()) == RPC_SUCCESS && reply.code == 0;
        // Releases what decoding allocated, on failure too; without it each call could leak. The
        // code is read before this.
        clnt_freeres(bare.client(), reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&reply));
        return ok;
    };

    // One array serves as the request of both paths and outlives every call that points at it.
    RegisterPair pairs[kPairs];
    for (uint32_t i = 0; i < kPairs; ++i)
        pairs[i] = RegisterPair{0x1000 + 4 * i, 0};
    auto registersThroughDevice = [&] {
        RegisterContents request{kPairs, pairs};
        VRX_Return result;
        return device.GetRegisterContents(&request, &result) && result.error == VRX_SUCCESS;
    };
    auto registersBare = [&] {
        RegisterContents reply{};
        bool ok = device_get_register_contents_4(header, RegisterContents{kPairs, pairs}, &reply, bare.client()) ==
                      RPC_SUCCESS &&
                  reply.count == kPairs;
        // Must come before the free below, which releases reply.pairs. The count was checked
        // above, so exactly 16 entries are copied and the array cannot overrun.
        if (ok)
            std::copy(reply.pairs, reply.pairs + kPairs, pairs);
        clnt_freeres(bare.client(), reinterpret_cast<xdrproc_t>(&xdr_RegisterContents),
                     reinterpret_cast<caddr_t>(&reply));
        return ok;
    };

    // A failure in the first comparison skips the second, but the shutdowns below still run.
    const bool ok = compare("Initiate", calls, initiateThroughDevice, initiateBare) &&
                    compare("GetRegisterContents", calls, registersThroughDevice, registersBare);
    // Both clients go down before the played device that serves them.
    bare.Shutdown();
    device.Shutdown();
    pair.played.Shutdown();
    return ok ? 0 : 1;
}
