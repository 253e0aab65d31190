/*
 * Turns generic device operations into RPCs made under the device's client lock. Most go through
 * RPC_ClientCall, where the reply's code and text become the result. Announce and Discover use
 * InformationCall, which also hands the reply's document to the device, while GetRegisterContents
 * and RelayLoopFrame copy their replies into the caller's memory before the reply is freed.
 * Connection, lock and connected flag belong to the owner; a transport failure clears the flag
 * there.
 */
#include "client/VRXDeviceNX_Client.h"

#include <rpc/rpc.h>

#include <ace/Log_Msg.h>
#include <ace/Time_Value.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "client/DeviceProgram4Stubs.h"
#include "client/VRXClientCall.h"
#include "client/VRXRPCClient.h"
#include "rpc/VRXXdr.h"
#include "xml/VRXXML.h"

namespace HwLink {

// The source pointer is initialised from a literal at compile time, so this copy does not depend
// on the order in which the sources' statics are set up.
const char* const VRXDeviceNX_Client::CLIENT_NOT_INITIALISED_TEXT = ClientCall::CLIENT_NOT_INITIALISED_TEXT;

namespace {

// These begin the failure texts of the calls that do not use the common form, which has
// CALL_PREFIX instead.
const char* const kAnnouncePrefix = "HwLink::VRXDeviceNX_Client::Announce";
const char* const kRegistersPrefix = "HwLink::VRXDeviceNX_Client::GetRegisterContents";
const char* const kDiscoverPrefix = "HwLink::VRXDeviceNX_Client::Discover";
const char* const kRelayPrefix = "HwLink::VRXDeviceNX_Client::ProcessOutMessage";

// Largest device-information text copied into a caller's buffer, with its
// terminating zero.
const size_t kInformationBuffer = 65536;

// The device's generic connection as the common call form sees it.
struct DeviceEndpoint {
    IDeviceNXClientOwner* device;
    std::recursive_mutex& lock() { return device->ClientLock(); }
    CLIENT* handle() { return ClientCall::HandleOf(device->ClientConnection()); }
    uint32_t idHash() const { return device->ClientIDHash(); }
    // Reached both when there is no connection and after a transport failure, in each case with
    // the lock still held.
    void connectionLost() { device->SetClientConnected(false); }
};

// True means only that a reply came. The device may still have refused, so callers have to look at
// result->error as well.
template <class Stub, class... Arguments>
bool RPC_ClientCall(IDeviceNXClientOwner* device, VRX_Return* result, Stub stub, const Arguments&... arguments)
{
    DeviceEndpoint endpoint{device};
    return ClientCall::ResultCall(endpoint, result, stub, arguments...);
}

// The system description as one line of text, comments removed; malloc'd.
char* documentText(XMLNode system)
{
    VRXXML::removeComments(system);
    char* text = system.createXMLString(0);
    if (!text) {
        // A description without text becomes an empty string, so a null return from here means
        // only that memory ran out.
        text = static_cast<char*>(std::malloc(1));
        if (text)
            text[0] = '\0';
    }
    return text;
}

// The text comes from malloc and so needs free, not delete. The holder must outlive the call,
// which gets just the raw pointer.
typedef std::unique_ptr<char, void (*)(void*)> DocumentText;

// Clears type and data too, so a buffer the caller had put into the result is no longer referred
// to. Nothing has been sent at this point.
bool outOfMemory(VRX_Return* result)
{
    ClientCall::StartResult(result);
    result->error = VRX_OUT_OF_MEMORY;
    result->message = "Out of memory";
    return false;
}

} // namespace

// The device is borrowed, not owned: it must outlive this object, and the destructor leaves it
// alone.
VRXDeviceNX_Client::VRXDeviceNX_Client(IDeviceNXClientOwner* device) : _device(device) {}

VRXDeviceNX_Client::~VRXDeviceNX_Client() = default;

// Runs inside Call, with the lock held and the reply still allocated. Returns true only when the
// device applied the document and the caller gave a buffer.
bool VRXDeviceNX_Client::TakeDeviceInformation(const RPCResult& reply, void* buffer, VRX_Return* result)
{
    if (reply.code != VRX_SUCCESS) {
        result->error = reply.code;
        ClientCall::TakeReplyText(reply.text, result);
        return false;
    }
    // An empty document gives false together with VRX_SUCCESS, so the return value and the error
    // code do not say the same here.
    if (!reply.text || !*reply.text) {
        result->error = VRX_SUCCESS;
        result->message.clear();
        return false;
    }
    // The device takes the document first; the copy below is made even when it reports an error,
    // and that error stays in the result.
    const VRX_Return applied = _device->ProcessDeviceInformation(reply.text);
    result->error = applied.error;
    result->message = applied.message;
    if (buffer) {
        // At most 65535 bytes are copied, leaving one for the zero: a text of 70000 bytes is cut
        // to 65535. The buffer carries no size, so the caller must provide room for the text up to
        // 65536 bytes with its zero.
        const size_t length = strnlen(reply.text, kInformationBuffer - 1);
        std::memcpy(buffer, reply.text, length);
        static_cast<char*>(buffer)[length] = '\0';
        result->data = buffer;
        result->type = VRX_TEXT;
    } else if (result->error == VRX_SUCCESS) {
        // Without a buffer a document that was applied is still reported as not serviceable, and
        // the call returns false.
        result->error = VRX_NOT_SERVICEABLE;
    }
    return result->error == VRX_SUCCESS;
}

template <class Stub, class... Arguments>
bool VRXDeviceNX_Client::InformationCall(const char* prefix, VRX_Return* result, Stub stub,
                                         const Arguments&... arguments)
{
    // Must be read before the call starts, because StartResult sets result->data to null and the
    // caller's buffer would be lost.
    void* buffer = result->data;
    DeviceEndpoint endpoint{_device};
    return ClientCall::Call(
        endpoint, prefix, result, &xdr_RPCResult,
        [&](const RPCResult& reply) { return TakeDeviceInformation(reply, buffer, result); }, stub, arguments...);
}

// The text is freed on return, after the call has finished with it.
bool VRXDeviceNX_Client::Announce(XMLNode system, VRX_Return* result)
{
    const DocumentText text(documentText(system), &std::free);
    if (!text)
        return outOfMemory(result);
    return InformationCall(kAnnouncePrefix, result, &device_announce_4, text.get());
}

bool VRXDeviceNX_Client::Discover(VRX_Return* result)
{
    return InformationCall(kDiscoverPrefix, result, &device_discover_4);
}

bool VRXDeviceNX_Client::AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                                             VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_add_host_to_update_list_4, host, list);
}

