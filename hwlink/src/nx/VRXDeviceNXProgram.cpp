/*
 * Answers the remote calls of the generic device program for the devices this process plays. Most
 * handlers pass a small lambda to serve, which finds the device, checks the caller where asked to,
 * runs the operation on a fresh answer and copies code and text into the reply. Announce,
 * Discover, the register read and the loop-frame relay build their replies themselves, because
 * they return a text buffer, registers or a frame. The handlers return true even when the
 * operation fails, so errors travel inside the reply. The handler object keeps no state of its own
 * between calls.
 */
#include "nx/VRXDeviceNXProgram.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost.h"
#include "nx/VRXDeviceNX.h"
#include "platform/NetAdapters.h"
#include "system/VRXSystem.h"

namespace HwLink {

// The same text goes out from the common caller check, the two subscription handlers and the frame
// relay.
const char* const VRXDeviceNXProgramHandler::UNKNOWN_HOST_TEXT = "Command from unknown host.";

namespace {

constexpr int kDatagram = 17;

// The common body for the generic program's devices.
template <class Operation>
bool serve(uint32_t idHash, RPCResult& result, const CallContext& context, bool changesDevice,
           Operation operation)
{
    // With VRXDeviceNX as the device type, the cast in the common body accepts whatever
    // PlayedDevice finds; a model program names its own class there and so turns other models
    // away.
    return ServeDeviceCall<VRXDeviceNX>(idHash, result, context, changesDevice, operation);
}

// A reply text of the device-information size that the dispatcher frees.
char* informationBuffer()
{
    // The zero fill makes the buffer an empty string from the start, so a reply is terminated even
    // when no device writes into it.
    return static_cast<char*>(std::calloc(VRXDeviceNX::DEVICE_INFORMATION_BUFFER, 1));
}

bool outOfMemory(RPCResult& result)
{
    // The reply is still sent, with the error code in it, so the caller need not wait for a
    // timeout.
    SetRPCResult(&result, VRX_OUT_OF_MEMORY, "Out of memory");
    return true;
}

// The host a relayed frame comes from: one subscribed at the caller's
// address, or, for a caller on this computer, the host the system knows.
VRXRPCHost* relayHost(VRXDeviceNX* device, uint32_t caller)
{
    // The search runs over a local copy of the list, so a change to the device's own list does not
    // disturb the loop.
    const std::vector<VRXRPCHost*> subscribed = device->subscribedHosts();
    for (VRXRPCHost* host : subscribed) {
        if (host && host->IPAddress() == caller)
            return host;
    }
    // Zero stands for an unknown caller. A remote caller that is not subscribed ends here and gets
    // no host.
    if (caller == 0 || !Platform::IsLocalAddress(caller))
        return nullptr;
    // A local caller may be given a host with another address, but no host is created for it.
    return device->GetHostByAddress(caller, true, false);
}

// An error reply frame to the request's command, copied into the result.
void errorFrame(const VRXLoopOutMessage9Bit& request, bool connected, VRX_Error code, const char* text,
                LoopFrameBuffer& result)
{
    // The length includes the terminating zero, so "abc" gives 4, while a null or empty text gives
    // 0 and leaves the reply without text.
    const uint32_t textLength = text && *text ? uint32_t(std::strlen(text) + 1) : 0;
    VRXLoopInMessage9Bit reply(connected, false, true, false, text, textLength,
                               const_cast<VRXLoopOutMessage9Bit*>(&request));
    // The frame has 16 bits for the code; VRX_REFUSED, -914, fits.
    reply.SetError(int16_t(code));
    if (textLength)
        reply.SetErrorMessage(text);
    // The raw frame is fetched while the reply still refers to the request, and copied out below
    // while the reply exists. The request stays the caller's.
    const VRXLoopMessage::Message raw = reply.GetRawMessage();
    reply.ClearOutMessage();
    // A frame longer than the limit is dropped whole and not cut, which leaves the result empty.
    // The result's buffer must have room for VRX_MAX_LOOP_FRAME bytes.
    const uint32_t length = raw.length <= VRX_MAX_LOOP_FRAME ? raw.length : 0;
    if (raw.data && length)
        std::memcpy(result.data, raw.data, length);
    result.length = length;
}

} // namespace

VRXDeviceNXProgramHandler& VRXDeviceNXProgramHandler::Instance()
{
    // Built at the first call; the language makes sure that two threads calling at once get the
    // same object.
    static VRXDeviceNXProgramHandler handler;
    return handler;
}

VRXDeviceNX* VRXDeviceNXProgramHandler::PlayedDevice(uint32_t idHash)
{
    VRXDeviceNX* device = FindDeviceByIdHash(idHash);
    return device && device->isThisDevice() ? device : nullptr;
}

// The pointer goes into the answer's own storage or data, so it must be used before the answer is
// gone; ServeDeviceCall copies it into the reply in time. It is not null, even for an empty
// answer.
const char* VRXDeviceNXProgramHandler::AnswerText(const VRX_Return& answer)
{
    if (!answer.message.empty())
        return answer.message.c_str();
    // The data pointer has no type of its own, so it is read as text only when the answer says
    // that it is text.
    if (answer.type == VRX_TEXT && answer.data)
        return static_cast<const char*>(answer.data);
    return "";
}

bool VRXDeviceNXProgramHandler::AcceptsCaller(const VRXDeviceNX* device, uint32_t callerAddress)
{
    // An unknown caller is refused before the address tests. With a null device, a caller on this
    // computer is still accepted.
    if (callerAddress == 0)
        return false;
    return Platform::IsLocalAddress(callerAddress) || (device && device->IsSubscribedHostAddress(callerAddress));
}

bool VRXDeviceNXProgramHandler::AcceptsSubscription(uint32_t callerAddress, uint32_t hostAddress)
{
    // Zero means not known. Without this test, two unknown addresses would compare equal at the
    // end and be accepted.
    if (callerAddress == 0 || hostAddress == 0)
        return false;
    // A call from this computer may also be one the local port mapper
    // forwarded for anybody: it may name this computer's addresses only.
    if (Platform::IsLocalAddress(callerAddress))
        return Platform::IsLocalAddress(hostAddress);
    return hostAddress == callerAddress;
}

// Changes the caller's document although the node is passed by value, because copies of an XMLNode
// share one tree; Announce relies on this. An empty document or one without hosts is left as it
// is.
void VRXDeviceNXProgramHandler::KeepCallersHosts(XMLNode system, uint32_t callerAddress)
{
    XMLNode hosts = system.isEmpty() ? XMLNode() : system.getChildNode("hosts");
    const int count = hosts.isEmpty() ? 0 : hosts.nChildNode("host");
    for (int i = 0; i < count; ++i) {
        XMLNode host = hosts.getChildNode("host", i);
        const char* ip = host.getAttribute("ip");
        in_addr parsed{};
        // A host with no address, or with one that is not dotted IPv4, counts as not named and
        // loses the attribute too.
        const bool named = ip && inet_pton(AF_INET, ip, &parsed) == 1;
        // A host the caller may not subscribe is no local host of the
        // announcing computer: the device side adds only those.
        if (!named || !AcceptsSubscription(callerAddress, parsed.s_addr))
            host.deleteAttribute("localhost");
    }
}

bool VRXDeviceNXProgramHandler::SetMemoryChannelValue(MemChannelRequest& request, RPCResult& result,
                                                      const CallContext& context)
{
    // False means no caller check: a remote caller that is not subscribed is served as well. The
    // lambda may hold the request by reference because it runs before serve returns.
    return serve(request.header.deviceIDHash, result, context, false,
                 [&](VRXDeviceNX* device, VRX_Return* answer) { device->SetMemoryChannelValue(request.args, answer); });
}

bool VRXDeviceNXProgramHandler::UploadSecondaryFPGAFirmware(FirmwareRequest& request, RPCResult& result,
                                                            const CallContext& context)
{
    // True puts the caller check ahead of the upload, so for a refused caller the device is not
    // called at all.
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->UploadSecondaryFPGAFirmware(request.image, answer);
    });
}

