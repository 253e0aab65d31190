// The model interface of the Q77 ion-chamber electrometer: its synchronous
// operations (each fills the result and says whether the call went through)
// and what an implementation object of the model adds.
#pragma once

#include <cstdint>

#include "client/AbstractNXModel.h"
#include "core/VRXRecords.h"
#include "core/VRXTypes.h"
#include "rpc/Q77Records.h"

namespace HwLink {

class AbstractQ77Sync {
public:
    virtual bool SetConfiguration(const Q77VariableConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SaveConfiguration(VRX_Return* result) = 0;
    virtual bool SetOutput(const Q77Output& output, VRX_Return* result) = 0;
    virtual bool SetMonitorCharge(float charge, VRX_Return* result) = 0;
    // -1 every channel, 0 to 127 one channel, 128 the HCC, 129 the high voltage.
    virtual bool Calibrate(int channel, VRX_Return* result) = 0;
    virtual bool ClearCalibration(VRX_Return* result) = 0;
    virtual bool SetCalibration(const Q77Calibrations& calibrations, VRX_Return* result) = 0;
    virtual bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) = 0;
    virtual bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) = 0;
    virtual bool SetDosimetry(const Q77DosimetrySettings& settings, VRX_Return* result) = 0;
    virtual bool SetBeamEnable(bool enable, VRX_Return* result) = 0;
    virtual bool SetCompensation(const Q77Compensation& compensation, VRX_Return* result) = 0;
    virtual bool ClearNVRAM(VRX_Return* result) = 0;
    // result->data is the caller's NVRAMBuffer (its length the capacity);
    // size 0 reads one sample, 0xFFFFFFFF everything.
    virtual bool ReadNVRAM(uint32_t size, VRX_Return* result) = 0;
    virtual ~AbstractQ77Sync() = default;
};

class AbstractQ77 : public AbstractNXModel<AbstractQ77Sync> {
public:
    virtual bool ReloadSavedConfiguration() = 0;
    virtual bool ReSaveConfiguration() = 0;
};

// What the Q77 client needs of its device besides the model connection:
// the secondary FPGA image goes through the device's generic program.
class IQ77GenericUpload {
public:
    virtual ~IQ77GenericUpload() = default;
    virtual bool GenericUploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) = 0;
};

} // namespace HwLink
