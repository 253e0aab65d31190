// Implementation object of a real Q99: every model operation is one call of
// the Q99 program (20000004 version 1).
#pragma once

#include "client/AbstractQ99.h"
#include "client/NXModelClient.h"

namespace HwLink {

// Adds no data members to NXModelClient, so the only state is the pointer to the model owner.
// Start-up, shutdown and in-message handling come from that base.
class Q99_Client : public NXModelClient<AbstractQ99> {
public:
    // model is not owned and must stay valid for as long as operations are called.
    explicit Q99_Client(INXModelClientOwner* model);
    ~Q99_Client() override;

    bool SetConfiguration(const Q99VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const Q99Output& output, VRX_Return* result) override;
    // The capacitor is sent as its integer value beside the channel.
    bool Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const Q99Calibrations& calibrations, VRX_Return* result) override;
    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override;
    bool SetDosimetry(const Q99DosimetrySettings& settings, VRX_Return* result) override;
    // Sent to the device as the integer 1 or 0.
    bool SetBeamEnable(bool enable, VRX_Return* result) override;
    bool SetCompensation(const Q99Compensation& compensation, VRX_Return* result) override;
};

} // namespace HwLink
