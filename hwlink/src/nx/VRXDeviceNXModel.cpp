/*
 * Gives an NX device its model-specific half on top of the generic VRXDeviceNX. StartUp, under the
 * start/stop lock, runs the base start, which brings up communication, and then puts a model
 * implementation object in place. A real device talks to the model program through its own TCP
 * client; a played one shares one RPC service per model with the other played devices. Incoming
 * messages go to the base or the implementation object, and queued commands end in a callback.
 * Update records registered by the model are copied in and out under one record lock.
 */
#include "nx/VRXDeviceNXModel.h"

#include <ace/Log_Msg.h>
#include <ace/Time_Value.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "client/VRXRPCClient.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

namespace HwLink {

namespace {

// 0x8000 is 32768 bytes, used for the service's buffers and for both socket buffers of the model
// client.
constexpr int kBufferSize = 0x8000;

struct PlayedTable {
    std::mutex lock;
    std::map<VRXDeviceTypes, VRXDeviceNXModelBase::PlayedCreator> creators;
};

PlayedTable& playedTable()
{
    // Built on the first call, so a registration made during static initialisation of another
    // source file still finds a constructed table.
    static PlayedTable table;
    return table;
}

} // namespace

VRXDeviceNXModelBase::PlayedCreator VRXDeviceNXModelBase::RegisterPlayedImplementation(VRXDeviceTypes type,
                                                                                      PlayedCreator creator)
{
    PlayedTable& table = playedTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.creators.find(type);
    // Read before the table changes, because erasing would invalidate the iterator. A caller can
    // register the returned creator again to restore the earlier state.
    PlayedCreator previous = it == table.creators.end() ? nullptr : it->second;
    if (creator)
        table.creators[type] = creator;
    else if (it != table.creators.end())
        table.creators.erase(it);
    return previous;
}

// The program description is kept by reference, so it must outlive the device.
VRXDeviceNXModelBase::VRXDeviceNXModelBase(const ModelProgram& program, const char* address, const char* name,
                                           VRXDeviceTypes type, unsigned numberOfLoops, VRXHardware* parent,
                                           VRXSystem* system)
    : VRXDeviceNX(address, name, type, numberOfLoops, parent, system), _program(program)
{
}

VRXDeviceNXModelBase::~VRXDeviceNXModelBase()
{
    // Here, while the model part still exists, so that the model program's
    // connection and service go with the generic ones.
    if (isRunning() || _thread1.joinable() || _rpcClient || _deviceService || _modelClient || _modelService)
        Shutdown();
    // Covers what is left when Shutdown was not needed or did not get through. Releasing with no
    // service held changes nothing.
    _modelImpl.reset();
    ReleaseModelService();
}

// ---- start and stop ----

bool VRXDeviceNXModelBase::StartUp()
{
    // The lock is recursive, so communication calls made on this same thread during the start can
    // take it again.
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (isRunning())
        return true;
    // The base sees the flag and leaves its last steps to us.
    _starting.store(true);
    // A played device's model implementation is in place before the
    // base's threads run: its simulator hands it records from the start.
    if (isThisDevice())
        CreateModelImplementation();
    if (!VRXDeviceNX::StartUp()) {
        _starting.store(false);
        return false;
    }
    // With clientOnConnect set, the connection step may have made the client already;
    // CreateDeviceImpl then keeps it rather than making a second one.
    if (!isThisDevice())
        CreateModelImplementation();
    _running.store(true);
    if (_modelImpl)
        _modelImpl->StartUp();
    setControllerState(CONTROLLER_STARTED);
    std::printf("%s\n", _program.startText);
    _starting.store(false);
    return true;
}

bool VRXDeviceNXModelBase::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    // The model part stops first, while its connection still exists. Its result is stored rather
    // than returned at once, so a failure here does not skip the base's shutdown.
    const bool model = _modelImpl ? _modelImpl->Shutdown() : true;
    const bool base = VRXDeviceNX::Shutdown();
    return model && base;
}