bool VRXDeviceNX_Client::RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_remove_host_from_update_list_4, host);
}

bool VRXDeviceNX_Client::SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result)
{
    // The lock taken for the call is released again before the configuration is adopted or the new
    // address is probed.
    const bool wentThrough = RPC_ClientCall(_device, result, &device_set_ip_configuration_4, configuration);
    if (wentThrough) {
        // A refusal leaves the device where it is: so does our record.
        if (result->error == VRX_SUCCESS)
            _device->AdoptIPConfiguration(configuration);
        return wentThrough;
    }
    // The reply may have been lost because the device already moved: take
    // the new address only when the device answers there.
    if (result->error == VRX_RPC_FAILURE && configuration.ip != 0 &&
        ProbeAddress(configuration.ip, _device->AddressProbeTimeout()))
        _device->AdoptIPConfiguration(configuration);
    // Still false with VRX_RPC_FAILURE even when the probe succeeded and the address was adopted;
    // the result keeps describing the lost call.
    return wentThrough;
}

bool VRXDeviceNX_Client::SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_set_memory_channel_value_4, args);
}

bool VRXDeviceNX_Client::SetRegisterContents(const RegisterContents& registers, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_set_register_contents_4, registers);
}

// The caller's record is both the request and the destination. Its count and pairs array must
// therefore be set up beforehand, and the values are overwritten in place.
bool VRXDeviceNX_Client::GetRegisterContents(RegisterContents* registers, VRX_Return* result)
{
    DeviceEndpoint endpoint{_device};
    return ClientCall::Call(
        endpoint, kRegistersPrefix, result, &xdr_RegisterContents,
        [&](const RegisterContents& reply) {
            // The counts must match exactly, since the caller's array is taken to hold just that
            // many pairs: 4 asked and 3 answered copies nothing and gives VRX_NO_DATA. A count of
            // 0 on both sides succeeds without any array.
            if (reply.count == registers->count && (reply.count == 0 || (reply.pairs && registers->pairs))) {
                if (reply.count)
                    std::memcpy(registers->pairs, reply.pairs, reply.count * sizeof(RegisterPair));
                result->error = VRX_SUCCESS;
                // Points at the caller's record and not at the reply, which is freed as soon as
                // this function returns.
                result->data = registers;
                result->type = VRX_REGISTER_CONTENTS;
                result->message.clear();
                return true;
            }
            result->error = VRX_NO_DATA;
            result->data = nullptr;
            result->message.clear();
            return false;
        },
        &device_get_register_contents_4, *registers);
}

// The lock is held until the device has answered, so other calls to this device from other threads
// wait for the whole upload.
bool VRXDeviceNX_Client::UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_upload_fpga_firmware_4, image);
}

bool VRXDeviceNX_Client::UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_upload_os_firmware_4, image);
}

bool VRXDeviceNX_Client::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_upload_secondary_fpga_firmware_4, image);
}

