// The model interface of the K88S electrometer: its synchronous operations,
// answered by the K88S object itself (with its checks) and by K88S_Client
// for a real device (one call of the K88S program each).
#pragma once

#include "client/AbstractNXModel.h"
#include "core/VRXTypes.h"
#include "rpc/K88SRecords.h"

namespace HwLink {

class AbstractK88SSync {
public:
    virtual bool SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SaveConfiguration(VRX_Return* result) = 0;
    virtual bool SetOutput(const K88SOutput& output, VRX_Return* result) = 0;
    virtual bool SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result) = 0;
    virtual bool Calibrate(int channel, K88SRange range, VRX_Return* result) = 0;
    virtual bool ClearCalibration(VRX_Return* result) = 0;
    virtual bool ZeroEncoder(VRX_Return* result) = 0;
    virtual bool SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result) = 0;
    virtual bool SetCompensation(const K88SCompensation& compensation, VRX_Return* result) = 0;
    virtual ~AbstractK88SSync() = default;
};

class AbstractK88S : public AbstractNXModel<AbstractK88SSync> {
public:
    virtual bool ReloadSavedConfiguration() = 0;
    virtual bool ReSaveConfiguration() = 0;
};

} // namespace HwLink