bool VRXDeviceNXProgramHandler::SetRegisterContents(RegisterRequest& request, RPCResult& result,
                                                    const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->SetRegisterContents(request.registers, answer);
    });
}

bool VRXDeviceNXProgramHandler::SetIPConfiguration(IPConfigurationRequest& request, RPCResult& result,
                                                   const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->SetIPConfiguration(request.config, answer);
    });
}

bool VRXDeviceNXProgramHandler::AbortMap(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context, false,
                 [](VRXDeviceNX* device, VRX_Return* answer) { device->AbortMap(answer); });
}

bool VRXDeviceNXProgramHandler::Initiate(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context, false,
                 [](VRXDeviceNX* device, VRX_Return* answer) { device->Initiate(answer); });
}

bool VRXDeviceNXProgramHandler::Abort(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context, false,
                 [](VRXDeviceNX* device, VRX_Return* answer) { device->Abort(answer); });
}

bool VRXDeviceNXProgramHandler::ConfigureXML(TextRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->ConfigureXML(request.text, 0, answer);
    });
}

bool VRXDeviceNXProgramHandler::UploadMap(MapRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true,
                 [&](VRXDeviceNX* device, VRX_Return* answer) { device->UploadMap(request.map, answer); });
}

bool VRXDeviceNXProgramHandler::ArmMap(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    // The map is armed, started and aborted without the caller check that UploadMap goes through.
    return serve(request.deviceIDHash, result, context, false,
                 [](VRXDeviceNX* device, VRX_Return* answer) { device->ArmMap(answer); });
}

