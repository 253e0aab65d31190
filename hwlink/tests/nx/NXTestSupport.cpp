/*
 * Gives device tests a scripted counterpart to talk to and the fixtures that start both ends in
 * one process. FakeDeviceSide records each operation it answers and replies from the current
 * Script, while Completions and RecordingSubscriber collect what comes back to the caller. Script,
 * calls, completions and delivery targets are process-wide, with one lock for each group, so state
 * left by one test is seen by the next unless it is reset. The fixtures therefore register their
 * factories and reset first, start the played end before the real one, and put the previous
 * factories back at the end.
 */
#include "NXTestSupport.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "files/VRXFirmwareImage.h"
#include "platform/NetAdapters.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "client/VRXRPCClient.h"
#include "hosts/VRXRPCHost_Server.h"
#include "rpc/VRXXdr.h"

#include <map>

namespace NXTest {

namespace {

// Shared by all FakeDeviceSide objects, because a factory creates them and the test steers them
// through static functions. scriptLock guards both the script and the call list.
std::mutex scriptLock;
std::condition_variable callsChanged;
Script currentScript;
std::vector<Call> calls;

// Record is passed as a plain callback with no object behind it, so its results land in this one
// list.
std::mutex completionLock;
std::condition_variable completionsChanged;
std::vector<VRX_Return> completions;

// Gives address 16 with value 5 and address 17 with value 6 as "16=5 17=6 ", trailing space
// included. Null pairs give an empty text, whatever the count.
std::string pairsText(const RegisterContents& registers)
{
    std::string text;
    for (uint32_t i = 0; registers.pairs && i < registers.count; ++i)
        text += std::to_string(registers.pairs[i].address) + "=" + std::to_string(registers.pairs[i].value) + " ";
    return text;
}

// Keeps only the length, so a recorded upload says nothing about the image's content.
std::string imageText(const FirmwareUpdate& image)
{
    return std::to_string(image.length) + " bytes";
}

} // namespace

IPConfiguration Configuration(const char* dotted, const char* name, IPConfigurationMode mode)
{
    IPConfiguration configuration{};
    configuration.mode = mode;
    configuration.ip = Address(dotted);
    configuration.netmask = Address("255.255.255.0");
    std::strncpy(configuration.name, name, sizeof configuration.name);
    return configuration;
}

// ---- TestNX ----

TestNX::TestNX(const char* address, const char* name, VRXDeviceTypes type, unsigned loops, VRXHardware* parent,
               VRXSystem* system)
    : VRXDeviceNX(address, name, type, loops, parent, system)
{
}

// Intercepts the one command COMMAND_BYTE: its payload is kept for lastModelPayload and the
// message is completed with success on the spot, without going out. Other commands take the normal
// path of the base class.
void TestNX::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    if (message->GetCommand() != VRXInterlockBoard::COMMAND_BYTE) {
        VRXDeviceNX::ProcessDeviceSpecificOutMessage(message);
        return;
    }
    const VRXLoopMessage::Message data = message->GetData();
    {
        // The inner scope releases the lock before the callback runs; a callback that calls
        // lastModelPayload would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> guard(_lock);
        _modelPayload.assign(data.data, data.data + data.length);
    }
    message->ProcessCallback(VRX_Return(VRX_SUCCESS), 0);
}

std::vector<uint8_t> TestNX::lastModelPayload() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _modelPayload;
}

VRXDeviceNX* TestNX::Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new TestNX(address, name, R58_DEVICE, 10, parent, system);
}

// ---- FakeDeviceSide ----

FakeDeviceSide::FakeDeviceSide(VRXDeviceNX* device) : _device(device) {}

AbstractDeviceNX* FakeDeviceSide::Create(VRXDeviceNX* device)
{
    return new FakeDeviceSide(device);
}

void FakeDeviceSide::Reset()
{
    std::lock_guard<std::mutex> guard(scriptLock);
    currentScript = Script();
    calls.clear();
}

// Replaces the whole script, so fields left at their defaults override earlier settings. The
// recorded calls stay, unlike with Reset, and a call already waiting out its delay keeps the code
// and text it copied.
void FakeDeviceSide::SetScript(const Script& script)
{
    std::lock_guard<std::mutex> guard(scriptLock);
    currentScript = script;
}

