// VRXDeviceNX: the generic operations in their synchronous, asynchronous
// and direct forms, the uploads from files, and the local execution of the
// queued generic commands.
#include "nx/VRXDeviceNX.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/VRXFileSystem.h"
#include "files/VRXFirmwareImage.h"
#include "hardware/VRXLoopOutMessage.h"
#include "hosts/VRXRPCHost.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// Command bytes of the queued generic commands.
enum : uint8_t {
    // Shared by the asynchronous forms and Discover, which put them into messages, and by
    // ProcessGenericOutMessage, which switches on them. A new command needs an entry on both
    // sides, or it is answered as not supported.
    CMD_SET_MEMORY_CHANNEL_VALUE = 239,
    CMD_SET_IP_CONFIGURATION = 244,
    CMD_ABORT_MAP = 245,
    CMD_DISCOVER = 246,
    CMD_INITIATE = 249,
    CMD_ABORT = 250,
    CMD_ARM_MAP = 253,
    CMD_INITIATE_MAP = 254,
    CMD_CLEAR_ERROR = 255
};

int16_t codeOf(const VRX_Return& result)
{
    return int16_t(result.error);
}

// The direct form: the code of the synchronous form on a fresh result.
template <class Call>
int16_t codeOf(Call call)
{
    // The call's bool is dropped: a refusal before the device was reached shows only in the code,
    // so every form used here has to set it.
    VRX_Return result;
    call(&result);
    return codeOf(result);
}

// Why an image may not go to a device (VRX_IMAGE_OK when it may).
VRXFirmwareImageCheck imageFault(const FirmwareUpdate& image)
{
    // Without data the length is passed as 0, so the check sees an empty image and not a null
    // pointer with a length.
    return CheckFirmwareImage(reinterpret_cast<const uint8_t*>(image.data), image.data ? image.length : 0);
}

} // namespace

// ---- the common start of the forwarders ----

AbstractDeviceNX* VRXDeviceNX::ForwardTarget(VRX_Return* result)
{
    // Tells a stopped device from a missing implementation and fills the result for either.
    // Callers only have to return false on null. The result is written without a test, so it must
    // not be null; the pointer returned stays owned by _impl.
    if (!isRunning()) {
        RefuseStopped(result);
        return nullptr;
    }
    if (!_impl) {
        result->error = VRX_CLIENT_NOT_INITIALISED;
        result->message = VRXDeviceNX_Client::CLIENT_NOT_INITIALISED_TEXT;
        return nullptr;
    }
    return _impl.get();
}

void VRXDeviceNX::SetControllerStateOnSuccess(bool wentThrough, const VRX_Return* result, int32_t state)
{
    // Both tests are needed: a call may get through and still bring back an error code, and then
    // the recorded state must stay as it was.
    if (wentThrough && result->error == VRX_SUCCESS)
        _controllerState.store(state);
}

// ---- synchronous forms ----

bool VRXDeviceNX::Announce(XMLNode system, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->Announce(system, result);
}

bool VRXDeviceNX::Announce(VRX_Return* result)
{
    if (!isRunning())
        return RefuseStopped(result);
    XMLNode system = _system ? _system->toXML(3) : XMLNode::createXMLTopNode("system");
    return Announce(system, result);
}

bool VRXDeviceNX::AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                                      VRX_Return* result)
{
    // A device with a parent controller passes the subscription up, until one without a parent
    // sends it. RemoveHostFromUpdateList goes the same way, so a host is removed where it was
    // added.
    if (VRXDeviceNX* controller = parentController())
        return controller->AddHostToUpdateList(host, list, result);
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->AddHostToUpdateList(host, list, result);
}

bool VRXDeviceNX::RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result)
{
    if (VRXDeviceNX* controller = parentController())
        return controller->RemoveHostFromUpdateList(host, result);
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->RemoveHostFromUpdateList(host, result);
}

bool VRXDeviceNX::SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    const bool wentThrough = impl->SetIPConfiguration(configuration, result);
    // The local name follows the device only after it accepted the configuration; otherwise the
    // two could differ.
    if (wentThrough && result->error == VRX_SUCCESS) {
        // The name field may fill all VRX_IP_NAME_LENGTH bytes without a terminator, so the copy
        // has room for one more.
        char name[VRX_IP_NAME_LENGTH + 1];
        std::memcpy(name, configuration.name, VRX_IP_NAME_LENGTH);
        name[VRX_IP_NAME_LENGTH] = '\0';
        setDeviceName(name);
    }
    return wentThrough;
}