bool VRXDeviceNX_Client::UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_upload_realtime_application_4, image);
}

bool VRXDeviceNX_Client::Initiate(VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_initiate_4);
}

// Takes the same lock as every other call, so it waits while another thread's call is still in
// progress.
bool VRXDeviceNX_Client::Abort(VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_abort_4);
}

// Unlike Announce, the reply's text is not applied to the device; it just becomes the result's
// message.
bool VRXDeviceNX_Client::ConfigureXML(XMLNode system, VRX_Return* result)
{
    const DocumentText text(documentText(system), &std::free);
    if (!text)
        return outOfMemory(result);
    return RPC_ClientCall(_device, result, &device_configure_xml_4, text.get());
}

bool VRXDeviceNX_Client::UploadMap(const RTMap& map, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_upload_map_4, map);
}

bool VRXDeviceNX_Client::ArmMap(VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_arm_map_4);
}

bool VRXDeviceNX_Client::InitiateMap(int32_t startRow, int32_t second, VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_initiate_map_4, startRow, second);
}

bool VRXDeviceNX_Client::AbortMap(VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_abort_map_4);
}

bool VRXDeviceNX_Client::ClearError(VRX_Return* result)
{
    return RPC_ClientCall(_device, result, &device_clear_error_4);
}

bool VRXDeviceNX_Client::StartUp()
{
    return true;
}

bool VRXDeviceNX_Client::Shutdown()
{
    return true;
}

// The device does the routing and may come back through RelayLoopFrame for its boards' frames.
bool VRXDeviceNX_Client::ProcessOutMessage(VRXLoopOutMessage* message)
{
    return _device->RouteClientOutMessage(message);
}

bool VRXDeviceNX_Client::ProcessInMessage(VRXLoopInMessage* message)
{
    return _device->CompleteClientInMessage(message);
}

// Does by hand what Call does, because the outcome is an enum and a text instead of a VRX_Return.
// The lock is recursive, so a thread that already holds it may call this.
VRXDeviceNX_Client::RelayOutcome VRXDeviceNX_Client::RelayLoopFrame(const uint8_t* frame, uint32_t length,
                                                                    std::vector<uint8_t>* reply,
                                                                    std::string* failure)
{
    std::lock_guard<std::recursive_mutex> guard(_device->ClientLock());
    // Emptied first, so that no earlier frame is left in it when the relay fails.
    reply->clear();
    CLIENT* handle = ClientCall::HandleOf(_device->ClientConnection());
    if (!handle)
        return RELAY_NO_CLIENT;
    // The record only borrows the frame; the cast is there because its data pointer is not const.
    LoopFrameBuffer request{length, reinterpret_cast<char*>(const_cast<uint8_t*>(frame))};
    LoopFrameBuffer answer{};
    const RequestHeader header{_device->ClientIDHash(), 0, 0};
    if (device_process_out_message_4(header, request, &answer, handle) != RPC_SUCCESS) {
        const char* text = clnt_sperror(handle, kRelayPrefix);
        *failure = text ? text : kRelayPrefix;
        ACE_DEBUG((LM_DEBUG, "%s\n", failure->c_str()));
        // The failure text has to be taken before this, while the handle is still known to be the
        // one that failed.
        _device->SetClientConnected(false);
        return RELAY_FAILED;
    }
    if (answer.data && answer.length)
        reply->assign(answer.data, answer.data + answer.length);
    // The bytes are copied out before the library frees them. An empty answer still counts as
    // RELAY_DONE, with an empty vector.
    ClientCall::FreeReply(handle, &xdr_LoopFrameBuffer, &answer);
    return RELAY_DONE;
}

bool VRXDeviceNX_Client::ProbeAddress(uint32_t address, int timeoutMs)
{
    // The device may need a moment before it listens at its new address:
    // look again until the window closes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Fractions of a millisecond are cut off, so less than 1 ms left counts as none. A
        // time-out of 0 or less returns false without any attempt.
        if (left.count() <= 0)
            return false;
        const auto attemptStart = std::chrono::steady_clock::now();
        VRX_RPC::TCPClient probe(address, DEVICE_PROGRAM, DEVICE_VERSION);
        // Each attempt gets only the time that is left: 1500 ms becomes 1 s and 500000
        // microseconds.
        probe.SetTimeout(ACE_Time_Value(time_t(left.count() / 1000), suseconds_t((left.count() % 1000) * 1000)));
        if (probe.Configure())
            return true;
        // Attempts start at least 200 ms apart, counted from the start of the last one: a failure
        // after 50 ms waits another 150, one after 300 ms retries at once. If the next start would
        // fall on or after the deadline, the search ends early.
        const auto next = attemptStart + std::chrono::milliseconds(200);
        if (next >= deadline)
            return false;
        std::this_thread::sleep_until(next);
    }
}

} // namespace HwLink