std::vector<Call> FakeDeviceSide::Calls()
{
    std::lock_guard<std::mutex> guard(scriptLock);
    return calls;
}

// Checks the calls already recorded before it waits, so an operation that arrived earlier is found
// at once. An old call of the same name counts too; use Reset to wait for a fresh one. False means
// the bound ran out.
bool FakeDeviceSide::WaitForCall(const std::string& operation, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> guard(scriptLock);
    return callsChanged.wait_for(guard, bound, [&] {
        for (const Call& call : calls) {
            if (call.operation == operation)
                return true;
        }
        return false;
    });
}

// Common path of the scripted operations: record, wake the waiters, wait out the delay, then
// answer. The return value and the error code are scripted separately, so a call can go through
// and still carry an error.
bool FakeDeviceSide::Answer(const std::string& operation, const std::string& detail, VRX_Return* result)
{
    Script script;
    {
        // Works on a copy of the script so that the delay below is slept without the lock; Calls,
        // SetScript and WaitForCall stay usable meanwhile, and a test can see the call before its
        // answer is given.
        std::lock_guard<std::mutex> guard(scriptLock);
        calls.push_back(Call{operation, detail});
        script = currentScript;
    }
    callsChanged.notify_all();
    if (script.delay.count())
        std::this_thread::sleep_for(script.delay);
    result->error = script.code;
    result->message = script.text;
    return script.wentThrough;
}

bool FakeDeviceSide::AnswerDocument(const std::string& operation, const std::string& detail, VRX_Return* result)
{
    const bool wentThrough = Answer(operation, detail, result);
    std::string information;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        information = currentScript.information;
    }
    // The document is written only for a success code and when the caller supplied a buffer, which
    // must have room for DEVICE_INFORMATION_BUFFER - 1 characters. Longer text is cut there.
    if (result->data && result->error == VRX_SUCCESS) {
        std::strncpy(static_cast<char*>(result->data), information.c_str(), VRXDeviceNX::DEVICE_INFORMATION_BUFFER - 1);
        result->type = VRX_TEXT;
    }
    return wentThrough;
}

bool FakeDeviceSide::Announce(XMLNode system, VRX_Return* result)
{
    // The attribute is null when the element lacks it, and a std::string cannot be built from
    // null.
    const char* level = system.getAttribute("level");
    return AnswerDocument("Announce", level ? level : "", result);
}

bool FakeDeviceSide::AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                                         VRX_Return* result)
{
    std::string detail = Platform::DottedAddress(host.ip) + " " + std::to_string(list.count);
    for (uint32_t i = 0; list.entries && i < list.count; ++i) {
        const DeviceUpdateSubscription& entry = list.entries[i];
        detail += " [" + std::to_string(entry.id.type) + "/" + std::to_string(entry.id.loop) + "/" +
                  std::to_string(entry.id.address);
        for (uint32_t j = 0; entry.items && j < entry.count; ++j)
            detail += " " + std::to_string(entry.items[j].type) + ":" + std::to_string(entry.items[j].rate);
        detail += "]";
    }
    // The call is recorded before the host is subscribed, so WaitForCall can return while the
    // steps below are still running.
    const bool wentThrough = Answer("AddHostToUpdateList", detail, result);
    bool subscribe = false;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        subscribe = currentScript.subscribeHosts;
    }
    if (subscribe) {
        // With subscribeHosts set, the side acts on the request as well as answering it: a host
        // object is built from the caller's configuration and started before the device gets to
        // know it.
        VRXRPCHost* subscribed = new VRXRPCHost(host, nullptr);
        subscribed->setSubscriptionList(list);
        if (!subscribed->StartUp()) {
            delete subscribed;
            // A host that cannot start overrides the scripted answer, since nothing would be
            // delivered to it.
            result->error = VRX_RPC_FAILURE;
            return false;
        }
        _device->AddSubscribedHost(subscribed);
        // The list is what the device posts from now on.
        for (uint32_t i = 0; list.entries && i < list.count; ++i) {
            const DeviceUpdateSubscription& entry = list.entries[i];
            // An entry whose board is not found here is passed over; the others are still
            // subscribed.
            VRXHardware* hardware = _device->GetBoard(unsigned(entry.id.loop), unsigned(entry.id.address));
            for (uint32_t j = 0; hardware && entry.items && j < entry.count; ++j)
                _device->AddSubscription(hardware, entry.items[j]);
        }
    }
    return wentThrough;
}

