// What a Q45 page implements to receive the board's records: on the host
// update path a record is handed over only with its size (a posted entry of
// both calibration sets reaches ProcessCalibration once per set), on the
// command completion path whenever its result carries no error. The
// monitor voltage has no handler.
#pragma once

#include "boards/Q45/Q45.h"
#include "core/VRXApplication.h"

namespace HwLink {

class Q45Application : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessSingleUpdate(const VRX_Return* result) override;

    virtual bool ProcessData(Q45::VRX_DataQ45* data);
    virtual bool ProcessConfiguration(Q45::VRX_ConfigurationQ45* configuration);
    virtual bool ProcessCalibration(Q45::VRX_CalibrationQ45* calibration);
    virtual bool ProcessBoardValue(Q45::VRX_ValueQ45* value);
    virtual bool ProcessBoardOutput(Q45::VRX_OutputQ45* output);
    virtual bool ProcessBoardTemperature(Q45::VRX_TemperatureQ45* temperature);
    virtual bool ProcessBoardPressure(Q45::VRX_PressureQ45* pressure);
    virtual bool ProcessExternalBias(Q45::VRX_ExternalBiasQ45* bias);
    virtual bool ProcessSignalBias(Q45::VRX_SignalBiasQ45* bias);
};

} // namespace HwLink