bool VRXDeviceNXProgramHandler::InitiateMap(MapInitiateRequest& request, RPCResult& result,
                                            const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, false, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->InitiateMap(request.startRow, request.reserved, answer);
    });
}

bool VRXDeviceNXProgramHandler::ClearError(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context, false,
                 [](VRXDeviceNX* device, VRX_Return* answer) { device->ClearError(answer); });
}

bool VRXDeviceNXProgramHandler::UploadFPGAFirmware(FirmwareRequest& request, RPCResult& result,
                                                   const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->UploadFPGAFirmware(request.image, answer);
    });
}

bool VRXDeviceNXProgramHandler::UploadOSFirmware(FirmwareRequest& request, RPCResult& result,
                                                 const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->UploadOSFirmware(request.image, answer);
    });
}

bool VRXDeviceNXProgramHandler::UploadRealtimeApplication(FirmwareRequest& request, RPCResult& result,
                                                          const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, true, [&](VRXDeviceNX* device, VRX_Return* answer) {
        device->UploadRealtimeApplication(request.image, answer);
    });
}

bool VRXDeviceNXProgramHandler::AddHostToUpdateList(HostSubscriptionRequest& request, RPCResult& result,
                                                    const CallContext& context)
{
    // A host that leaves its address out means itself. The address is filled in before the check,
    // which then passes unless the caller's address is unknown too.
    if (request.host.ip == 0)
        request.host.ip = context.callerAddress;
    // The common caller check is off because it would refuse a remote host that is not subscribed
    // yet, and so no such host could ever subscribe. The lambda makes its own check instead, after
    // the device has been found.
    return serve(request.header.deviceIDHash, result, context, false, [&](VRXDeviceNX* device, VRX_Return* answer) {
        if (!AcceptsSubscription(context.callerAddress, request.host.ip)) {
            answer->error = VRX_REFUSED;
            answer->message = UNKNOWN_HOST_TEXT;
            return;
        }
        device->AddHostToUpdateList(request.host, request.subscriptions, answer);
    });
}

bool VRXDeviceNXProgramHandler::RemoveHostFromUpdateList(IPConfigurationRequest& request, RPCResult& result,
                                                         const CallContext& context)
{
    // As with adding, a missing address means the caller's own, so a remote host can take off
    // nobody but itself.
    if (request.config.ip == 0)
        request.config.ip = context.callerAddress;
    return serve(request.header.deviceIDHash, result, context, false, [&](VRXDeviceNX* device, VRX_Return* answer) {
        if (!AcceptsSubscription(context.callerAddress, request.config.ip)) {
            answer->error = VRX_REFUSED;
            answer->message = UNKNOWN_HOST_TEXT;
            return;
        }
        device->RemoveHostFromUpdateList(request.config, answer);
    });
}

bool VRXDeviceNXProgramHandler::GetRegisterContents(RegisterRequest& request, RegisterContents& result,
                                                    const CallContext&)
{
    // This reply has no error code. For an unknown device the caller gets back the registers it
    // sent.
    result = request.registers;
    if (VRXDeviceNX* device = PlayedDevice(request.header.deviceIDHash))
        result = device->GetRegisterContents(request.registers);
    return true;
}