bool VRXDeviceNX::SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->SetMemoryChannelValue(args, result);
}

bool VRXDeviceNX::SetRegisterContents(const RegisterContents& registers, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->SetRegisterContents(registers, result);
}

bool VRXDeviceNX::GetRegisterContents(RegisterContents* registers, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->GetRegisterContents(registers, result);
}

bool VRXDeviceNX::CheckedUpload(bool (AbstractDeviceNXSync::*operation)(const FirmwareUpdate&, VRX_Return*),
                                const FirmwareUpdate& image, VRX_Return* result)
{
    // All four image uploads pass through here and differ only in the member pointer they give, so
    // a change to the check applies to each of them.
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    // A real device would flash whatever arrives; the device side this
    // process plays checks the image itself.
    if (_implementationKind == VRX_DEVICENX_IMPL_CLIENT) {
        // The codes and texts a device answers for the same damage.
        const VRXFirmwareImageCheck fault = imageFault(image);
        // Nothing is sent for a faulty image. Data and type are reset too, so that a buffer the
        // caller left in the result is not read as an answer.
        if (fault != VRX_IMAGE_OK) {
            result->error = FirmwareImageCheckCode(fault);
            result->message = FirmwareImageCheckText(fault);
            result->data = nullptr;
            result->type = VRX_NO_DATA_TYPE;
            return false;
        }
    }
    return (impl->*operation)(image, result);
}

bool VRXDeviceNX::UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return CheckedUpload(&AbstractDeviceNXSync::UploadFPGAFirmware, image, result);
}

bool VRXDeviceNX::UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return CheckedUpload(&AbstractDeviceNXSync::UploadOSFirmware, image, result);
}

bool VRXDeviceNX::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return CheckedUpload(&AbstractDeviceNXSync::UploadSecondaryFPGAFirmware, image, result);
}

bool VRXDeviceNX::UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result)
{
    return CheckedUpload(&AbstractDeviceNXSync::UploadRealtimeApplication, image, result);
}

bool VRXDeviceNX::Initiate(VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->Initiate(result);
}

bool VRXDeviceNX::Abort(VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->Abort(result);
}

bool VRXDeviceNX::ConfigureXML(XMLNode system, VRX_Return* result)
{
    // Used only as a check here: the overload with a mode does the work.
    if (!ForwardTarget(result))
        return false;
    return ConfigureXML(system, CONFIGURE_XML_REBUILD, result);
}

bool VRXDeviceNX::UploadMap(const RTMap& map, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    // Decided before the map's own checks. Unlike those, this refusal is also put into the
    // device's event log.
    if (bufferMode()) {
        result->error = VRX_NOT_IN_MODE;
        result->message = "Can not Upload Map in buffer mode.";
        LogEvent(DEVICE_EVENT_ERROR, result->message.c_str());
        return false;
    }
    // What the device program cannot carry is refused here, not on the wire.
    if (map.count > MAX_MAP_VALUES || (map.count != 0 && !map.values)) {
        result->error = VRX_LENGTH_ERROR;
        // The pointer picks the text: 5 values with a null pointer give "Map has no values.", and
        // so does a count over the limit without values. A count of 0 with a null pointer does not
        // come here and is sent.
        result->message = map.values ? "Map is too large." : "Map has no values.";
        return false;
    }
    const bool wentThrough = impl->UploadMap(map, result);
    // Recorded with the same state AbortMap leaves, so after an upload the map is not taken as
    // armed or initiated, whatever the state was before.
    SetControllerStateOnSuccess(wentThrough, result, CONTROLLER_MAP_ABORTED);
    return wentThrough;
}

bool VRXDeviceNX::ArmMap(VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    const bool wentThrough = impl->ArmMap(result);
    SetControllerStateOnSuccess(wentThrough, result, CONTROLLER_MAP_ARMED);
    return wentThrough;
}

