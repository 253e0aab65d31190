// The update-subscriber interface of the Q77 page: the base's handlers,
// then one per Q77 record. Each record is lent for the call.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/Q77Records.h"

namespace HwLink {

class Q77Application : public VRXApplication {
public:
    // Types 136 to 143 to their handlers (136 only at its record's size);
    // the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // Defaults: nothing, false.
    virtual bool ProcessData(Q77Data* data);
    virtual bool ProcessVariableConfiguration(Q77VariableConfiguration* configuration);
    virtual bool ProcessOutput(Q77Output* output);
    virtual bool ProcessCalibration(Q77Calibrations* calibrations);
    virtual bool ProcessHardwareConfiguration(Q77HardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(Q77AuxiliaryReadbacks* readbacks);
    virtual bool ProcessCompensation(Q77Compensation* compensation);
    virtual bool ProcessICReadbacks(Q77ICReadbacks* readbacks);
};

} // namespace HwLink