bool VRXDeviceNXModelBase::StartUpComms()
{
    // A call from another thread gets false at once while a start or stop holds the lock, instead
    // of waiting for it. The thread that already owns the lock passes.
    std::unique_lock<std::recursive_mutex> guard(_startStopLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    if (!VRXDeviceNX::StartUpComms())
        return false;
    const bool model = isThisDevice() ? StartUpModelService() : StartUpModelConnection();
    if (!model) {
        // Takes down the generic communication too, so a failed model part leaves no half-open
        // device. The try-lock inside succeeds because this thread already owns the lock.
        ShutdownComms();
        return false;
    }
    return true;
}

bool VRXDeviceNXModelBase::StartUpModelService()
{
    SynchronizationLock& lock = *_program.serviceLock;
    // Held from the lookup until the service runs, so two devices of one model cannot both create
    // or configure it. The release is by hand, so every path must reach the end of the function;
    // do not add an early return.
    lock.GetLock();
    // One service per model and process, alive while a simulated device of
    // the model holds it.
    std::shared_ptr<VRX_RPC::Service> service = _program.sharedService->lock();
    if (!service) {
        service = std::make_shared<VRX_RPC::Service>(_program.program, _program.version, _program.dispatch);
        *_program.sharedService = service;
    }
    // Held before the outcome is known; if the start fails, StartUpComms calls ShutdownComms,
    // which lets it go.
    _modelService = service;
    bool ok = false;
    const VRX_RPC::ServiceState state = service->state();
    // Another played device of the model has already started the service, so this one just joins
    // it.
    if (state == VRX_RPC::SERVICE_RUNNING) {
        ok = true;
    } else if (state == VRX_RPC::SERVICE_NOT_CONFIGURED) {
        // Buffers, bind address and handler are set before Configure and RunAsync, so the first
        // request already finds the handler installed.
        service->SetSocketRecvBufferSize(kBufferSize);
        service->SetRecvBufferSize(kBufferSize);
        service->SetBindAddress(PlayedServiceBindAddress());
        if (_program.installHandler)
            _program.installHandler();
        ok = service->Configure() && service->RunAsync();
        if (!ok)
            NoteUnservedProgram(_program.program, _program.version);
    } else {
        ACE_ERROR((LM_ERROR, "%s: RPC svc in invalid state: %d\n", deviceName(), int(state)));
    }
    lock.ReleaseLock();
    return ok;
}

bool VRXDeviceNXModelBase::StartUpModelConnection()
{
    bool configured = false;
    {
        // Covers only the replacement and setup of the client, and is released before the
        // implementation object is made.
        std::lock_guard<std::recursive_mutex> guard(_modelClientLock);
        _modelClient.reset(new VRX_RPC::TCPClient(IPAddress(), _program.program, _program.version));
        _modelClient->SetSocketRecvBufferSize(kBufferSize);
        _modelClient->SetSocketSendBufferSize(kBufferSize);
        const int ms = int(rpcTimeout().count());
        // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
        _modelClient->SetTimeout(ACE_Time_Value(time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)));
        configured = _modelClient->Configure();
    }
    if (!configured)
        return false;
    if (_program.clientOnConnect)
        CreateDeviceImpl(VRX_DEVICENX_IMPL_CLIENT);
    else
        setConnected(true);
    return true;
}

