// The update-subscriber interface of the T73 page: the base's handlers,
// then one per T73 record.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/T73Records.h"

namespace HwLink {

class T73Application : public VRXApplication {
public:
    // Types 144 to 150 to their handlers; the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // Each record is lent for the call. Defaults: nothing, false.
    virtual bool ProcessData(T73Data* data);
    virtual bool ProcessVariableConfiguration(T73VariableConfiguration* configuration);
    virtual bool ProcessEncoderConfiguration(T73EncoderConfiguration* configuration);
    virtual bool ProcessTestPulseConfiguration(T73TestPulseConfiguration* configuration);
    virtual bool ProcessHardwareConfiguration(T73HardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(T73AuxiliaryReadbacks* readbacks);
    virtual bool ProcessCalibration(T73Calibrations* calibrations);
};

} // namespace HwLink
