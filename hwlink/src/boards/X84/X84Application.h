// What the X84 page implements to hear of its board's records.
#pragma once

#include "boards/X84/X84.h"
#include "core/VRXApplication.h"

namespace HwLink {

class X84Application : public VRXApplication {
public:
    // Host updates: each record type with its record's length (and 121).
    bool ProcessUpdates(VRX_Return* result) override;
    // Command results: the record types of the board.
    bool ProcessSingleUpdate(const VRX_Return* result) override;

    virtual bool ProcessData(X84::VRX_DataX84* data);
    virtual bool ProcessConfiguration(X84::VRX_ConfigurationX84* configuration);
    virtual bool ProcessCalibration(X84::VRX_CalibrationX84* calibration);
    virtual bool ProcessBoardValue(X84::VRX_ValueX84* value);
    virtual bool ProcessBoardOutput(X84::VRX_OutputX84* output);
};

} // namespace HwLink
