// Discovery on the local networks: the run that clears the system and
// finds the Ethernet devices (announce), the loop controllers (lock query)
// and the boot-loader device (ping), adding by address, and the discovery
// of the loops and boards behind an object. Written against the backends
// of DiscoveryBackends.h; every address it sends to passes the network
// confinement first.
#pragma once

#include "shell/DiscoveryBackends.h"
#include "shell/DiscoveryEngine.h"
#include "shell/NetworkConfinement.h"
#include "shell/PingHostAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tracebench {

using Pinger = std::function<PingResult(const QHostAddress& address)>;

class NetworkDiscovery : public DiscoveryEngine {
public:
    struct Settings {
        // How long a run waits for the system to be cleared.
        int clearTimeoutMs = 10000;
        // Devices, and controllers, one run takes at most.
        int maxObjectsPerRun = 256;
    };

    // Fixed by the devices.
    static constexpr uint16_t kControllerPort = 100;
    static constexpr uint16_t kLockPort = 101;
    static constexpr uint16_t kBootLoaderPort = 100;
    static const char* const kBootLoaderAddress;
    // Fast-update settings while a controller's boards are found.
    static constexpr int kAsyncBufferBytes = 32768;
    static constexpr unsigned short kAsyncPort = 50000;
    static constexpr int kAsyncTimeoutMs = 500;
    static constexpr unsigned kAsyncRateFinding = 0;
    static constexpr unsigned kAsyncRateRunning = 5;
    static constexpr unsigned kAsyncSecondRate = 4;
    // Bytes of a device-information text.
    static constexpr int kDeviceInformationBytes = 65536;
    static constexpr int kLockRecordBytes = 70;

    NetworkDiscovery(std::shared_ptr<NXDiscoveryBackend> nx, std::shared_ptr<LoopDiscoveryBackend> loop,
                     NetworkConfinement confinement = NetworkConfinement::FromEnvironment());

    void setSettings(const Settings& settings) { _settings = settings; }
    const Settings& settings() const { return _settings; }
    // Pings go through this (PingHostAddress unless set).
    void setPinger(Pinger pinger) { _pinger = std::move(pinger); }
    const NetworkConfinement& confinement() const { return _confinement; }

    bool available() const override;
    QString initialAddress() const override;
    bool FindLoopControllers(DiscoveryRun& run) override;
    bool ProbeIPAddress(DiscoveryRun& run, const QHostAddress& address) override;
    std::vector<HwLink::VRXHardware*>* DiscoverSubDevices(HwLink::VRXHardware* hardware) override;
    void RefreshLockOwners(HwLink::VRXSystem* system) override;

    // The name of a controller from its lock record (zeros already at
    // bytes 37 and 69): the text at byte 6, printable characters only, or
    // "R22@<address>" when it has none or is uninitialised.
    static QString ControllerName(const uint8_t* lockRecord, uint32_t address);

    // What the reply handlers made in the task in progress, in order.
    static std::vector<HwLink::VRXHardware*> foundDevices;
    static std::vector<HwLink::VRXHardware*> foundLoopControllers;

private:
    class TaskScope;
    friend void ProcessAnnounceReply(HwLink::VRX_Return result);
    friend void ProcessLockQueryReply(HwLink::VRX_Return result);
    enum class Probe { Added, Absent, Failed };

    PingResult Ping(uint32_t address) const;
    // Pings before sub-device discovery; false when the object is not to
    // be talked to.
    bool Reachable(HwLink::VRXHardware* hardware, uint32_t address) const;
    Probe ProbeController(DiscoveryRun& run, uint32_t address, const QString& dotted);
    Probe ProbeDevice(DiscoveryRun& run, const QString& dotted, QString* error);
    void FindBootLoader(DiscoveryRun& run, const std::vector<uint32_t>& announced);
    std::vector<HwLink::VRXHardware*>* DiscoverBehindDevice(HwLink::VRXHardware* device);
    std::vector<HwLink::VRXHardware*>* DiscoverBehindController(HwLink::VRXHardware* controller);
    bool TakeDeviceReply(const XMLNode& document);
    bool TakeLockReply(HwLink::VRX_Return result);

    std::shared_ptr<NXDiscoveryBackend> _nx;
    std::shared_ptr<LoopDiscoveryBackend> _loop;
    NetworkConfinement _confinement;
    Settings _settings;
    Pinger _pinger;
    // Per task: whether the object cap was reported.
    bool _devicesCapped = false;
    bool _controllersCapped = false;
};

// The completion functions of the announce and lock-query broadcasts: each
// makes the object of one reply and appends it to its list. They act only
// inside a task of a NetworkDiscovery.
void ProcessAnnounceReply(HwLink::VRX_Return result);
void ProcessLockQueryReply(HwLink::VRX_Return result);

} // namespace Tracebench
