// A played Q77's implementation object: its commands reach the Q77
// simulator; the records it answers, its samples and its calibrations
// become the device's records.
#pragma once

#include "client/AbstractQ77.h"
#include "nx/Q77/Q77.h"
#include "sim/IonChamberPlayed.h"

namespace HwLink {

class Q77_Played : public IonChamberPlayed<Q77, AbstractQ77, Q77RecordSet> {
public:
    explicit Q77_Played(Q77* device);

    bool SetMonitorCharge(float charge, VRX_Return* result) override;
    bool Calibrate(int channel, VRX_Return* result) override;
    // A played Q77 takes the image through its generic side (the device
    // does not come here for it): 19.
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    // Nothing is kept there, so nothing is left to clear: code 0. The map
    // upload of the device side clears it after every map.
    bool ClearNVRAM(VRX_Return* result) override;
    // Nothing to read: 19.
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
    // The simulated device keeps no saved configuration.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }
};

} // namespace HwLink
