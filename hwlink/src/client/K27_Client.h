// Implementation object of a real K27: the model client of the K27 program
// (20000008 version 1), one procedure call per operation.
#pragma once

#include "client/AbstractK27.h"
#include "client/NXModelClient.h"

namespace HwLink {

class K27_Client : public NXModelClient<AbstractK27> {
public:
    explicit K27_Client(INXModelClientOwner* model);
    ~K27_Client() override;

    bool SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K27Output& output, VRX_Return* result) override;
    bool Calibrate(int32_t channel, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const K27Calibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K27Compensations& compensations, VRX_Return* result) override;
    bool EnablePid(const K27PidArgs& args, VRX_Return* result) override;
    bool SetPidParameters(const K27PidSetup& setup, VRX_Return* result) override;

    // The device keeps its saved configuration itself.
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }
};

} // namespace HwLink
