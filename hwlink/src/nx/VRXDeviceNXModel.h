// The scheme every NX device model follows, written once: a model class is
//
//   class R47 : public VRXDeviceNXModel<R47, AbstractR47, R47_Client>
//
// and gets from here its model implementation object (the model client for
// a real device, none for a simulated one), the model program's connection
// with its lock, the model program's process-wide service in simulated mode
// (one per model, held by weak reference and guarded by the model's own
// _svcLock), the start and stop of the model communication, the three
// command forms, queued model commands, the update-record contract and the
// "type" of its element. What the model class gives: the static constants
// read below (see nx/README.md) and its records, commands and checks.
//
// Locks, outermost first: the start/stop lock, then the model client lock
// or the model's _svcLock. The record lock is a leaf.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "client/AbstractNXModel.h"
#include "client/NXModelClient.h"
#include "core/SynchronizationLock.h"
#include "nx/VRXDeviceNX.h"
#include "rpc/VRXRPCService.h"
#include "system/VRXChannelFactory.h"

namespace HwLink {

class VRXDeviceNXModelBase : public VRXDeviceNX, public INXModelClientOwner {
public:
    // What a model tells the scheme about itself and its program.
    struct ModelProgram {
        const char* typeText;    // the element's "type": "R47"
        const char* description; // deviceDescription()
        const char* startText;   // printed once started: "R47 Started."
        uint32_t program;
        uint32_t version;
        VRX_RPC::DispatchFunction dispatch;
        // Real device: the model client is made once the model connection
        // opens (else only the connected flag is set, and StartUp makes it).
        bool clientOnConnect;
        // Installs the model program's device-side handler before its
        // service first runs; null when the program has nothing to serve.
        void (*installHandler)();
        // Process-wide, one of each per model.
        SynchronizationLock* serviceLock;
        std::weak_ptr<VRX_RPC::Service>* sharedService;
    };

    VRXDeviceNXModelBase(const ModelProgram& program, const char* address, const char* name, VRXDeviceTypes type,
                         unsigned numberOfLoops, VRXHardware* parent, VRXSystem* system);
    ~VRXDeviceNXModelBase() override;

    // The implementation object a device of the model type gets while this
    // process plays it (in place of the model client): the device
    // simulation registers one per model. Returns the creator it replaces;
    // null removes the entry.
    typedef NXModelImplementation* (*PlayedCreator)(VRXDeviceNXModelBase* device);
    static PlayedCreator RegisterPlayedImplementation(VRXDeviceTypes type, PlayedCreator creator);

    // Under the start/stop lock: the base's start-up (communication of both
    // programs), then the model implementation object (the model client of
    // a real device, the registered played one of a played device);
    // running, its StartUp, state 2 and the start text. True also when
    // already running.
    bool StartUp() override;
    // The model client's Shutdown, then the base's; both must succeed.
    bool Shutdown() override;
    // The generic program's communication, then the model program's: its
    // shared service (simulated) or its connection (real).
    bool StartUpComms() override;
    bool ShutdownComms() override;
    void ProcessAsynchronousMessage(VRXLoopInMessage* message) override;
    void ProcessDeviceSpecificMessage(VRXLoopInMessage* message) override;
    // A queued model command this model does not know: 19, never success.
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;
    void toXML(XMLNode* node, int depth) const override;
    const char* deviceDescription() const override;

    // The update records the model registered (AddUpdateRecord); any other
    // type goes to the base. A posted entry points at a copy of the record
    // taken under the record lock (LendRecord).
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    // A real device's registered records that the device posts are kept as
    // the device's own (the checks of the commands go by them), then the
    // base's delivery. A played device keeps only what its own side writes.
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override;

