// The model interface of the Q99 ion-chamber electrometer: its synchronous
// operations (each fills the result and says whether the call went
// through). The Q99 has no saved-configuration operations of its own.
#pragma once

#include "client/AbstractNXModel.h"
#include "core/VRXRecords.h"
#include "core/VRXTypes.h"
#include "rpc/Q99Records.h"

namespace HwLink {

class AbstractQ99Sync {
public:
    virtual bool SetConfiguration(const Q99VariableConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SaveConfiguration(VRX_Return* result) = 0;
    virtual bool SetOutput(const Q99Output& output, VRX_Return* result) = 0;
    // 0 to 63 one channel, -1 every channel, 64 the HCC, 65 its integrator,
    // 129 the high voltage; with the integration capacitor to calibrate.
    virtual bool Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result) = 0;
    virtual bool ClearCalibration(VRX_Return* result) = 0;
    virtual bool SetCalibration(const Q99Calibrations& calibrations, VRX_Return* result) = 0;
    virtual bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) = 0;
    virtual bool SetDosimetry(const Q99DosimetrySettings& settings, VRX_Return* result) = 0;
    virtual bool SetBeamEnable(bool enable, VRX_Return* result) = 0;
    virtual bool SetCompensation(const Q99Compensation& compensation, VRX_Return* result) = 0;
    virtual ~AbstractQ99Sync() = default;
};

class AbstractQ99 : public AbstractNXModel<AbstractQ99Sync> {
};

} // namespace HwLink
