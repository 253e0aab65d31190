// The update-subscriber interface of the K27 page: the base's handlers,
// then one per K27 record. Records are lent for the call.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/K27Records.h"

namespace HwLink {

class K27Application : public VRXApplication {
public:
    // The K27 records to their handlers (a data sample only when its entry
    // is exactly one sample long); the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // Defaults: nothing, false.
    virtual bool ProcessData(K27Data* data);
    virtual bool ProcessVariableConfiguration(K27VariableConfiguration* configuration);
    virtual bool ProcessOutput(K27Output* output);
    virtual bool ProcessCalibration(K27Calibrations* calibrations);
    virtual bool ProcessCompensation(K27Compensations* compensations);
    virtual bool ProcessHardwareConfiguration(K27HardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(K27AuxiliaryReadbacks* readbacks);
    virtual bool ProcessPidSetup(K27PidSetup* setup);
};

} // namespace HwLink
