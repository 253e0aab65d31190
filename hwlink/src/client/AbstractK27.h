// The model interface of the K27 electrometer: its synchronous operations
// (AbstractK27Sync) and what an implementation object of the model adds
// (AbstractK27).
#pragma once

#include <cstdint>

#include "client/AbstractNXModel.h"
#include "core/VRXTypes.h"
#include "rpc/K27Records.h"

namespace HwLink {

class AbstractK27Sync {
public:
    virtual bool SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SaveConfiguration(VRX_Return* result) = 0;
    virtual bool SetOutput(const K27Output& output, VRX_Return* result) = 0;
    virtual bool Calibrate(int32_t channel, VRX_Return* result) = 0;
    virtual bool ClearCalibration(VRX_Return* result) = 0;
    virtual bool SetCalibration(const K27Calibrations& calibrations, VRX_Return* result) = 0;
    virtual bool SetCompensation(const K27Compensations& compensations, VRX_Return* result) = 0;
    virtual bool EnablePid(const K27PidArgs& args, VRX_Return* result) = 0;
    virtual bool SetPidParameters(const K27PidSetup& setup, VRX_Return* result) = 0;
    virtual ~AbstractK27Sync() = default;
};

class AbstractK27 : public AbstractNXModel<AbstractK27Sync> {
public:
    virtual bool ReloadSavedConfiguration() = 0;
    virtual bool ReSaveConfiguration() = 0;
};

} // namespace HwLink
