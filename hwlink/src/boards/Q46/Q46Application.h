// What a Q46 page implements to receive the board's records: on the host
// update path a record is handed over only with its size, on the command
// completion path whenever its result carries no error.
#pragma once

#include "boards/Q46/Q46.h"
#include "core/VRXApplication.h"

namespace HwLink {

class Q46Application : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessSingleUpdate(const VRX_Return* result) override;

    virtual bool ProcessData(Q46::VRX_DataQ46* data);
    virtual bool ProcessConfiguration(Q46::VRX_ConfigurationQ46* configuration);
    virtual bool ProcessCalibration(Q46::VRX_CalibrationQ46* calibration);
    virtual bool ProcessBoardValue(Q46::VRX_ValueQ46* value);
    virtual bool ProcessBoardOutput(Q46::VRX_OutputQ46* output);
};

} // namespace HwLink
