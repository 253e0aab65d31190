// The synchronous operations of the generic device program, as every NX
// device object offers them and as its implementation object (the RPC client
// of a real device, or the device side a simulated device plays) carries
// them out. Each fills the result (code, text, data) and returns whether the
// call went through.
#pragma once

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"
#include "platform/XMLNode.h"

namespace HwLink {

class AbstractDeviceNXSync {
public:
    virtual bool Announce(XMLNode system, VRX_Return* result) = 0;
    virtual bool AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                                     VRX_Return* result) = 0;
    virtual bool RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result) = 0;
    virtual bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) = 0;
    virtual bool SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result) = 0;
    virtual bool SetRegisterContents(const RegisterContents& registers, VRX_Return* result) = 0;
    // The values read replace those of the request's pairs.
    virtual bool GetRegisterContents(RegisterContents* registers, VRX_Return* result) = 0;
    virtual bool UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) = 0;
    virtual bool UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result) = 0;
    virtual bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) = 0;
    virtual bool UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result) = 0;
    virtual bool Initiate(VRX_Return* result) = 0;
    virtual bool Abort(VRX_Return* result) = 0;
    virtual bool ConfigureXML(XMLNode system, VRX_Return* result) = 0;
    virtual bool UploadMap(const RTMap& map, VRX_Return* result) = 0;
    virtual bool ArmMap(VRX_Return* result) = 0;
    // The first integer is the start row; the second is passed on as it is.
    virtual bool InitiateMap(int32_t startRow, int32_t second, VRX_Return* result) = 0;
    virtual bool AbortMap(VRX_Return* result) = 0;
    virtual bool Discover(VRX_Return* result) = 0;
    virtual bool ClearError(VRX_Return* result) = 0;
    virtual ~AbstractDeviceNXSync() = default;
};

} // namespace HwLink
