// The update-subscriber interface of the K88S page: the base's handlers,
// then one per K88S record. Update 134 carries two records, the auxiliary
// readbacks (bytes 0 to 27) and the ion-chamber readbacks (from byte 28),
// and goes to both handlers in that order.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/K88SRecords.h"

namespace HwLink {

class K88SApplication : public VRXApplication {
public:
    // The K88S's types to their handlers (a data sample only when it is
    // exactly a K88SData long); the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;

    // Each record is lent for the call. Default: nothing, false.
    virtual bool ProcessSweepData(K88SSweepData* sweep);
    virtual bool ProcessData(K88SData* data);
    virtual bool ProcessVariableConfiguration(K88SVariableConfiguration* configuration);
    virtual bool ProcessOutput(K88SOutput* output);
    virtual bool ProcessEncoderConfiguration(K88SEncoderConfiguration* configuration);
    virtual bool ProcessAnalogOutputWaveform(K88SAnalogOutputWaveform* waveform);
    virtual bool ProcessCalibration(K88SCalibrations* calibrations);
    virtual bool ProcessHardwareConfiguration(K88SHardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(K88SAuxiliaryReadbacks* readbacks);
    virtual bool ProcessCompensation(K88SCompensation* compensation);
    virtual bool ProcessICReadbacks(K88SICReadbacks* readbacks);

private:
    bool ProcessReadbacks(K88SReadbacks* readbacks);
};

} // namespace HwLink