// Here the call is recorded last, after the subscription has been dealt with, the reverse of
// AddHostToUpdateList.
bool FakeDeviceSide::RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result)
{
    bool subscribe = false;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        subscribe = currentScript.subscribeHosts;
    }
    if (subscribe) {
        std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
        for (VRXRPCHost* subscribed : _device->subscribedHosts()) {
            if (subscribed->deviceIDHash() == VRXRPCHost::deviceIDHashFromIPConfiguration(host)) {
                _device->RemoveSubscribedHost(subscribed);
                delete subscribed;
            }
        }
    }
    return Answer("RemoveHostFromUpdateList", Platform::DottedAddress(host.ip), result);
}

bool FakeDeviceSide::SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result)
{
    return Answer("SetIPConfiguration", Platform::DottedAddress(configuration.ip) + " " + configuration.name, result);
}

bool FakeDeviceSide::SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result)
{
    return Answer("SetMemoryChannelValue", std::to_string(args.channel) + " " + std::to_string(args.value), result);
}

bool FakeDeviceSide::SetRegisterContents(const RegisterContents& registers, VRX_Return* result)
{
    return Answer("SetRegisterContents", pairsText(registers), result);
}

bool FakeDeviceSide::GetRegisterContents(RegisterContents* registers, VRX_Return* result)
{
    // The detail is taken before the values are overwritten below, so it shows the registers as
    // the request brought them.
    const bool wentThrough = Answer("GetRegisterContents", pairsText(*registers), result);
    Script script;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        script = currentScript;
    }
    // Each value is derived from its own address, so a test can tell which register an answer
    // belongs to: address 16 with registerOffset 100 reads 116.
    for (uint32_t i = 0; registers->pairs && i < registers->count; ++i)
        registers->pairs[i].value = registers->pairs[i].address + script.registerOffset;
    // Simulates a short answer. The count is unsigned, so the reduction is limited to the count
    // itself: 2 registers short by 3 become 0 instead of wrapping to a huge number.
    registers->count -= std::min(registers->count, script.registerShortBy);
    // Points at the caller's own structure, not at a copy, so the result is valid only as long as
    // that structure is.
    result->data = registers;
    result->type = VRX_REGISTER_CONTENTS;
    return wentThrough;
}

bool FakeDeviceSide::UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return Answer("UploadFPGAFirmware", imageText(image), result);
}

bool FakeDeviceSide::UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return Answer("UploadOSFirmware", imageText(image), result);
}

bool FakeDeviceSide::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return Answer("UploadSecondaryFPGAFirmware", imageText(image), result);
}

bool FakeDeviceSide::UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result)
{
    return Answer("UploadRealtimeApplication", imageText(image), result);
}

bool FakeDeviceSide::Initiate(VRX_Return* result)
{
    return Answer("Initiate", "", result);
}

bool FakeDeviceSide::Abort(VRX_Return* result)
{
    return Answer("Abort", "", result);
}

bool FakeDeviceSide::ConfigureXML(XMLNode system, VRX_Return* result)
{
    // An empty node has a null name, which is recorded as an empty text.
    return Answer("ConfigureXML", system.getName() ? system.getName() : "", result);
}

bool FakeDeviceSide::UploadMap(const RTMap& map, VRX_Return* result)
{
    std::string values;
    for (uint32_t i = 0; map.values && i < map.count; ++i)
        values += std::to_string(map.values[i]) + " ";
    return Answer("UploadMap", values, result);
}

bool FakeDeviceSide::ArmMap(VRX_Return* result)
{
    return Answer("ArmMap", "", result);
}

bool FakeDeviceSide::InitiateMap(int32_t startRow, int32_t second, VRX_Return* result)
{
    return Answer("InitiateMap", std::to_string(startRow) + " " + std::to_string(second), result);
}

bool FakeDeviceSide::AbortMap(VRX_Return* result)
{
    return Answer("AbortMap", "", result);
}

bool FakeDeviceSide::Discover(VRX_Return* result)
{
    return AnswerDocument("Discover", "", result);
}

