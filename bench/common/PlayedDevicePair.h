// A device that a played R58 serves on 127.0.0.1 for the benchmarks: the
// played device (the generic device program, its device side the ready
// one) and a real-role device of the same serial number connected to it;
// and the check for the port mapper both need.
#pragma once

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ReadyDeviceSide.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

namespace Bench {

// False, with a line on the standard error, when no port mapper answers on
// 127.0.0.1.
inline bool PortmapperAnswers()
{
    sockaddr_in portmapper{};
    portmapper.sin_family = AF_INET;
    portmapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (pmap_getport(&portmapper, PMAPPROG, PMAPVERS, IPPROTO_TCP) != 0)
        return true;
    std::fprintf(stderr, "no port mapper answers on 127.0.0.1\n");
    return false;
}

class PlayedDevicePair {
public:
    explicit PlayedDevicePair(uint32_t serial)
        : played("127.0.0.1", "played", R58_DEVICE, 10, nullptr, &_system), device("127.0.0.1", "device", R58_DEVICE, 10)
    {
        played.setSerialNumber(std::to_string(serial).c_str());
        played.setThisDevice(true);
        device.setSerialNumber(std::to_string(serial).c_str());
    }
    // False, with a line on the standard error, when the program could not
    // be served or reached.
    bool Start()
    {
        if (played.StartUp() && device.StartUp() && device.isConnected())
            return true;
        std::fprintf(stderr, "the device program could not be served or reached\n");
        return false;
    }

private:
    static bool UseReadySide()
    {
        VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, &ReadyDeviceSide::Create);
        return true;
    }
    // In this order: the side registered and the played device's system
    // made before the devices, the system gone after them.
    const bool _readySide = UseReadySide();
    VRXSystem _system;

public:
    VRXDeviceNX played;
    VRXDeviceNX device;
};

} // namespace Bench