    // 0: no model implementation object; 1: the model client (unless it is
    // one already), the generic implementation object as the base makes
    // it; 2: the base's (the model has no implementation object then).
    bool CreateDeviceImpl(VRXDeviceNXImplementation kind);
    NXModelImplementation* modelImplementation() const { return _modelImpl.get(); }
    const ModelProgram& modelProgram() const { return _program; }
    // The model program's service while this device holds it.
    const VRX_RPC::Service* modelService() const { return _modelService.get(); }

    // ---- INXModelClientOwner ----
    VRX_RPC::TCPClient* ModelConnection() override { return _modelClient.get(); }
    std::recursive_mutex& ModelClientLock() override { return _modelClientLock; }
    uint32_t ModelIDHash() const override { return deviceIDHash(); }
    void ModelConnectionLost() override { setConnected(false); }
    void CompleteModelInMessage(VRXLoopInMessage* message) override { ProcessVoidReturnMessage(message); }

protected:
    virtual NXModelImplementation* CreateModelClient() = 0;

    // A record the device posts: the entry points at it (or carries it as
    // opaque bytes); changed is the record's changed flag. The record is
    // read and written under the record lock only (StoreRecord, LoadRecord).
    void AddUpdateRecord(VRX_DataTypes type, void* record, uint32_t size, std::atomic<bool>* changed,
                         bool opaque = false);

    // Around the model's records: the device side writes them from replies,
    // the worker and timers while a post copies them, and the PC side from
    // the update delivery while commands read them.
    mutable std::mutex _recordLock;
    template <class Record>
    void StoreRecord(Record& target, const Record& value, std::atomic<bool>* changed = nullptr)
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        target = value;
        if (changed)
            changed->store(true);
    }
    template <class Record>
    Record LoadRecord(const Record& source) const
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        return source;
    }
    // With the record lock held: points the entry at a copy of the record's
    // bytes in storage of the type's own (as opaque bytes or as the record),
    // so the post encodes what was there when it took it, however the record
    // changes meanwhile. The copy stays until the type is lent again; one
    // post at a time takes the device's records.
    void LendRecord(DeviceData* data, unsigned* size, VRX_DataTypes type, const void* record, uint32_t bytes,
                    bool opaque);

    // ---- command forms ----
    // The start of a synchronous form: false with -914 while stopped.
    bool CheckRunning(VRX_Return* result);
    // The start of a synchronous form with checks: code, type and data
    // cleared (the text stays).
    static void StartChecks(VRX_Return* result);
    // A failed check: the code and text, false.
    static bool FailCheck(VRX_Return* result, VRX_Error code, const char* text);
    // No implementation object ran the operation: 19 "Command not
    // supported.", false.
    static bool RefuseWithoutModel(VRX_Return* result);
    // The direct form: the code of a synchronous form run on a fresh result.
    template <class Operation>
    static int16_t DirectForm(Operation operation)
    {
        VRX_Return result;
        operation(&result);
        return int16_t(result.error);
    }
    // The asynchronous form: a model command (message type 2) with the
    // argument's bytes as payload; whether it was queued.
    bool QueueModelCommand(uint8_t command, const char* label, const void* payload, uint32_t length,
                           VRXMessagePriority priority, VRXCompletionFunction callback);
    template <class Argument>
    bool QueueModelCommand(uint8_t command, const char* label, const Argument& argument,
                           VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return QueueModelCommand(command, label, &argument, sizeof argument, priority, callback);
    }
    // A queued command's payload as a record of exactly its size; else -904
    // in result and false.
    template <class Record>
    static bool PayloadAs(const VRXLoopOutMessage* message, Record* record, VRX_Return* result)
    {
        return CopyPayload(message, record, sizeof *record, result);
    }
    static bool CopyPayload(const VRXLoopOutMessage* message, void* target, uint32_t size, VRX_Return* result);
    // Completes a queued model command with the result.
    void CompleteModelCommand(VRXLoopOutMessage* message, const VRX_Return& result);