bool FakeDeviceSide::ClearError(VRX_Return* result)
{
    return Answer("ClearError", "", result);
}

// Start-up takes its result from the script but does not pass through Answer, so it leaves no
// recorded call and ignores the delay.
bool FakeDeviceSide::StartUp()
{
    std::lock_guard<std::mutex> guard(scriptLock);
    return currentScript.startUp;
}

bool FakeDeviceSide::Shutdown()
{
    return true;
}

// Generic messages are run by the device and end here. Any other message is treated as a frame to
// a board: it is recorded as "Frame" with its command number, a reply is made up from the script,
// and the reply is fed back through the device's incoming path before this function returns.
bool FakeDeviceSide::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (message->GetMessageType() == VRX_GENERIC_DEVICE_MESSAGE) {
        _device->ProcessGenericOutMessage(message);
        // This branch makes no reply to carry the message, so it is freed here; below, the message
        // is handed to the reply.
        delete message;
        return true;
    }
    Script script;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        calls.push_back(Call{"Frame", std::to_string(message->GetCommand())});
        script = currentScript;
    }
    callsChanged.notify_all();
    const VRXLoopMessage::Message data = message->GetData();
    VRXLoopInMessage9Bit* reply = nullptr;
    // Tested first, so a scripted failure wins for command 194 as well.
    if (int(message->GetCommand()) == script.failingCommand) {
        reply = new VRXLoopInMessage9Bit(true, false, true, false, nullptr, 0, message);
        // The error is narrowed to 16 bits, so a scripted frameError has to lie between -32768 and
        // 32767 to arrive unchanged.
        reply->SetError(int16_t(script.frameError));
        reply->SetErrorMessage(script.frameText.c_str());
    } else if (message->GetCommand() == 194) {
        // Command 194 is answered with the identity bytes of the script instead of an echo.
        reply = new VRXLoopInMessage9Bit(true, false, false, false, script.identity.data(),
                                         uint32_t(script.identity.size()), message);
    } else {
        // An echo of the payload, as a board that answers with its data.
        reply = new VRXLoopInMessage9Bit(true, false, false, false, data.data, data.length, message);
    }
    _device->DoProcessInMessage(reply);
    return true;
}

// Completes the waiting command with the reply's error code alone. Returns true for a failed reply
// too, as the message itself was handled.
bool FakeDeviceSide::ProcessInMessage(VRXLoopInMessage* message)
{
    message->ProcessCallback(VRX_Return(message->GetErrorCode()), 0);
    return true;
}

// ---- RecordingSubscriber ----

bool RecordingSubscriber::ProcessUpdates(VRX_Return* result)
{
    std::lock_guard<std::mutex> guard(_lock);
    _types.push_back(result->type);
    return true;
}

bool RecordingSubscriber::ProcessStatus(DeviceStatus status)
{
    std::lock_guard<std::mutex> guard(_lock);
    _states.push_back(status.state);
    return false;
}

// Keeps a copy of the text and not the event pointer, so the list does not depend on how long the
// event lives.
bool RecordingSubscriber::ProcessDeviceEvent(DeviceEvent* event)
{
    std::lock_guard<std::mutex> guard(_lock);
    _events.push_back(event->text);
    return true;
}

std::vector<int32_t> RecordingSubscriber::types() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _types;
}

std::vector<int32_t> RecordingSubscriber::states() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _states;
}

std::vector<std::string> RecordingSubscriber::events() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _events;
}

// ---- Completions ----

void Completions::Record(VRX_Return result)
{
    {
        // The result is stored before the notification, and the lock is released in between so
        // that a woken waiter can take it at once.
        std::lock_guard<std::mutex> guard(completionLock);
        completions.push_back(result);
    }
    completionsChanged.notify_all();
}

void Completions::Reset()
{
    std::lock_guard<std::mutex> guard(completionLock);
    completions.clear();
}

// Leaves the list empty, so the next WaitForCount starts counting from zero.
std::vector<VRX_Return> Completions::Take()
{
    std::lock_guard<std::mutex> guard(completionLock);
    std::vector<VRX_Return> taken;
    taken.swap(completions);
    return taken;
}