bool VRXDeviceNX::InitiateMap(int32_t startRow, int32_t second, VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    // The recorded state is not consulted: a map that was never armed is still passed on, and the
    // code that comes back decides.
    const bool wentThrough = impl->InitiateMap(startRow, second, result);
    SetControllerStateOnSuccess(wentThrough, result, CONTROLLER_MAP_INITIATED);
    return wentThrough;
}

bool VRXDeviceNX::AbortMap(VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    if (!impl)
        return false;
    const bool wentThrough = impl->AbortMap(result);
    SetControllerStateOnSuccess(wentThrough, result, CONTROLLER_MAP_ABORTED);
    return wentThrough;
}

bool VRXDeviceNX::Discover(VRX_Return* result)
{
    if (!ForwardTarget(result))
        return false;
    // Unlike the other synchronous forms, this one goes through a loop message, and
    // ProcessGenericOutMessage runs DoDiscover when it gets the command.
    VRXLoopOutMessage* message = GetLoopOutMessage(this, _address, CMD_DISCOVER, "DeviceService_Discover", nullptr,
                                                   0, VRX_GENERIC_DEVICE_MESSAGE, VRX_PRIORITY_HIGH);
    // Attached before the message is handed over, because DoDiscover writes into the data buffer
    // this result points to.
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool VRXDeviceNX::ClearError(VRX_Return* result)
{
    AbstractDeviceNX* impl = ForwardTarget(result);
    return impl && impl->ClearError(result);
}

// ---- direct forms ----

int16_t VRXDeviceNX::Initiate()
{
    // The pointer argument selects the synchronous overload; without it the method would call
    // itself.
    return codeOf([&](VRX_Return* result) { Initiate(result); });
}

int16_t VRXDeviceNX::Abort()
{
    return codeOf([&](VRX_Return* result) { Abort(result); });
}

int16_t VRXDeviceNX::AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list)
{
    return codeOf([&](VRX_Return* result) { AddHostToUpdateList(host, list, result); });
}

int16_t VRXDeviceNX::RemoveHostFromUpdateList(const IPConfiguration& host)
{
    return codeOf([&](VRX_Return* result) { RemoveHostFromUpdateList(host, result); });
}

int16_t VRXDeviceNX::RemoveHostFromUpdateList(const VRXRPCHost* host)
{
    VRX_Return result;
    if (!host) {
        result.error = VRX_CLIENT_NOT_INITIALISED;
        return codeOf(result);
    }
    IPConfiguration configuration{};
    host->getIPConfiguration(getIPConfiguration(), &configuration);
    // A configuration without an address would not tell which host to remove, so the host's own
    // address is put in.
    if (configuration.ip == 0)
        configuration.ip = host->IPAddress();
    RemoveHostFromUpdateList(configuration, &result);
    return codeOf(result);
}

int16_t VRXDeviceNX::SetIPConfiguration(const IPConfiguration& configuration)
{
    return codeOf([&](VRX_Return* result) { SetIPConfiguration(configuration, result); });
}

int16_t VRXDeviceNX::SetMemoryChannelValue(const MemChannelArgs& args)
{
    return codeOf([&](VRX_Return* result) { SetMemoryChannelValue(args, result); });
}

int16_t VRXDeviceNX::SetRegisterContents(const RegisterContents& registers)
{
    return codeOf([&](VRX_Return* result) { SetRegisterContents(registers, result); });
}

RegisterContents VRXDeviceNX::GetRegisterContents(RegisterContents request)
{
    VRX_Return result;
    // The answer is read through result.data, not from request, and copied out. On any failure a
    // zeroed structure comes back, which looks the same as registers that are zero; callers that
    // must know use the synchronous form.
    if (GetRegisterContents(&request, &result) && result.error == VRX_SUCCESS && result.data)
        return *static_cast<RegisterContents*>(result.data);
    return RegisterContents{};
}

int16_t VRXDeviceNX::UploadFPGAFirmware(const FirmwareUpdate& image)
{
    return codeOf([&](VRX_Return* result) { UploadFPGAFirmware(image, result); });
}

int16_t VRXDeviceNX::UploadOSFirmware(const FirmwareUpdate& image)
{
    return codeOf([&](VRX_Return* result) { UploadOSFirmware(image, result); });
}

