// The update-subscriber interface of the Q99 page: the base's handlers,
// then one per Q99 record. Each record is lent for the call.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/Q99Records.h"

namespace HwLink {

class Q99Application : public VRXApplication {
public:
    // Types 176 to 182 to their handlers (176 only at its record's size;
    // 177 to the auxiliary readbacks, then to the ion-chamber readbacks 24
    // bytes further); the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // Defaults: nothing, false.
    virtual bool ProcessData(Q99Data* data);
    virtual bool ProcessVariableConfiguration(Q99VariableConfiguration* configuration);
    virtual bool ProcessOutput(Q99Output* output);
    virtual bool ProcessCalibration(Q99Calibrations* calibrations);
    virtual bool ProcessHardwareConfiguration(Q99HardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(Q99AuxiliaryReadbacks* readbacks);
    virtual bool ProcessCompensation(Q99Compensation* compensation);
    virtual bool ProcessICReadbacks(Q99ICReadbacks* readbacks);

private:
    // Both halves of the one readbacks record.
    bool ProcessReadbacks(Q99Readbacks* readbacks);
};

} // namespace HwLink