bool VRXDeviceNXProgramHandler::Announce(TextRequest& request, RPCResult& result, const CallContext& context)
{
    result.extra = 0;
    char* text = informationBuffer();
    if (!text)
        return outOfMemory(result);
    // From here on the buffer belongs to the result, so the early returns below need not free it.
    result.text = text;

    XMLNode system = XMLNode::parseString(request.text ? request.text : "", "system");
    // This must happen before a device sees the document, since the devices add the hosts still
    // marked as local.
    KeepCallersHosts(system, context.callerAddress);
    // An announce broadcast asks for the short answer.
    if (context.protocol == kDatagram && !system.isEmpty() && !system.getAttribute("level"))
        system.addAttribute("level", "1");

    // The devices are collected under the system lock and called after its release, so that the
    // lock is not held while they work.
    std::vector<VRXDeviceNX*> devices;
    VRXSystem::GetLock();
    for (const auto& entry : VRXSystem::GetAllHardwareIDs()) {
        if (entry.second && entry.second->isThisDevice())
            devices.push_back(entry.second);
    }
    VRXSystem::ReleaseLock();
    if (devices.empty()) {
        result.code = VRX_CLIENT_NOT_INITIALISED;
        return true;
    }
    // The devices share this answer and its buffer: they write their text straight into the reply.
    VRX_Return answer(VRX_SUCCESS, VRX_TEXT, text);
    bool all = true;
    // The call stands before the test of the earlier results, so a failure of one device does not
    // keep the next from being asked.
    for (VRXDeviceNX* device : devices)
        all = device->Announce(system, &answer) && all;
    result.code = answer.error;
    // After a failure no half-written text goes out. A device that returns false without setting
    // an error gives a success code with an empty text.
    if (!all || answer.error != VRX_SUCCESS)
        text[0] = '\0';
    return true;
}

bool VRXDeviceNXProgramHandler::Discover(RequestHeader& request, RPCResult& result, const CallContext&)
{
    result.extra = 0;
    char* text = informationBuffer();
    if (!text)
        return outOfMemory(result);
    result.text = text;
    VRXDeviceNX* device = PlayedDevice(request.deviceIDHash);
    if (!device) {
        result.code = VRX_CLIENT_NOT_INITIALISED;
        return true;
    }
    VRX_Return answer(VRX_SUCCESS, VRX_TEXT, text);
    // The device writes its text into the reply buffer through the answer's data pointer.
    const bool found = device->Discover(&answer);
    result.code = answer.error;
    if (!found || answer.error != VRX_SUCCESS)
        text[0] = '\0';
    return true;
}

bool VRXDeviceNXProgramHandler::ProcessOutMessage(LoopFrameRequest& request, LoopFrameBuffer& result,
                                                  const CallContext& context)
{
    // Set before the allocation, so that without memory the reply is an empty frame.
    result.length = 0;
    result.data = static_cast<char*>(std::malloc(VRX_MAX_LOOP_FRAME));
    if (!result.data)
        return true;

    const uint8_t* frame = reinterpret_cast<const uint8_t*>(request.frame.data);
    // A missing frame counts as length 0, whatever length the request gives.
    const uint32_t frameLength = request.frame.data ? request.frame.length : 0;
    // The request as a command, to address the error replies to.
    VRXLoopOutMessage9Bit command(nullptr, frameLength);
    command.DecodeMessage(frame, frameLength);

    VRXDeviceNX* device = PlayedDevice(request.header.deviceIDHash);
    if (!device) {
        errorFrame(command, false, VRX_CLIENT_NOT_INITIALISED, "Command for unknown controller.", result);
        return true;
    }
    VRXRPCHost* host = relayHost(device, context.callerAddress);
    if (!host) {
        errorFrame(command, false, VRX_REFUSED, UNKNOWN_HOST_TEXT, result);
        return true;
    }

    // The host gets a heap copy of its own, since it may keep the command beyond this call. The
    // one on the stack stays here for the error replies.
    VRXLoopOutMessage9Bit* relayed = new VRXLoopOutMessage9Bit(host, frameLength);
    relayed->DecodeMessage(frame, frameLength);
    VRX_Return local;
    // The outcome of the relayed command lands in this local variable, from which the error reply
    // below takes its code and text.
    relayed->SetUserReturn(&local);
    host->SetOutMessageTarget(device);
    // Asked before processing, because the command may no longer exist afterwards.
    const bool expected = host->ResponseExpected(relayed);
    // The reply is written straight into the result's buffer, so on success the length is all that
    // remains to be copied.
    LoopFrameBuffer reply{0, result.data};
    if (host->ProcessSynchronousMessage(relayed, &reply)) {
        result.length = reply.length;
        // The reply has been taken and the command left to us.
        if (expected)
            delete relayed;
        return true;
    }
    std::printf(" error processing legacy loop message, sending back error response\n");
    // A failure that left no error code is reported as refused, so the sender does not get an
    // error frame with a success code.
    const VRX_Error code = local.error != VRX_SUCCESS ? local.error : VRX_Error(VRX_REFUSED);
    const char* text = local.error != VRX_SUCCESS && !local.message.empty() ? local.message.c_str() : nullptr;
    errorFrame(command, true, code, text, result);
    return true;
}

} // namespace HwLink
