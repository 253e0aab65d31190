// tracebench-sim: plays the local devices of a system file on 127.0.0.1
// until SIGINT or SIGTERM, so that device objects of another process (a
// test, a benchmark) can talk to them as to real devices. A process cannot
// hold a played device and a client object of the same device, which is
// why this runs on its own.
//
//   tracebench-sim <system file>
//
// Exit codes: 0 after a signal, 1 for a file that does not load, 2 for a
// file this program does not play (a local host, a device off loopback,
// no local device), 3 without a port mapper on 127.0.0.1, 4 when a device
// does not start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "nx/VRXDeviceNX.h"
#include "platform/NetAdapters.h"
#include "system/VRXHost.h"
#include "system/VRXSystem.h"
#include "tests/support/LoopbackTestSupport.h"

using namespace HwLink;

namespace {

bool isLoopback(uint32_t address)
{
    return (ntohl(address) >> 24) == 127;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: %s <system file>\n", argv[0]);
        return argc == 2 ? 0 : 2;
    }
    // Its readers follow it line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Every thread started from here on leaves these signals to main.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<VRXSystem> system(new VRXSystem());
    if (!system->LoadSystem(argv[1])) {
        std::fprintf(stderr, "tracebench-sim: %s does not load: %s\n", argv[1], system->lastLoadError().c_str());
        return 1;
    }
    for (const auto& entry : system->hosts()) {
        if (entry.second && entry.second->isThisDevice()) {
            std::fprintf(stderr,
                         "tracebench-sim: %s names a local host; the program that serves the host program "
                         "(the GUI) plays such a file\n",
                         argv[1]);
            return 2;
        }
    }

    std::vector<VRXDeviceNX*> played;
    for (VRXHardware* hardware : system->GetLoops()) {
        VRXDeviceNX* device = dynamic_cast<VRXDeviceNX*>(hardware);
        if (!device || !device->isThisDevice()) {
            std::printf("tracebench-sim: %s is left alone (not a local device)\n", hardware->deviceName());
            continue;
        }
        if (!isLoopback(device->IPAddress())) {
            std::fprintf(stderr, "tracebench-sim: %s is at %s; devices are played on 127.0.0.1 only\n",
                         device->deviceName(), Platform::DottedAddress(device->IPAddress()).c_str());
            return 2;
        }
        played.push_back(device);
    }
    if (played.empty()) {
        std::fprintf(stderr, "tracebench-sim: %s has no local device to play\n", argv[1]);
        return 2;
    }
    if (!LoopbackTest::PortmapperAvailable()) {
        std::fprintf(stderr, "tracebench-sim: no port mapper answers on 127.0.0.1 (start rpcbind)\n");
        return 3;
    }

    for (VRXDeviceNX* device : played) {
        if (!device->StartUp()) {
            std::fprintf(stderr, "tracebench-sim: %s does not start\n", device->deviceName());
            return 4;
        }
    }
    for (VRXDeviceNX* device : played)
        std::printf("tracebench-sim: playing %s %s sn %s on %s\n", device->deviceTypeString(), device->deviceName(),
                    device->serialNumber(), Platform::DottedAddress(device->IPAddress()).c_str());
    std::printf("tracebench-sim: serving %zu device(s)\n", played.size());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("tracebench-sim: stopping on signal %d\n", received);
    for (VRXDeviceNX* device : played)
        device->Shutdown();
    system.reset();
    std::fflush(stdout);
    return 0;
}
