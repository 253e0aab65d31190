// VRXDeviceNX_Server: construction, the operations and their local
// commands, start and stop, and the reply side of the local commands. The
// worker and the executor are in VRXDeviceNX_ServerWorker.cpp, hosts in
// VRXDeviceNX_ServerHosts.cpp, firmware in VRXDeviceNX_ServerFirmware.cpp,
// maps and documents in VRXDeviceNX_ServerDocuments.cpp.
#include "sim/VRXDeviceNX_Server.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/VRXFile.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "sim/Device_Sim.h"
#include "sim/VRXSimulators.h"
#include "system/VRXSystem.h"

namespace HwLink {

constexpr int32_t VRXDeviceNX_Server::TIERS[7];

namespace {

const VRXDeviceTypes kPlayedTypes[] = {K88S_DEVICE, Q77_DEVICE, R58_DEVICE, T73_DEVICE,
                                       R47_DEVICE,  K27_DEVICE, Q99_DEVICE};

// Runs during static initialisation, only for its side effect: each type in the table gets Create
// as its factory. To have another type played here, add it to kPlayedTypes.
[[maybe_unused]] const bool registered = [] {
    for (VRXDeviceTypes type : kPlayedTypes)
        VRXDeviceNX::RegisterThisDeviceFactory(type, &VRXDeviceNX_Server::Create);
    return true;
}();

// result is written and then copied, so it must not be null; its message is left as it came.
VRX_Return notSupported(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    result->type = VRX_NO_DATA_TYPE;
    result->data = nullptr;
    return *result;
}

} // namespace

AbstractDeviceNX* VRXDeviceNX_Server::Create(VRXDeviceNX* device)
{
    return new VRXDeviceNX_Server(device);
}

VRXDeviceNX_Server::VRXDeviceNX_Server(VRXDeviceNX* device)
    : _device(device), _fakeRTP(new VRXFile(FAKE_RTP_PATH)), _simulator(VRXSimulators::CreateForDevice(device))
{
    _fakeRTP->SetTimeout(1);
    _fakeRTP->SetBufferSize(0);
    // The loader takes no device without an identity.
    EnsureDefaultSerial();
}

VRXDeviceNX_Server::~VRXDeviceNX_Server()
{
    // The worker is stopped before the lock is taken: joining a thread that waits for that lock
    // would never end.
    Shutdown();
    std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
    while (!_hosts.empty())
        DropHost(_hosts.begin()->first);
}

std::string VRXDeviceNX_Server::NextDefaultSerial()
{
    // Ten digits, one serial per played device of the process; one that a
    // device of the id map already has is passed over.
    static std::atomic<uint32_t> next{0};
    for (;;) {
        // The offset runs from 0 to 294967293, so the values go from 4000000001 to 4294967294: ten
        // digits and within 32 bits. The counter is atomic, so simultaneous callers draw different
        // values.
        const uint32_t value = 4000000001u + next.fetch_add(1) % 294967294u;
        VRXSystem::GetLock();
        const bool taken = VRXSystem::GetAllHardwareIDs().count(value) != 0;
        VRXSystem::ReleaseLock();
        if (!taken)
            return std::to_string(value);
    }
}

void VRXDeviceNX_Server::EnsureDefaultSerial()
{
    // Hash 0 counts as having no identity; a device with another hash keeps its serial, so the
    // repeated call from StartUp then changes nothing.
    if (_device->deviceIDHash() == 0)
        _device->setSerialNumber(NextDefaultSerial().c_str());
}

// ---- start and stop ----

bool VRXDeviceNX_Server::StartUp()
{
    FirmwareVersion os{0xFFFFFFFFu, 0xFFFFFFFFu};
    // These start from what the device already reports, so a failed Open leaves RTP, FPGA and
    // hardware as they were; the failure is logged but does not stop the start.
    FirmwareVersion rtp = _device->RTPVersion();
    FirmwareVersion fpga = _device->FPGAVersion();
    uint32_t hardware = _device->HardwareVersion();
    if (_fakeRTP->Open()) {
        rtp.word1 = 0xFFFFFFFFu;
        // The mask clears the top four bits, leaving 0x0FFFFFFF, so the shift by 28 gives hardware
        // 0.
        fpga.word1 = 0xFFFFFFFFu & 0x0FFFFFFFu;
        hardware = fpga.word1 >> 28;
    } else {
        _device->LogEvent(DEVICE_EVENT_ERROR, "Failed to initialize fake RTP.");
    }
    _device->setVersions(os, rtp, fpga, hardware);
    EnsureDefaultSerial();

    // A second call keeps the running thread; assigning to a joinable std::thread would end the
    // process.
    if (_worker.joinable())
        return true;
    _running.store(true);
    _worker = std::thread(&VRXDeviceNX_Server::UpdateLoop, this);
    return true;
}

bool VRXDeviceNX_Server::Shutdown()
{
    // The flag drops before the join, which waits until UpdateLoop returns. Afterwards the thread
    // is no longer joinable, so a repeated call joins nothing and StartUp can start a new one.
    _running.store(false);
    if (_worker.joinable())
        _worker.join();
    StopFirmwareThread();
    return true;
}

// ---- local commands ----

bool VRXDeviceNX_Server::LocalCommand(uint8_t code, const char* name, const void* payload, uint32_t length,
                                      VRX_Return* result, bool alwaysProcess)
{
    auto* message = new VRXLoopOutMessage9Bit(_device, _device->loopNumber(), _device->address(), code, name,
                                              payload, length, VRX_GENERIC_DEVICE_MESSAGE, VRX_PRIORITY_NORMAL);
    message->SetUserReturn(result);
    if (alwaysProcess)
        message->SetAlwaysProcess(true);
    // Busy and the code are set before the call, because the reply may reach ProcessInMessage
    // before the call returns.
    _device->setBusy(true);
    _lastSyncCommand.store(code);
    const bool answered = _device->ProcessSynchronousMessage(message);
    // Whatever ended the call (a reply, an error reply, a stop), it is over.
    ClearBusyAfter(code);
    return answered;
}

void VRXDeviceNX_Server::ClearBusyAfter(uint8_t code)
{
    // Only the latest command ends the busy state. If Initiate is waiting and Abort is sent, the
    // end of Initiate finds the abort code and leaves busy set; the end of Abort clears it. The
    // reply side and LocalCommand both call this, so for one command it may run twice.
    if (_lastSyncCommand.load() == code)
        _device->setBusy(false);
}

bool VRXDeviceNX_Server::SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result)
{
    _device->ClearLastError();
    return LocalCommand(CMD_SET_MEMORY_CHANNEL_VALUE, "DeviceService_SetMemoryChannelValue", &args, sizeof args,
                        result);
}

