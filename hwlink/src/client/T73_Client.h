// Implementation object of a real T73: one call of the T73 program
// (20000005 version 2) per operation, the procedure numbered as the
// command.
#pragma once

#include "client/AbstractT73.h"
#include "client/NXModelClient.h"

namespace HwLink {

class T73_Client : public NXModelClient<AbstractT73> {
public:
    explicit T73_Client(INXModelClientOwner* model);
    ~T73_Client() override;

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
    // Nothing is kept on this side.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }
};

} // namespace HwLink