int16_t VRXDeviceNX::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image)
{
    return codeOf([&](VRX_Return* result) { UploadSecondaryFPGAFirmware(image, result); });
}

int16_t VRXDeviceNX::UploadRealtimeApplication(const FirmwareUpdate& image)
{
    return codeOf([&](VRX_Return* result) { UploadRealtimeApplication(image, result); });
}

int16_t VRXDeviceNX::UploadMap(const RTMap& map)
{
    return codeOf([&](VRX_Return* result) { UploadMap(map, result); });
}

int16_t VRXDeviceNX::ArmMap()
{
    return codeOf([&](VRX_Return* result) { ArmMap(result); });
}

int16_t VRXDeviceNX::InitiateMap(int32_t startRow, int32_t second)
{
    return codeOf([&](VRX_Return* result) { InitiateMap(startRow, second, result); });
}

int16_t VRXDeviceNX::AbortMap()
{
    return codeOf([&](VRX_Return* result) { AbortMap(result); });
}

int16_t VRXDeviceNX::ClearError()
{
    return codeOf([&](VRX_Return* result) { ClearError(result); });
}

// ---- uploads from files ----

int16_t VRXDeviceNX::UploadFile(bool (VRXDeviceNX::*operation)(const FirmwareUpdate&, VRX_Return*),
                                const char* fileName, VRX_Return* result)
{
    const long size = VRXFileSystem::GetBinaryFileSize(fileName);
    // A size of 0 leaves nothing to send, and a negative one would turn into a huge size_t in the
    // next line.
    if (size <= 0)
        return VRX_FILE_ERROR;
    std::vector<char> buffer(static_cast<size_t>(size));
    // A short read is a failure, since a partly filled buffer would otherwise go out as an image
    // with a tail of zeros.
    if (VRXFileSystem::ReadBinaryFileIntoBuffer(fileName, buffer.data(), size) < size) {
        if (result)
            result->error = VRX_FILE_ERROR;
        return VRX_FILE_ERROR;
    }
    VRX_Return local;
    VRX_Return* target = result ? result : &local;
    // The image points into buffer, so only a synchronous operation may be given: the buffer is
    // gone once this method returns.
    const FirmwareUpdate image{uint32_t(size), buffer.data()};
    (this->*operation)(image, target);
    return codeOf(*target);
}

int16_t VRXDeviceNX::UploadFPGAFirmware(const char* fileName)
{
    // UploadFPGAFirmware also names forms without a result and with a file name; the cast picks
    // the synchronous one.
    return UploadFile(static_cast<bool (VRXDeviceNX::*)(const FirmwareUpdate&, VRX_Return*)>(
                          &VRXDeviceNX::UploadFPGAFirmware),
                      fileName, nullptr);
}

int16_t VRXDeviceNX::UploadOSFirmware(const char* fileName)
{
    return UploadFile(static_cast<bool (VRXDeviceNX::*)(const FirmwareUpdate&, VRX_Return*)>(
                          &VRXDeviceNX::UploadOSFirmware),
                      fileName, nullptr);
}

int16_t VRXDeviceNX::UploadRealtimeApplication(const char* fileName)
{
    return UploadFile(static_cast<bool (VRXDeviceNX::*)(const FirmwareUpdate&, VRX_Return*)>(
                          &VRXDeviceNX::UploadRealtimeApplication),
                      fileName, nullptr);
}

int16_t VRXDeviceNX::UploadSecondaryFPGAFirmware(const char* fileName, VRX_Return* result)
{
    // Passes the caller's result on, where the three other file forms give null and leave only the
    // returned code.
    return UploadFile(static_cast<bool (VRXDeviceNX::*)(const FirmwareUpdate&, VRX_Return*)>(
                          &VRXDeviceNX::UploadSecondaryFPGAFirmware),
                      fileName, result);
}

// ---- asynchronous forms ----

