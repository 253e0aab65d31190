// Implementation object of a real Q77: every model operation is one call of
// the Q77 program (20000004 version 3). The secondary FPGA image goes back
// to the device, whose generic program takes it.
#pragma once

#include "client/AbstractQ77.h"
#include "client/NXModelClient.h"

namespace HwLink {

class Q77_Client : public NXModelClient<AbstractQ77> {
public:
    // model: the device; it also serves the generic upload (IQ77GenericUpload).
    explicit Q77_Client(INXModelClientOwner* model);
    ~Q77_Client() override;

    bool SetConfiguration(const Q77VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const Q77Output& output, VRX_Return* result) override;
    bool SetMonitorCharge(float charge, VRX_Return* result) override;
    bool Calibrate(int channel, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const Q77Calibrations& calibrations, VRX_Return* result) override;
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override;
    bool SetDosimetry(const Q77DosimetrySettings& settings, VRX_Return* result) override;
    bool SetBeamEnable(bool enable, VRX_Return* result) override;
    bool SetCompensation(const Q77Compensation& compensation, VRX_Return* result) override;
    bool ClearNVRAM(VRX_Return* result) override;
    // The reply's bytes into the caller's buffer record (result->data):
    // type 122 and code 0 when they fit; 15 "No buffer provided." without a
    // record, 15 "Insufficient buffer provided." without its data or with
    // too little room (the buffer untouched); -401 for an empty reply.
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
    // Nothing is kept on this side: true.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

private:
    IQ77GenericUpload* _uploads;
};

} // namespace HwLink
