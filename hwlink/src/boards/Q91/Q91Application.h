// What a Q91 page implements to receive the board's records: on the host
// update path a record is handed over only with its size (a posted entry of
// both calibration sets reaches ProcessCalibration once per set), on the
// command completion path whenever its result carries no error.
#pragma once

#include "boards/Q91/Q91.h"
#include "core/VRXApplication.h"

namespace HwLink {

class Q91Application : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessSingleUpdate(const VRX_Return* result) override;

    virtual bool ProcessData(Q91::VRX_DataQ91* data);
    virtual bool ProcessConfiguration(Q91::VRX_ConfigurationQ91* configuration);
    virtual bool ProcessCalibration(Q91::VRX_CalibrationQ91* calibration);
    virtual bool ProcessBoardValue(Q91::VRX_ValueQ91* value);
    virtual bool ProcessBoardOutput(Q91::VRX_OutputQ91* output);
    virtual bool ProcessExternalBias(Q91::VRX_ExternalBiasQ91* bias);
};

} // namespace HwLink