// Counts what has arrived since the last Reset or Take, including results that came before the
// wait began. More than count also satisfies it, so check the size after Take when the exact
// number matters.
bool Completions::WaitForCount(size_t count, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> guard(completionLock);
    return completionsChanged.wait_for(guard, bound, [&] { return completions.size() >= count; });
}

// ---- delivery to another object ----

namespace {

// Maps a played device to the object that is to receive its updates. previousResolver has a
// meaning only while the map holds an entry, because it is saved with the first and put back with
// the last.
std::mutex deliveryLock;
std::map<VRXDeviceNX*, IUpdateDelivery*> deliveries;
VRXRPCHost_Server::DeliveryResolver previousResolver = nullptr;

// The resolver installed by ScopedDelivery. Devices without an entry fall through to the resolver
// that was there before, or to null if there was none.
IUpdateDelivery* deliverTo(VRXDeviceNX* entry)
{
    {
        std::lock_guard<std::mutex> guard(deliveryLock);
        auto it = deliveries.find(entry);
        if (it != deliveries.end())
            return it->second;
    }
    return previousResolver ? previousResolver(entry) : nullptr;
}

} // namespace

namespace {

int CallOverModel(INXModelClientOwner& model, uint32_t procedure, RPCResult* answer)
{
    // Held for the whole call: a CLIENT handle carries one call at a time, and the device may use
    // the same connection from another thread.
    std::lock_guard<std::recursive_mutex> guard(model.ModelClientLock());
    CLIENT* handle = model.ModelConnection() ? model.ModelConnection()->client() : nullptr;
    // A model without a connection is reported like a failed call, so callers have a single status
    // to check.
    if (!handle)
        return RPC_FAILED;
    const timeval wait{5, 0};
    const int status = clnt_call(handle, procedure, reinterpret_cast<xdrproc_t>(&xdr_void), nullptr,
                                 reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(answer), wait);
    return status;
}

} // namespace

// Asks procedure 1 of the model program for its version text. A failed call, a nonzero code and a
// null text all come back as "(no version)", which makes a mismatch readable in a test's message.
std::string ModelInterfaceVersion(INXModelClientOwner& model)
{
    // Must start zeroed: XDR decoding allocates memory where it finds a null pointer, and xdr_free
    // below also runs when the call failed and nothing was decoded.
    RPCResult version{};
    std::string text = "(no version)";
    if (CallOverModel(model, 1, &version) == RPC_SUCCESS && version.code == 0 && version.text)
        text = version.text;
    // Releases the decoded text, which is why it was copied into a std::string first.
    xdr_free(reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<char*>(&version));
    return text;
}

// Returns the RPC status and drops the answer. It sends no argument, so it suits checks of whether
// a procedure exists: a server that lacks the number answers RPC_PROCUNAVAIL.
int CallModelProcedure(INXModelClientOwner& model, uint32_t procedure)
{
    RPCResult answer{};
    const int status = CallOverModel(model, procedure, &answer);
    xdr_free(reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<char*>(&answer));
    return status;
}

// Has to be constructed before the device whose side it should replace is started. It also clears
// calls and completions left by earlier tests and turns on real subscription of hosts.
ScopedScriptedSide::ScopedScriptedSide(VRXDeviceTypes type)
    : _type(type), _previous(VRXDeviceNX::RegisterThisDeviceFactory(type, &FakeDeviceSide::Create))
{
    FakeDeviceSide::Reset();
    Completions::Reset();
    Script script;
    script.subscribeHosts = true;
    FakeDeviceSide::SetScript(script);
}

// Restores what the constructor found, so two scopes of the same type must end in reverse order.
ScopedScriptedSide::~ScopedScriptedSide()
{
    VRXDeviceNX::RegisterThisDeviceFactory(_type, _previous);
}

ScopedDelivery::ScopedDelivery(VRXDeviceNX* played, IUpdateDelivery* pcSide) : _played(played)
{
    std::lock_guard<std::mutex> guard(deliveryLock);
    // Only the first scope installs the resolver. A second installation would save deliverTo as
    // its own predecessor, and a device without an entry would then recurse without end.
    if (deliveries.empty())
        previousResolver = VRXRPCHost_Server::SetDeliveryResolver(&deliverTo);
    // There is one target per device: a second scope for the same device replaces the first, and
    // whichever ends first removes the entry.
    deliveries[played] = pcSide;
}