bool VRXDeviceNX::QueueGeneric(uint8_t command, const char* label, const void* payload, uint32_t length,
                               VRXMessagePriority priority, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, command, label, payload, length, VRX_GENERIC_DEVICE_MESSAGE, priority);
    // The callback has to be in place before the message is handed over, because from then on it
    // may be executed. The code and data of the command arrive through the callback, not through
    // the bool returned here.
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXDeviceNX::SetIPConfiguration(const IPConfiguration& configuration, VRXMessagePriority priority,
                                     VRXCompletionFunction callback)
{
    // The size has to equal the one ProcessGenericOutMessage expects for this command; it refuses
    // a payload of any other length.
    return QueueGeneric(CMD_SET_IP_CONFIGURATION, "DeviceService_SetIPConfiguration", &configuration,
                        sizeof configuration, priority, callback);
}

bool VRXDeviceNX::SetMemoryChannelValue(const MemChannelArgs& args, VRXMessagePriority priority,
                                        VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_SET_MEMORY_CHANNEL_VALUE, "DeviceService_SetMemoryChannelValue", &args, sizeof args,
                        priority, callback);
}

bool VRXDeviceNX::Initiate(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_INITIATE, "DeviceService_Initiate", nullptr, 0, priority, callback);
}

bool VRXDeviceNX::Abort(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_ABORT, "DeviceService_Abort", nullptr, 0, priority, callback);
}

bool VRXDeviceNX::ArmMap(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_ARM_MAP, "DeviceService_ArmMap", nullptr, 0, priority, callback);
}

bool VRXDeviceNX::InitiateMap(int32_t startRow, int32_t second, VRXMessagePriority priority,
                              VRXCompletionFunction callback)
{
    // Packed in the order in which the CMD_INITIATE_MAP case takes them apart: startRow first,
    // then second, 8 bytes together.
    const int32_t payload[2] = {startRow, second};
    return QueueGeneric(CMD_INITIATE_MAP, "DeviceService_InitiateMap", payload, sizeof payload, priority, callback);
}

bool VRXDeviceNX::AbortMap(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_ABORT_MAP, "DeviceService_AbortMap", nullptr, 0, priority, callback);
}

bool VRXDeviceNX::Discover(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_DISCOVER, "DeviceService_Discover", nullptr, 0, priority, callback);
}

bool VRXDeviceNX::ClearError(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueGeneric(CMD_CLEAR_ERROR, "DeviceService_ClearError", nullptr, 0, priority, callback);
}

// ---- text forms ----