bool VRXDeviceNX_Server::Initiate(VRX_Return* result)
{
    // A device on a loop is sent the board code, one with loop number 0 the device code; the reply
    // side treats both alike.
    const bool onLoop = _device->loopNumber() != 0;
    return LocalCommand(onLoop ? CMD_BOARD_INITIATE : CMD_INITIATE, "DeviceService_Initiate", nullptr, 0, result);
}

bool VRXDeviceNX_Server::Abort(VRX_Return* result)
{
    const bool onLoop = _device->loopNumber() != 0;
    return LocalCommand(onLoop ? CMD_BOARD_ABORT : CMD_ABORT, "DeviceService_Abort", nullptr, 0, result);
}

bool VRXDeviceNX_Server::ClearError(VRX_Return* result)
{
    _device->ClearLastError();
    return LocalCommand(CMD_CLEAR_ERROR, "DeviceService_ClearError", nullptr, 0, result);
}

bool VRXDeviceNX_Server::AbortMap(VRX_Return* result)
{
    return LocalCommand(CMD_ABORT_MAP, "DeviceService_AbortMap", nullptr, 0, result);
}

bool VRXDeviceNX_Server::SetIPConfiguration(const IPConfiguration&, VRX_Return* result)
{
    notSupported(result);
    return false;
}

bool VRXDeviceNX_Server::SetRegisterContents(const RegisterContents&, VRX_Return* result)
{
    notSupported(result);
    return false;
}

bool VRXDeviceNX_Server::GetRegisterContents(RegisterContents*, VRX_Return* result)
{
    notSupported(result);
    return false;
}

// ---- the reply side ----

bool VRXDeviceNX_Server::ProcessInMessage(VRXLoopInMessage* message)
{
    // Only a 9-bit reply that has its outgoing message is handled; a null message fails the cast
    // and also gives false.
    auto* reply = dynamic_cast<VRXLoopInMessage9Bit*>(message);
    VRXLoopOutMessage* answered = message ? message->GetOutMessage() : nullptr;
    if (!reply || !answered) {
        // Nothing of ours: the device disposes of it.
        return false;
    }
    const uint8_t code = answered->GetCommand();
    VRX_Return result(reply->GetErrorCode());
    switch (code) {
    case CMD_BOARD_ABORT:
    case CMD_ABORT:
        // Abort and initiate return without the callback below: the device gets the reply itself,
        // once busy has been dealt with.
        ClearBusyAfter(code);
        _device->ProcessAbort(reply);
        return true;
    case CMD_BOARD_INITIATE:
    case CMD_INITIATE:
        ClearBusyAfter(code);
        _device->ProcessInitiate(reply);
        return true;
    case CMD_CONFIGURE_XML:
        // This and the three map handlers get result by address, so they can change what the
        // callback reports.
        ProcessConfigureXML(reply, &result);
        break;
    case CMD_UPLOAD_MAP:
        ProcessUploadedMap(reply, &result);
        break;
    case CMD_ARM_MAP:
        ProcessArmedMap(reply, &result);
        break;
    case CMD_INITIATE_MAP:
        ProcessInitiatedMap(reply, &result);
        break;
    case CMD_SET_MEMORY_CHANNEL_VALUE:
    case 242:
    case 244:
    case CMD_ABORT_MAP:
    case 247:
    case CMD_CLEAR_ERROR:
        break;
    default:
        result.error = VRX_UNKNOWN_COMMAND;
        reply->ProcessCallback(result, reply->GetData().length);
        return true;
    }
    // Busy is dealt with before the callback, so code that the callback sets going does not find
    // the device still busy with this command.
    ClearBusyAfter(code);
    reply->ProcessCallback(result, reply->GetData().length);
    return true;
}

} // namespace HwLink
