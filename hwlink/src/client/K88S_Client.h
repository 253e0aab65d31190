// Implementation object of a real K88S: every model operation is one call
// of the K88S program (20000003 version 4).
#pragma once

#include "client/AbstractK88S.h"
#include "client/NXModelClient.h"

namespace HwLink {

class K88S_Client : public NXModelClient<AbstractK88S> {
public:
    explicit K88S_Client(INXModelClientOwner* model);
    ~K88S_Client() override;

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

    // The device keeps its saved configuration itself.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;
};

} // namespace HwLink
