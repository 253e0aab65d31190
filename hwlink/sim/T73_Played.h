// A played T73's implementation object: its commands reach the T73
// simulator; the set-up it echoes and the samples it produces become the
// device's records.
#pragma once

#include "client/AbstractT73.h"
#include "sim/NXModelPlayed.h"

namespace HwLink {

class T73;

class T73_Played : public NXModelPlayed<AbstractT73> {
public:
    explicit T73_Played(T73* device);

    bool SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result) override;
    bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result) override;
    bool ZeroEncoder(VRX_Return* result) override;
    bool CalibrateDiscriminators(int32_t channel, VRX_Return* result) override;
    bool CalibrateHV(int32_t channel, VRX_Return* result) override;
    bool SetCalibration(const T73Calibrations& calibrations, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool ClearOverflow(int32_t channel, VRX_Return* result) override;
    // The simulated device keeps no saved configuration.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }

protected:
    void ApplyReply(uint8_t command, const uint8_t* data, uint32_t length) override;
    void ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length) override;
    void HoldSettings() override;

private:
    T73* const _t73;
};

} // namespace HwLink