bool VRXDeviceNXModelBase::ShutdownComms()
{
    std::unique_lock<std::recursive_mutex> guard(_startStopLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    VRXDeviceNX::ShutdownComms();
    {
        std::lock_guard<std::recursive_mutex> client(_modelClientLock);
        // Done under the client lock, so code that holds that lock while using ModelConnection()
        // does not lose the client midway.
        _modelClient.reset();
    }
    ReleaseModelService();
    return true;
}

void VRXDeviceNXModelBase::ReleaseModelService()
{
    SynchronizationLock& lock = *_program.serviceLock;
    // The use count can be relied on only under this lock, since new holders are added under it
    // too. With two played devices the first release sees 2 and only lets go; the second sees 1
    // and stops the service.
    lock.GetLock();
    // The last simulated device of the model stops the service.
    if (_modelService && _modelService.use_count() == 1) {
        if (_modelService->state() == VRX_RPC::SERVICE_RUNNING)
            _modelService->Stop();
        _modelService->Shutdown();
    }
    // Dropped before the lock is released, so the next device to start finds the weak reference
    // expired and builds a new service instead of picking up one that was shut down.
    _modelService.reset();
    lock.ReleaseLock();
}

bool VRXDeviceNXModelBase::CreateDeviceImpl(VRXDeviceNXImplementation kind)
{
    // The base's answer is returned whatever happens to the model object. Kinds other than none
    // and client leave that object as it is.
    const bool base = VRXDeviceNX::CreateDeviceImpl(kind);
    if (kind == VRX_DEVICENX_IMPL_NONE) {
        _modelImpl.reset();
        _modelImplPlayed = false;
    } else if (kind == VRX_DEVICENX_IMPL_CLIENT && (!_modelImpl || _modelImplPlayed)) {
        _modelImpl.reset(CreateModelClient());
        _modelImplPlayed = false;
    }
    return base;
}

void VRXDeviceNXModelBase::CreateModelImplementation()
{
    if (!isThisDevice()) {
        CreateDeviceImpl(VRX_DEVICENX_IMPL_CLIENT);
        return;
    }
    // A played object survives a stop and is used again on the next start.
    if (_modelImpl && _modelImplPlayed)
        return;
    PlayedCreator create = nullptr;
    {
        PlayedTable& table = playedTable();
        // Held only for the lookup. The creator runs after the release, so it may itself use the
        // table without deadlock.
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.creators.find(deviceType());
        if (it != table.creators.end())
            create = it->second;
    }
    // A client left from a real role would call this process itself.
    _modelImpl.reset(create ? create(this) : nullptr);
    // Stays false when no creator is registered or the creator returned null, so the next start
    // tries again.
    _modelImplPlayed = _modelImpl != nullptr;
}

// ---- messages ----

void VRXDeviceNXModelBase::ProcessAsynchronousMessage(VRXLoopInMessage* message)
{
    VRXDeviceNX::ProcessAsynchronousMessage(message);
    if (_modelImpl)
        _modelImpl->ProcessAsynchronousMessage(message);
}

void VRXDeviceNXModelBase::ProcessDeviceSpecificMessage(VRXLoopInMessage* message)
{
    if (_modelImpl) {
        _modelImpl->ProcessDeviceSpecificMessage(message);
    } else if (isThisDevice() && message) {
        // A played device's simulator answered: its caller gets the code
        // and the record, as a model client's caller would.
        const VRXLoopMessage::Message data = message->GetData();
        message->ProcessCallback(VRX_Return(message->GetErrorCode(), VRX_NO_DATA_TYPE, data.data, this), data.length);
    }
}

void VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    // Nothing ran: the caller must not read this as success.
    CompleteModelCommand(message, VRX_Return(VRX_NOT_SUPPORTED, VRX_NO_DATA_TYPE, nullptr, this,
                                             "Command not supported."));
}

void VRXDeviceNXModelBase::CompleteModelCommand(VRXLoopOutMessage* message, const VRX_Return& result)
{
    if (message)
        message->ProcessCallback(result, 0);
}

bool VRXDeviceNXModelBase::CopyPayload(const VRXLoopOutMessage* message, void* target, uint32_t size,
                                       VRX_Return* result)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The size must match exactly: a 16-byte payload for a 12-byte record is refused and the
    // target stays untouched.
    if (!payload.data || payload.length != size) {
        result->error = VRX_LENGTH_ERROR;
        result->message = "Invalid payload length.";
        return false;
    }
    std::memcpy(target, payload.data, size);
    return true;
}

bool VRXDeviceNXModelBase::QueueModelCommand(uint8_t command, const char* label, const void* payload,
                                             uint32_t length, VRXMessagePriority priority,
                                             VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, address(), command, label, payload, length, VRX_DEVICE_SPECIFIC_MESSAGE, priority);
    // Set before the message is queued, because it may be completed as soon as it is handed over.
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXDeviceNXModelBase::CheckRunning(VRX_Return* result)
{
    return isRunning() || RefuseStopped(result);
}

void VRXDeviceNXModelBase::StartChecks(VRX_Return* result)
{
    result->error = VRX_SUCCESS;
    result->type = VRX_NO_DATA_TYPE;
    result->data = nullptr;
}

bool VRXDeviceNXModelBase::RefuseWithoutModel(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    result->message = "Command not supported.";
    return false;
}

bool VRXDeviceNXModelBase::FailCheck(VRX_Return* result, VRX_Error code, const char* text)
{
    result->error = code;
    result->message = text ? text : "";
    return false;
}

