// The model interface of the T73 detector controller: its synchronous
// operations, which the T73 object answers with its checks and the model
// client answers with one call of the T73 program each.
#pragma once

#include <cstdint>

#include "client/AbstractNXModel.h"
#include "core/VRXRecords.h"
#include "rpc/T73Records.h"

namespace HwLink {

class AbstractT73Sync {
public:
    virtual bool SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SaveConfiguration(VRX_Return* result) = 0;
    virtual bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool ZeroEncoder(VRX_Return* result) = 0;
    virtual bool CalibrateDiscriminators(int32_t channel, VRX_Return* result) = 0;
    virtual bool CalibrateHV(int32_t channel, VRX_Return* result) = 0;
    virtual bool SetCalibration(const T73Calibrations& calibrations, VRX_Return* result) = 0;
    virtual bool ClearCalibration(VRX_Return* result) = 0;
    virtual bool ClearOverflow(int32_t channel, VRX_Return* result) = 0;
    virtual ~AbstractT73Sync() = default;
};

class AbstractT73 : public AbstractNXModel<AbstractT73Sync> {
public:
    virtual bool ReloadSavedConfiguration() = 0;
    virtual bool ReSaveConfiguration() = 0;
};

} // namespace HwLink
