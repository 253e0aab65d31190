// A played K88S's implementation object: its commands reach the K88S
// simulator; the records it answers, its samples and its calibrations
// become the device's records, and its sweeps go to the device's
// subscriber while their message lives.
#pragma once

#include "client/AbstractK88S.h"
#include "sim/NXModelPlayed.h"

namespace HwLink {

class K88S;

class K88S_Played : public NXModelPlayed<AbstractK88S> {
public:
    explicit K88S_Played(K88S* device);

    bool SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K88SOutput& output, VRX_Return* result) override;
    bool SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result) override;
    bool SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result) override;
    bool Calibrate(int channel, K88SRange range, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool ZeroEncoder(VRX_Return* result) override;
    bool SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K88SCompensation& compensation, VRX_Return* result) override;
    // The simulated device keeps no saved configuration.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }

protected:
    void ApplyReply(uint8_t command, const uint8_t* data, uint32_t length) override;
    void ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length) override;
    void HoldSettings() override;

private:
    void ApplyCalibrations(const uint8_t* data, uint32_t length);
    void DeliverSweep(const uint8_t* data, uint32_t length);

    K88S* const _k88s;
};

} // namespace HwLink
