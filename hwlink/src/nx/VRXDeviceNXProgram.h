// Device-side bodies of the generic device program for the devices this
// process plays: each finds its device by the request's id hash and calls
// the device's synchronous operation.
//
// Only devices played here are served: a request for a real device's id is
// answered as for an unknown id, so the service never passes calls on to
// real devices. Procedures that change the device (IP configuration,
// uploads, configuration, register writes, the loop-frame relay) are taken
// only from this computer or from a host subscribed to the device; a
// subscription (and a host an announce names) only for the caller's own
// address, or for an address of this computer when the caller is this
// computer.
#pragma once

#include <cstdint>

#include "nx/VRXDeviceNX.h"

#include "core/VRXTypes.h"
#include "programs/DeviceProgram4.h"

namespace HwLink {

class VRXDeviceNX;

class VRXDeviceNXProgramHandler : public DeviceProgramHandler {
public:
    static const char* const UNKNOWN_HOST_TEXT; // "Command from unknown host."

    static VRXDeviceNXProgramHandler& Instance();

    // The device of the id hash when this process plays it, else null.
    static VRXDeviceNX* PlayedDevice(uint32_t idHash);
    // Whether the caller (IPv4, network byte order; 0 unknown) may change
    // the device's state.
    static bool AcceptsCaller(const VRXDeviceNX* device, uint32_t callerAddress);
    // Whether the caller may subscribe (or unsubscribe) the host address:
    // its own address, or, for a caller on this computer, any address of
    // this computer.
    static bool AcceptsSubscription(uint32_t callerAddress, uint32_t hostAddress);
    // Takes "localhost" off every host of an announced system document that
    // the caller may not subscribe, so that none of them is added.
    static void KeepCallersHosts(XMLNode system, uint32_t callerAddress);
    // The text a device's answer carries: its message, else a text left as
    // its data (type 45), else nothing.
    static const char* AnswerText(const VRX_Return& answer);

    bool SetMemoryChannelValue(MemChannelRequest& request, RPCResult& result, const CallContext& context) override;
    bool UploadSecondaryFPGAFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context) override;
    bool Announce(TextRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetRegisterContents(RegisterRequest& request, RPCResult& result, const CallContext& context) override;
    bool GetRegisterContents(RegisterRequest& request, RegisterContents& result, const CallContext& context) override;
    bool SetIPConfiguration(IPConfigurationRequest& request, RPCResult& result, const CallContext& context) override;
    bool AbortMap(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool Initiate(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool Abort(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool ConfigureXML(TextRequest& request, RPCResult& result, const CallContext& context) override;
    bool UploadMap(MapRequest& request, RPCResult& result, const CallContext& context) override;
    bool ArmMap(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool InitiateMap(MapInitiateRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearError(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool ProcessOutMessage(LoopFrameRequest& request, LoopFrameBuffer& result, const CallContext& context) override;
    bool Discover(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool AddHostToUpdateList(HostSubscriptionRequest& request, RPCResult& result, const CallContext& context) override;
    bool RemoveHostFromUpdateList(IPConfigurationRequest& request, RPCResult& result,
                                  const CallContext& context) override;
    bool UploadFPGAFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context) override;
    bool UploadOSFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context) override;
    bool UploadRealtimeApplication(FirmwareRequest& request, RPCResult& result, const CallContext& context) override;
};

// The common body of a device-side procedure, for the generic program and
// every model program: the device the id hash names, when this process
// plays it and it is a Device (else 17 and an empty text); the caller check
// where the procedure changes the device (-914 "Command from unknown
// host."); then operation(device, answer) on a fresh result, whose code and
// text are the reply. Always true: the reply goes out.
template <class Device, class Operation>
bool ServeDeviceCall(uint32_t idHash, RPCResult& result, const CallContext& context, bool changesDevice,
                     Operation operation)
{
    Device* device = dynamic_cast<Device*>(VRXDeviceNXProgramHandler::PlayedDevice(idHash));
    if (!device) {
        SetRPCResult(&result, VRX_CLIENT_NOT_INITIALISED, "");
        return true;
    }
    if (changesDevice && !VRXDeviceNXProgramHandler::AcceptsCaller(device, context.callerAddress)) {
        SetRPCResult(&result, VRX_REFUSED, VRXDeviceNXProgramHandler::UNKNOWN_HOST_TEXT);
        return true;
    }
    VRX_Return answer;
    operation(device, &answer);
    SetRPCResult(&result, answer.error, VRXDeviceNXProgramHandler::AnswerText(answer));
    return true;
}

} // namespace HwLink
