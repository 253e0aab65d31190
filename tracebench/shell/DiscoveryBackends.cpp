#include "shell/DiscoveryBackends.h"

namespace Tracebench {

namespace {

bool Unavailable(HwLink::VRX_Return* result)
{
    if (result)
        result->error = HwLink::VRX_NOT_SUPPORTED;
    return false;
}

// The device library of this build has no Ethernet device classes: every
// request fails and nothing is created.
class NoNXDiscovery : public NXDiscoveryBackend {
public:
    bool available() const override { return false; }
    bool AnnounceAll(HwLink::VRXSystem*, HwLink::VRXCompletionFunction) override { return false; }
    HwLink::VRXHardware* CreateFromXML(const XMLNode&) override { return nullptr; }
    void ProcessDeviceInformation(HwLink::VRXHardware*, const XMLNode&) override {}
    bool IsDeviceNX(const HwLink::VRXHardware*) const override { return false; }
    uint32_t IPAddressOf(const HwLink::VRXHardware*) const override { return 0; }
    uint32_t IDHashOf(const HwLink::VRXHardware*) const override { return 0; }
    HwLink::VRXHardware* CreateProbe(const char*, const char*, HwLink::VRXSystem*) override { return nullptr; }
    bool Announce(HwLink::VRXHardware*, const XMLNode*, HwLink::VRX_Return* result) override
    {
        return Unavailable(result);
    }
    bool Discover(HwLink::VRXHardware*, HwLink::VRX_Return* result) override { return Unavailable(result); }
};

// Nor loop controller classes.
class NoLoopDiscovery : public LoopDiscoveryBackend {
public:
    bool available() const override { return false; }
    bool LockQueryAll(HwLink::VRXCompletionFunction) override { return false; }
    HwLink::VRXHardware* CreateController(const char*, uint32_t, uint16_t) override { return nullptr; }
    bool LockQuery(HwLink::VRXHardware*, HwLink::VRX_Return* result) override { return Unavailable(result); }
    void QueueLockQuery(HwLink::VRXHardware*) override {}
    bool IsController(const HwLink::VRXHardware*) const override { return false; }
    uint32_t IPAddressOf(const HwLink::VRXHardware*) const override { return 0; }
    bool EnableFastUpdate(HwLink::VRXHardware*, bool, unsigned, unsigned, HwLink::VRX_Return* result) override
    {
        return Unavailable(result);
    }
    bool Discover(HwLink::VRXHardware*, HwLink::VRX_Return* result) override { return Unavailable(result); }
    HwLink::VRXHardware* CreateBootLoader(uint32_t, uint16_t) override { return nullptr; }
};

} // namespace

std::shared_ptr<NXDiscoveryBackend> DefaultNXDiscoveryBackend()
{
    return std::make_shared<NoNXDiscovery>();
}

std::shared_ptr<LoopDiscoveryBackend> DefaultLoopDiscoveryBackend()
{
    return std::make_shared<NoLoopDiscovery>();
}

} // namespace Tracebench
