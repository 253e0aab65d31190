// What a QZ5 page implements to receive the board's records: on the host
// update path a record is handed over only with its size, on the command
// completion path whenever its result carries no error.
#pragma once

#include "boards/QZ5/QZ5.h"
#include "core/VRXApplication.h"

namespace HwLink {

class QZ5Application : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessSingleUpdate(const VRX_Return* result) override;

    virtual bool ProcessData(QZ5::VRX_DataQZ5* data);
    virtual bool ProcessConfiguration(QZ5::VRX_ConfigurationQZ5* configuration);
    virtual bool ProcessCalibration(QZ5::VRX_CalibrationQZ5* calibration);
    virtual bool ProcessBoardValue(QZ5::VRX_ValueQZ5* value);
    virtual bool ProcessBoardOutput(QZ5::VRX_OutputQZ5* output);
    virtual bool ProcessExternalBias(QZ5::ExternalBiasQZ5* bias);
};

} // namespace HwLink
