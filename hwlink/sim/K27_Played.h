// A played K27's implementation object: its commands reach the K27
// simulator; the records it answers, its samples and its calibrations
// become the device's records.
#pragma once

#include "client/AbstractK27.h"
#include "sim/NXModelPlayed.h"

namespace HwLink {

class K27;

class K27_Played : public NXModelPlayed<AbstractK27> {
public:
    explicit K27_Played(K27* device);

    bool SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K27Output& output, VRX_Return* result) override;
    bool Calibrate(int32_t channel, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const K27Calibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K27Compensations& compensations, VRX_Return* result) override;
    bool EnablePid(const K27PidArgs& args, VRX_Return* result) override;
    bool SetPidParameters(const K27PidSetup& setup, VRX_Return* result) override;
    // The simulated device keeps no saved configuration.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }

protected:
    void ApplyReply(uint8_t command, const uint8_t* data, uint32_t length) override;
    void ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length) override;
    void HoldSettings() override;

private:
    void ApplyCalibrations(const uint8_t* data, uint32_t length);

    K27* const _k27;
};

} // namespace HwLink