private:
    // Makes the implementation object fit the device's role.
    void CreateModelImplementation();
    bool StartUpModelService();
    bool StartUpModelConnection();
    void ReleaseModelService();

    struct UpdateRecord {
        VRX_DataTypes type;
        void* record;
        uint32_t size;
        std::atomic<bool>* changed;
        bool opaque;
    };
    const UpdateRecord* FindRecord(VRX_DataTypes type) const;

    const ModelProgram& _program;
    std::unique_ptr<NXModelImplementation> _modelImpl;
    // Whether _modelImpl is the played one (else the model client).
    bool _modelImplPlayed = false;
    std::unique_ptr<VRX_RPC::TCPClient> _modelClient;
    std::recursive_mutex _modelClientLock;
    std::shared_ptr<VRX_RPC::Service> _modelService;
    std::vector<UpdateRecord> _records;
    // The copies lent to posts, by type; guarded by the record lock.
    std::map<VRX_DataTypes, std::vector<uint8_t>> _lent;
};

// Model: the model class itself (CRTP), with the constants
//   kType, kLoops, kTypeText, kDescription, kStartText, kProgram, kVersion,
//   kClientOnConnect, kDispatch (the model program's dispatcher) and
//   kInstallHandler (a function, or nullptr).
// Interface: Abstract<M>; Client: <M>_Client.
template <class Model, class Interface, class Client>
class VRXDeviceNXModel : public VRXDeviceNXModelBase, public Interface {
public:
    // The model's own lock around its program's process-wide service.
    static inline SynchronizationLock _svcLock;

    VRXDeviceNXModel(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent,
                     VRXSystem* system, unsigned numberOfLoops = Model::kLoops)
        : VRXDeviceNXModelBase(program(), address, name, type, numberOfLoops, parent, system)
    {
    }

    // Both bases have these; one answer serves both.
    bool StartUp() override { return VRXDeviceNXModelBase::StartUp(); }
    bool Shutdown() override { return VRXDeviceNXModelBase::Shutdown(); }
    void ProcessAsynchronousMessage(VRXLoopInMessage* message) override
    {
        VRXDeviceNXModelBase::ProcessAsynchronousMessage(message);
    }
    void ProcessDeviceSpecificMessage(VRXLoopInMessage* message) override
    {
        VRXDeviceNXModelBase::ProcessDeviceSpecificMessage(message);
    }

    Interface* modelImplementation() const
    {
        return static_cast<Interface*>(VRXDeviceNXModelBase::modelImplementation());
    }

    // The model's creator for the NX factory (VRXDeviceNX::RegisterModel).
    static VRXDeviceNX* Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
    {
        return new Model(address, name, Model::kType, parent, system);
    }

protected:
    // The synchronous form once its checks passed: the operation of the
    // implementation object; a played device whose model has none
    // registered answers 19, never success.
    template <class Operation>
    bool ForwardToModel(VRX_Return* result, Operation operation)
    {
        if (!CheckRunning(result))
            return false;
        Interface* implementation = modelImplementation();
        return implementation ? operation(implementation) : RefuseWithoutModel(result);
    }

    NXModelImplementation* CreateModelClient() override { return new Client(this); }

private:
    static const ModelProgram& program()
    {
        static const ModelProgram described{Model::kTypeText, Model::kDescription, Model::kStartText,
                                            Model::kProgram,  Model::kVersion,     Model::kDispatch,
                                            Model::kClientOnConnect, Model::kInstallHandler,
                                            &_svcLock,        &_sharedService};
        return described;
    }

    static inline std::weak_ptr<VRX_RPC::Service> _sharedService;
};

// Enters the model with the NX factory of the system file and of devices
// found on loops, and its channel class (when it has one) with the channel
// factory. Call it once, from the model's own source.
template <class Model>
bool RegisterNXModel(VRXChannelFactory::Creator channel = nullptr)
{
    VRXDeviceNX::RegisterModel(Model::kType, &Model::Create);
    if (channel)
        VRXChannelFactory::Register(Model::kType, channel);
    return true;
}

} // namespace HwLink