ScopedDelivery::~ScopedDelivery()
{
    std::lock_guard<std::mutex> guard(deliveryLock);
    deliveries.erase(_played);
    if (deliveries.empty())
        VRXRPCHost_Server::SetDeliveryResolver(previousResolver);
}

// ---- fixtures ----

void NXFixture::SetUp()
{
    // The previous registrations are kept for TearDown, because the registry outlives the test and
    // would pass these doubles on to the next one.
    _previousModel = VRXDeviceNX::RegisterModel(R58_DEVICE, &TestNX::Create);
    _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, &FakeDeviceSide::Create);
    FakeDeviceSide::Reset();
    Completions::Reset();
}

void NXFixture::TearDown()
{
    VRXDeviceNX::RegisterModel(R58_DEVICE, _previousModel);
    VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, _previousSide);
}

void ServedDevice::SetUp()
{
    // The base registers the scripted side, so it has to run before either device is created.
    NXFixture::SetUp();
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    system.reset(new VRXSystem());
    host = new VRXRPCHost("127.0.0.1", "pc", system.get());
    host->setCreationSource(VRX_CREATION_APPLICATION);
    system->addHost(host);

    // Both devices get the same loop number and the same serial number, so that what the real-role
    // one addresses exists on the simulated one.
    simulated = new TestNX("127.0.0.1", "simulated", R58_DEVICE, 10, nullptr, system.get());
    simulated->AddSubDevice(new VRXLoop9Bit("loop_1", 1, simulated), 0);
    simulated->setSerialNumber(kSerial);
    simulated->setThisDevice(true);
    // The simulated device has to be serving before the real-role one starts and tries to connect.
    ASSERT_TRUE(simulated->StartUp());

    device = new TestNX("127.0.0.1", "device");
    device->AddSubDevice(new VRXLoop9Bit("loop_1", 1, device), 0);
    device->setSerialNumber(kSerial);
    // Limits how long an unanswered call can hold up a test.
    device->setRPCTimeout(std::chrono::seconds(3));
    ASSERT_TRUE(device->StartUp());
    ASSERT_TRUE(device->isConnected());
}

void ServedDevice::TearDown()
{
    // The client end goes first, while its server still exists, and both go before the system,
    // since the simulated device was created with a pointer to it.
    delete device;
    delete simulated;
    // The system frees the host it holds.
    system.reset();
    NXFixture::TearDown();
}

void PlayedModel::SetUp()
{
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(modelType(), &FakeDeviceSide::Create);
    // Tells TearDown that _previousSide was really filled in; after a skip above, restoring it
    // would register a value that was never read from the registry.
    _registered = true;
    FakeDeviceSide::Reset();
    Completions::Reset();
    Script script;
    script.subscribeHosts = true;
    FakeDeviceSide::SetScript(script);
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/tb-model-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;

    const std::string type = VRXHardware::deviceTypeString(modelType());
    ASSERT_TRUE(pc.LoadSystem(Write("pc.xml", "<system><hosts><host ip='127.0.0.1' name='pc' localhost='true'/>"
                                              "</hosts><loopcontrollers><loopcontroller type='" +
                                                  type + "' name='real' ip='127.0.0.1' timeout='3000' sn='" +
                                                  serial() + "'>" + realChildren() +
                                                  "</loopcontroller></loopcontrollers></system>")
                                  .c_str()))
        << pc.lastLoadError();
    VRXSystem::GetLock();
    // The ID collection is shared by both systems, so the serial number entered by the first load
    // is removed before the second document brings it again. Base 10 is needed for the leading
    // zeros: "0000002727" is 2727, while automatic base detection would read it as octal 1495.
    VRXSystem::GetAllHardwareIDs().erase(uint32_t(std::strtoul(serial(), nullptr, 10)));
    VRXSystem::ReleaseLock();
    const VRXDeviceNX::ModelCreator played = playedCreator();
    // The played class is registered only now, after pc was loaded, so the real device keeps its
    // ordinary class. A null creator leaves the registered model in use on both sides.
    const VRXDeviceNX::ModelCreator model = played ? VRXDeviceNX::RegisterModel(modelType(), played) : nullptr;
    const std::string playedSystem = "<system><loopcontrollers><loopcontroller type='" + type +
                                "' name='played' ip='127.0.0.1' localhost='true' sn='" + serial() +
                                "'/></loopcontrollers></system>";
    const bool loaded = device.LoadSystem(Write("device.xml", playedSystem).c_str());
    // Restored before the load result is asserted, since a failed ASSERT returns at once and would
    // leave the played class registered.
    if (played)
        VRXDeviceNX::RegisterModel(modelType(), model);
    ASSERT_TRUE(loaded) << device.lastLoadError();
    realDevice = pc.GetHardware("real");
    playedDevice = device.GetHardware("played");
    ASSERT_NE(realDevice, nullptr);
    ASSERT_NE(playedDevice, nullptr);
    // The played system starts first so that the real device finds a server to connect to.
    ASSERT_TRUE(device.StartSystem());
    ASSERT_TRUE(pc.StartSystem());
}