// ---- the element and the records ----

void VRXDeviceNXModelBase::toXML(XMLNode* node, int depth) const
{
    // The base writes first, so the model's own "type" text is the one that remains.
    VRXDeviceNX::toXML(node, depth);
    if (node)
        node->updateAttribute("type", _program.typeText);
}

const char* VRXDeviceNXModelBase::deviceDescription() const
{
    return _program.description;
}

void VRXDeviceNXModelBase::AddUpdateRecord(VRX_DataTypes type, void* record, uint32_t size,
                                           std::atomic<bool>* changed, bool opaque)
{
    // Only the pointers are stored: record and flag must live as long as the device, and the flag
    // must not be null. The list has no lock, so register before other threads can search it.
    _records.push_back(UpdateRecord{type, record, size, changed, opaque});
}

const VRXDeviceNXModelBase::UpdateRecord* VRXDeviceNXModelBase::FindRecord(VRX_DataTypes type) const
{
    // The first match wins, so a second record registered under the same type would never be
    // found.
    for (const UpdateRecord& record : _records) {
        if (record.type == type)
            return &record;
    }
    return nullptr;
}

void VRXDeviceNXModelBase::LendRecord(DeviceData* data, unsigned* size, VRX_DataTypes type, const void* record,
                                      uint32_t bytes, bool opaque)
{
    // Each type has its own buffer, so lending one type leaves the pointers handed out for others
    // valid. Lending the same type again overwrites its earlier copy.
    std::vector<uint8_t>& copy = _lent[type];
    copy.resize(bytes);
    if (bytes)
        std::memcpy(copy.data(), record, bytes);
    if (opaque) {
        data->opaque.length = bytes;
        data->opaque.bytes = reinterpret_cast<char*>(copy.data());
    } else {
        data->record = copy.data();
    }
    *size = bytes;
}

VRX_Error VRXDeviceNXModelBase::dataByType(DeviceData* data, unsigned* size)
{
    // A null argument counts as no record and is left to the base.
    const UpdateRecord* record = data && size ? FindRecord(data->type) : nullptr;
    if (!record)
        return VRXDeviceNX::dataByType(data, size);
    std::lock_guard<std::mutex> guard(_recordLock);
    LendRecord(data, size, record->type, record->record, record->size, record->opaque);
    return VRX_SUCCESS;
}

VRX_Error VRXDeviceNXModelBase::returnDataByType(DeviceData* data)
{
    const UpdateRecord* record = data ? FindRecord(data->type) : nullptr;
    if (!record)
        return VRXDeviceNX::returnDataByType(data);
    // Marks the record as changed again, so the next dataTypeChanged for this type answers true.
    record->changed->store(true);
    return VRX_SUCCESS;
}

bool VRXDeviceNXModelBase::ProcessRPCUpdateMessage(DeviceMessage* block)
{
    if (block && block->updates && !isThisDevice()) {
        // The block ends before the base's delivery, because this mutex is not recursive: a
        // callback that reads a record through LoadRecord would otherwise deadlock.
        std::lock_guard<std::mutex> guard(_recordLock);
        for (uint32_t i = 0; i < block->count; ++i) {
            const DeviceData& entry = block->updates[i];
            const UpdateRecord* record = FindRecord(entry.type);
            if (!record)
                continue;
            const void* bytes = record->opaque ? static_cast<const void*>(entry.opaque.bytes) : entry.record;
            // An entry without bytes, or an opaque one of another length, is skipped; the stored
            // record keeps its value and the rest of the block is still processed.
            if (!bytes || (record->opaque && entry.opaque.length != record->size))
                continue;
            std::memcpy(record->record, bytes, record->size);
        }
    }
    return VRXDeviceNX::ProcessRPCUpdateMessage(block);
}

bool VRXDeviceNXModelBase::dataTypeChanged(VRX_DataTypes type)
{
    const UpdateRecord* record = FindRecord(type);
    if (!record)
        return VRXDeviceNX::dataTypeChanged(type);
    // Reads and clears the flag in one step, so a change stored in between is not lost. After one
    // change the first call gives true and the next false.
    return record->changed->exchange(false);
}

} // namespace HwLink
