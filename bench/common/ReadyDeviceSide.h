// The device side of a played device for the benchmarks: answers every
// generic operation at once with code 0. Register reads give each address
// XOR 0x5A5A5A5A; a map upload leaves its value count in uploaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "nx/VRXDeviceNX.h"

namespace Bench {

using namespace HwLink;

// Stands in for a device's own side and does no work, so that a caller measures the path to it and
// not the device. Operations that take a VRX_Return end in ok(), which marks the reply successful;
// their arguments are otherwise ignored, except that GetRegisterContents fills in the registers
// and UploadMap notes the map's size. Objects come from Create and hold no state of their own;
// uploaded is shared by them all.
class ReadyDeviceSide : public AbstractDeviceNX {
public:
    bool Announce(XMLNode, VRX_Return* r) override { return ok(r); }
    bool AddHostToUpdateList(const IPConfiguration&, const UpdateSubscriptionList&, VRX_Return* r) override
    {
        return ok(r);
    }
    bool RemoveHostFromUpdateList(const IPConfiguration&, VRX_Return* r) override { return ok(r); }
    bool SetIPConfiguration(const IPConfiguration&, VRX_Return* r) override { return ok(r); }
    bool SetMemoryChannelValue(const MemChannelArgs&, VRX_Return* r) override { return ok(r); }
    bool SetRegisterContents(const RegisterContents&, VRX_Return* r) override { return ok(r); }
    bool GetRegisterContents(RegisterContents* registers, VRX_Return* r) override
    {
        // Address 0x10 reads as 0x5A5A5A4A, so a caller can check each value from its address
        // alone. A count of 0 writes nothing.
        for (uint32_t i = 0; i < registers->count; ++i)
            registers->pairs[i].value = registers->pairs[i].address ^ 0x5A5A5A5Au;
        // The reply points at the caller's own structure, not at a copy, so that must outlive the
        // use of the reply.
        r->data = registers;
        r->type = VRX_REGISTER_CONTENTS;
        return ok(r);
    }
    bool UploadFPGAFirmware(const FirmwareUpdate&, VRX_Return* r) override { return ok(r); }
    bool UploadOSFirmware(const FirmwareUpdate&, VRX_Return* r) override { return ok(r); }
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate&, VRX_Return* r) override { return ok(r); }
    bool UploadRealtimeApplication(const FirmwareUpdate&, VRX_Return* r) override { return ok(r); }
    bool Initiate(VRX_Return* r) override { return ok(r); }
    bool Abort(VRX_Return* r) override { return ok(r); }
    bool ConfigureXML(XMLNode, VRX_Return* r) override { return ok(r); }
    bool UploadMap(const RTMap& map, VRX_Return* r) override
    {
        // Only the count is kept; the map's values are not read.
        uploaded.store(map.count);
        return ok(r);
    }
    bool ArmMap(VRX_Return* r) override { return ok(r); }
    bool InitiateMap(int32_t, int32_t, VRX_Return* r) override { return ok(r); }
    bool AbortMap(VRX_Return* r) override { return ok(r); }
    bool Discover(VRX_Return* r) override { return ok(r); }
    bool ClearError(VRX_Return* r) override { return ok(r); }
    bool StartUp() override { return true; }
    bool Shutdown() override { return true; }
    // Loop messages are declined in both directions, with no reply to fill in.
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }

    // The device factory of RegisterThisDeviceFactory.
    static AbstractDeviceNX* Create(VRXDeviceNX*) { return new ReadyDeviceSide(); }

    // Static, so a benchmark can read it without holding the object the factory made; atomic, so
    // it may do so from another thread. A later upload overwrites it.
    static inline std::atomic<uint32_t> uploaded{0};

private:
    // Sets only the error code; data and type stay as they came unless the operation set them
    // before.
    static bool ok(VRX_Return* r)
    {
        r->error = VRX_SUCCESS;
        return true;
    }
};

} // namespace Bench