std::string VRXDeviceNX::Announce(XMLNode system)
{
    std::vector<char> text(DEVICE_INFORMATION_BUFFER, '\0');
    VRX_Return result(VRX_SUCCESS, VRX_TEXT, text.data());
    // An empty string stands for each kind of failure; the code is not passed on.
    if (!Announce(system, &result) || result.error != VRX_SUCCESS)
        return std::string();
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

std::string VRXDeviceNX::Discover()
{
    std::vector<char> text(DEVICE_INFORMATION_BUFFER, '\0');
    // DoDiscover writes through result.data and assumes DEVICE_INFORMATION_BUFFER bytes there, so
    // the buffer must not be smaller.
    VRX_Return result(VRX_SUCCESS, VRX_TEXT, text.data());
    if (!Discover(&result) || result.error != VRX_SUCCESS)
        return std::string();
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

// ---- queued generic commands ----

void VRXDeviceNX::ProcessGenericOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return;
    // Apart from discovery, the commands run through the synchronous forms, so a queued command
    // gets the same checks and state changes as a direct one. The work is done on a local result
    // that ProcessCallback receives at the end.
    VRX_Return result;
    if (const VRX_Return* target = message->GetUserReturn()) {
        // The caller's data buffer stays in use. Its code field holds the
        // pending mark while it waits, which is no answer.
        result.type = target->type;
        result.data = target->data;
        result.source = target->source;
        result.message = target->message;
        result.reserved = target->reserved;
    }
    const VRXLoopMessage::Message payload = message->GetData();
    // The length must match exactly. CMD_INITIATE_MAP needs 2 * 4 = 8 bytes; with 4 the result
    // says VRX_LENGTH_ERROR and the command is left out.
    auto sized = [&](uint32_t length) {
        if (payload.data && payload.length == length)
            return true;
        result.error = VRX_LENGTH_ERROR;
        result.message = "Invalid payload length.";
        return false;
    };
    switch (message->GetCommand()) {
    case CMD_SET_MEMORY_CHANNEL_VALUE:
        if (sized(sizeof(MemChannelArgs))) {
            MemChannelArgs args;
            // Copied into a local because the payload is raw bytes with no promise of alignment
            // for the structure.
            std::memcpy(&args, payload.data, sizeof args);
            SetMemoryChannelValue(args, &result);
        }
        break;
    case CMD_SET_IP_CONFIGURATION:
        if (sized(sizeof(IPConfiguration))) {
            IPConfiguration configuration;
            std::memcpy(&configuration, payload.data, sizeof configuration);
            SetIPConfiguration(configuration, &result);
        }
        break;
    case CMD_ABORT_MAP:
        AbortMap(&result);
        break;
    case CMD_DISCOVER:
        // DoDiscover and not Discover: the latter would create another CMD_DISCOVER message while
        // this one is being executed and never do the work.
        DoDiscover(&result);
        break;
    case CMD_INITIATE:
        Initiate(&result);
        break;
    case CMD_ABORT:
        Abort(&result);
        break;
    case CMD_ARM_MAP:
        ArmMap(&result);
        break;
    case CMD_INITIATE_MAP:
        if (sized(2 * sizeof(int32_t))) {
            int32_t words[2];
            std::memcpy(words, payload.data, sizeof words);
            InitiateMap(words[0], words[1], &result);
        }
        break;
    case CMD_CLEAR_ERROR:
        ClearError(&result);
        break;
    default:
        // Nothing ran: the caller must not read this as success.
        result.error = VRX_NOT_SUPPORTED;
        result.message = "Command not supported.";
        break;
    }
    // Reached from every case, also after a length error or an unknown command, so that whoever
    // waits for this message gets an answer.
    message->ProcessCallback(result, 0);
}

bool VRXDeviceNX::DoDiscover(VRX_Return* result)
{
    if (!isRunning())
        return RefuseStopped(result);
    // A configured system is not discovered again: the answer is its own document, and no call
    // goes to the device. The method then returns true even without a buffer, so the caller has to
    // look at error as well.
    if (_systemConfigured != 0) {
        if (result->data) {
            XMLNode system = _system ? _system->toXML(-1) : XMLNode::createXMLTopNode("system");
            char* text = system.createXMLString(0);
            // Cut to leave the last byte for the terminator: a longer text keeps its first
            // DEVICE_INFORMATION_BUFFER - 1 bytes. The caller's buffer is taken to have that full
            // size.
            const size_t length = text ? strnlen(text, DEVICE_INFORMATION_BUFFER - 1) : 0;
            // A null text becomes an empty one: memcpy gets a valid pointer and copies 0 bytes.
            std::memcpy(result->data, text ? text : "", length);
            static_cast<char*>(result->data)[length] = '\0';
            std::free(text);
            result->type = VRX_TEXT;
            result->error = VRX_SUCCESS;
        } else {
            result->error = VRX_NOT_SERVICEABLE;
            result->message = "Programmer error: no buffer allocated for device information.";
        }
        LogEvent(DEVICE_EVENT_INFORMATION, "System configured. Skipping discovery.");
        return true;
    }

    // Set before anything is taken down, so that a reader of the state does not see the old one
    // while subscriptions and slots are being cleared.
    _controllerState.store(CONTROLLER_REBUILDING);
    ClearSubDeviceSubscriptions();
    // The device's answer rebuilds them. The out-queue stays as it is.
    if (!isThisDevice())
        EmptyLoopSlots();

    const bool found = _impl && _impl->Discover(result);
    if (!found) {
        std::printf("Discover setting init state.\n");
        // Takes the state out of CONTROLLER_REBUILDING, which would otherwise stay after the
        // failed attempt. The subscriptions and slots cleared above are not restored here.
        _controllerState.store(CONTROLLER_STARTED);
        std::printf("Discover returning failure, status: %d\n", int(result->error));
        return false;
    }
    // The loops start first, so that this method sets CONTROLLER_CONFIGURED only once StartLoops
    // has returned.
    StartLoops();
    _controllerState.store(CONTROLLER_CONFIGURED);
    std::printf("Discover returning success.\n");
    return true;
}

} // namespace HwLink