void PlayedModel::TearDown()
{
    // GoogleTest also calls TearDown after a skipped or failed SetUp, so each step here copes with
    // a set-up that stopped halfway. The subscriber is detached first because it belongs to the
    // test and may not outlive the shutdown.
    if (realDevice)
        realDevice->setApplicationSubscriber(nullptr);
    pc.StopSystem();
    device.StopSystem();
    if (_registered)
        VRXDeviceNX::RegisterThisDeviceFactory(modelType(), _previousSide);
    // The directory name is empty when set-up ended before mkdtemp succeeded, and then there is
    // nothing to remove.
    if (!_dir.empty())
        std::system(("rm -rf '" + _dir + "'").c_str());
}

std::string PlayedModel::Write(const char* name, const std::string& text)
{
    const std::string path = _dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the caller loads it.
    std::ofstream(path) << text;
    return path;
}

// Returns null when the host cannot start, so callers must check the pointer. The caller owns the
// host.
std::unique_ptr<VRXRPCHost> StartLocalHost()
{
    std::unique_ptr<VRXRPCHost> local(new VRXRPCHost("127.0.0.1", "pc-local", nullptr));
    local->setCreationSource(VRX_CREATION_APPLICATION);
    local->setThisDevice(true);
    if (!local->StartUp())
        local.reset();
    return local;
}

// Creates a channel for each wire and attaches it to the device, expecting either the exact error
// text or the listed properties. The list must not be empty and its first case must be a valid
// wire, because the closing checks reuse it outside any try block.
void ExpectWires(VRXHardware* device, VRXChannel* (*create)(const char* name, const char* wire),
                 const std::vector<WireCase>& cases)
{
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.wire);
        std::unique_ptr<VRXChannel> channel(create("c", c.wire));
        if (c.error) {
            // Only the attachment is inside the try: the wire is expected to be refused there, not
            // when the channel is created. An exception of another type leaves the function.
            try {
                channel->SetVRXHardware(device);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            continue;
        }
        channel->SetVRXHardware(device);
        EXPECT_EQ(channel->GetVRXHardware(), device);
        EXPECT_EQ(channel->dataType(), c.type);
        EXPECT_EQ(channel->dataDirection(), c.direction);
        EXPECT_EQ(channel->GetHardwareChannelNumber(), c.number);
        EXPECT_EQ(channel->isMemoryChannel(), c.memory);
        // A freshly attached channel must refuse a default-constructed value and have no raw units
        // to show yet.
        EXPECT_FALSE(channel->SetValue(VRXChannel::VRXChannelData()));
        EXPECT_EQ(channel->GetRawUnits().type, VRX_CHANNEL_TYPE_NONE);
    }
    std::unique_ptr<VRXChannel> channel(create("c", cases.front().wire));
    channel->SetVRXHardware(device);
    // Marks a value as new, then puts the device in error: the raw units must turn into text and
    // the new-value mark must be gone after the read.
    channel->SetNewValueAvailable();
    device->setDeviceError(true);
    EXPECT_EQ(channel->GetRawUnits().type, VRX_CHANNEL_TEXT);
    EXPECT_FALSE(channel->GetNewValueAvailable());
    // The device belongs to the caller, so the error is cleared for the checks that follow.
    device->setDeviceError(false);
}

} // namespace NXTest
