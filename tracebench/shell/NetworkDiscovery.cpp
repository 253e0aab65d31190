/*
 * Searches the network for devices and loop controllers, either all at once or at one address, and
 * hands what it finds to a DiscoveryRun. The backends report replies to two plain functions, which
 * pass them to the engine whose task is running; that engine builds hardware objects and appends
 * them to two static lists. The task then takes the objects out of the lists and either hands them
 * over or disposes of them. A TaskScope guards the lists and frees what is left in them.
 * DiscoverSubDevices works without that scope, directly on one known object, and returns that
 * object's own list.
 */
#include "shell/NetworkDiscovery.h"

#include "shell/AddressText.h"

#include "core/VRXRecords.h"
#include "hardware/VRXHardware.h"
#include "platform/XMLNode.h"
#include "system/ISupportAsyncMessage.h"
#include "system/VRXSystem.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace Tracebench {

using HwLink::VRX_Return;
using HwLink::VRXHardware;

const char* const NetworkDiscovery::kBootLoaderAddress = "192.168.100.102";

// Shared by all engines. An object belongs to these lists from the moment a reply handler appends
// it until TakeFrom removes it; what is still here when the task ends is deleted.
std::vector<VRXHardware*> NetworkDiscovery::foundDevices;
std::vector<VRXHardware*> NetworkDiscovery::foundLoopControllers;

namespace {

// The 7 of an Announce whose device is another model or has another address.
constexpr HwLink::VRX_Error kMismatch = 7;
// The two text fields of a lock record end here at the latest.
constexpr int kNameEnd = 37;
constexpr int kOwnerEnd = 69;
// The name takes bytes 6 to 36 of the lock record, at most 31 characters.
constexpr int kNameStart = 6;

void Note(const QString& text)
{
    qDebug().noquote() << text;
}

// Shuts the object down before deleting it. Null is accepted, so a probe that could not be created
// needs no check by its caller.
void Dispose(VRXHardware* hardware)
{
    if (!hardware)
        return;
    hardware->Shutdown();
    delete hardware;
}

void HandOver(DiscoveryRun& run, VRXHardware* hardware)
{
    // Source and system are set before Found, so the receiver gets a complete object. From then on
    // the engine no longer frees it.
    hardware->setCreationSource(HwLink::VRX_CREATION_APPLICATION);
    hardware->setVRXSystem(run.system());
    run.Found(hardware);
}

// Takes what a handler appended from position `from` on.
std::vector<VRXHardware*> TakeFrom(std::vector<VRXHardware*>& list, size_t from)
{
    // With three entries and from = 1, the last two are returned and one stays. The taken objects
    // are out of reach of ClearLists, so the caller must hand over or dispose of each. The min
    // keeps a position beyond the end from forming an invalid range.
    std::vector<VRXHardware*> taken(list.begin() + std::min(from, list.size()), list.end());
    list.resize(std::min(from, list.size()));
    return taken;
}

// The reply handlers are plain functions: the task in progress is where
// they find their backends.
std::mutex taskLock;
// Set while a TaskScope holds taskLock and null otherwise; the handlers drop a reply when they
// find null.
NetworkDiscovery* currentTask = nullptr;

} // namespace

// One task at a time, process-wide; what the handlers made and the task
// did not hand over is freed when it ends.
class NetworkDiscovery::TaskScope {
public:
    // Does not wait: if another task holds the lock, the scope is made without it, and the caller
    // must ask owns() before doing anything else.
    explicit TaskScope(NetworkDiscovery* engine) : _hold(taskLock, std::try_to_lock)
    {
        if (!_hold.owns_lock())
            return;
        currentTask = engine;
        // Reset for each task, so the note about too many replies appears once per task and not
        // once per surplus reply.
        engine->_devicesCapped = false;
        engine->_controllersCapped = false;
        ClearLists();
    }
    ~TaskScope()
    {
        // A scope that never got the lock must not free the objects of the task that has it.
        if (!_hold.owns_lock())
            return;
        // The lock member is released after this body, so the next task cannot start before the
        // lists are empty and the pointer is cleared.
        ClearLists();
        currentTask = nullptr;
    }
    bool owns() const { return _hold.owns_lock(); }

    static void ClearLists()
    {
        for (std::vector<VRXHardware*>* list : {&foundDevices, &foundLoopControllers}) {
            for (VRXHardware* hardware : *list)
                Dispose(hardware);
            list->clear();
        }
    }

private:
    // Declared as a member so that it outlives the destructor's body and covers the clean-up
    // there.
    std::unique_lock<std::mutex> _hold;
};

NetworkDiscovery::NetworkDiscovery(std::shared_ptr<NXDiscoveryBackend> nx,
                                   std::shared_ptr<LoopDiscoveryBackend> loop, NetworkConfinement confinement)
    : _nx(std::move(nx)), _loop(std::move(loop)), _confinement(std::move(confinement)),
      _pinger([](const QHostAddress& address) {
          // Stays at CannotPing if the ping function leaves the result alone, which is not the
          // same as a host that did not answer.
          PingResult result = PingResult::CannotPing;
          PingHostAddress(address, &result);
          return result;
      })
{
}

bool NetworkDiscovery::available() const
{
    // One usable backend is enough to start a task.
    return _nx->available() || _loop->available();
}

QString NetworkDiscovery::initialAddress() const
{
    return _confinement.firstAddress();
}

PingResult NetworkDiscovery::Ping(uint32_t address) const
{
    return _pinger(HostAddressOf(address));
}

// Clears the system, then looks for devices, for controllers and last for the boot loader. The
// order matters, because each later step skips addresses that an earlier one has found. A false
// result does not take back objects already handed to the run.
bool NetworkDiscovery::FindLoopControllers(DiscoveryRun& run)
{
    TaskScope scope(this);
    if (!scope.owns()) {
        Note(QStringLiteral("Discover error: another discovery is running."));
        return false;
    }
    if (!available()) {
        // Clearing would only lose what the system holds.
        Note(QStringLiteral("Discover error: discovery is not available in this build."));
        return false;
    }
    if (!run.ClearSystem(_settings.clearTimeoutMs)) {
        Note(QStringLiteral("Discover error: the system was not cleared."));
        return false;
    }
    run.Progress();
    if (!HwLink::VRXSystem::RPCHost()) {
        Note(QStringLiteral("Discover error: no host set."));
        return false;
    }
    HwLink::VRXSystem* system = run.system();

    if (run.cancelled())
        return false;
    // The handler fills foundDevices. The list is read once, right after this call, so only
    // replies handled by then count.
    if (!_nx->AnnounceAll(system, &ProcessAnnounceReply)) {
        Note(QStringLiteral("Discover error: AnnounceAll failed."));
        return false;
    }
    run.Progress();

    // A device answering on two networks answers twice: same address, same
    // id. Devices sharing an address (simulated ones do) differ by id.
    std::set<std::pair<uint32_t, uint32_t>> devices;
    // Addresses handed over so far; they filter the controllers below and tell FindBootLoader
    // whether its address is taken.
    std::vector<uint32_t> addresses;
    for (VRXHardware* device : TakeFrom(foundDevices, 0)) {
        const uint32_t address = _nx->IPAddressOf(device);
        // After a cancel the loop still runs to its end: the objects have left the static list,
        // and skipping them would leak them.
        if (run.cancelled() || !devices.insert({address, _nx->IDHashOf(device)}).second) {
            Dispose(device);
            continue;
        }
        addresses.push_back(address);
        HandOver(run, device);
    }
    run.Progress();

    if (run.cancelled())
        return false;
    if (!_loop->LockQueryAll(&ProcessLockQueryReply)) {
        Note(QStringLiteral("Discover error: R85LockQueryAll failed."));
        return false;
    }
    run.Progress();

    for (VRXHardware* controller : TakeFrom(foundLoopControllers, 0)) {
        const uint32_t address = _loop->IPAddressOf(controller);
        // Controllers are compared by address alone, unlike devices. A second reply from the same
        // address is dropped, and so is a controller at the address of a device already found.
        const bool known = std::find(addresses.begin(), addresses.end(), address) != addresses.end();
        if (run.cancelled() || known) {
            Dispose(controller);
            continue;
        }
        addresses.push_back(address);
        HandOver(run, controller);
    }
    run.Progress();

    if (run.cancelled())
        return false;
    // Finding no boot loader is not an error, so the result of the search stays true.
    FindBootLoader(run, addresses);
    run.Progress();
    return true;
}

// Looks at a single fixed address and goes on only if nothing found earlier has it. The
// confinement is tested before the ping, so that nothing is sent to an address outside it.
void NetworkDiscovery::FindBootLoader(DiscoveryRun& run, const std::vector<uint32_t>& announced)
{
    uint32_t address = 0;
    ParseDotted(QLatin1String(kBootLoaderAddress), &address);
    if (std::find(announced.begin(), announced.end(), address) != announced.end())
        return;
    if (!_confinement.Contains(address)) {
        Note(QStringLiteral("Discover: %1 lies outside the networks discovery is confined to (%2); no "
                            "boot-loader device is looked for.")
                 .arg(QLatin1String(kBootLoaderAddress), _confinement.description()));
        return;
    }
    switch (Ping(address)) {
    case PingResult::Answered:
        break;
    // Ends the search here, although ProbeIPAddress goes on in the same case: this method asks for
    // no further reply, so the ping is its only sign that something is there.
    case PingResult::CannotPing:
        Note(QStringLiteral("Discover: %1 cannot be pinged from here; no boot-loader device is looked for.")
                 .arg(QLatin1String(kBootLoaderAddress)));
        return;
    case PingResult::NoAnswer:
        return;
    }
    if (VRXHardware* bootLoader = _loop->CreateBootLoader(address, kBootLoaderPort))
        HandOver(run, bootLoader);
}

// Adds the hardware at one address without clearing the system. The address is checked first, then
// pinged, then asked as a controller and, if it does not answer as one, as a device. Failures
// reach the user through run.Error.
bool NetworkDiscovery::ProbeIPAddress(DiscoveryRun& run, const QHostAddress& address)
{
    TaskScope scope(this);
    if (!scope.owns()) {
        run.Error(QCoreApplication::translate("Tracebench", "Another discovery is running."));
        return false;
    }
    run.Progress();
    const quint32 value = address.toIPv4Address();
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol || value == 0 ||
        value == 0xFFFFFFFFu) {
        run.Error(QStringLiteral("Invalid IP address."));
        return false;
    }
    const uint32_t target = NetworkOrderOf(address);
    const QString dotted = DottedText(target);
    if (!_confinement.Contains(target)) {
        run.Error(QCoreApplication::translate("Tracebench",
                                              "%1 lies outside the networks discovery is confined to (%2).")
                      .arg(dotted, _confinement.description()));
        return false;
    }
    if (!available()) {
        run.Error(QCoreApplication::translate("Tracebench", "Adding a device is not available in this build."));
        return false;
    }
    run.Progress();
    switch (Ping(target)) {
    case PingResult::Answered:
        break;
    case PingResult::NoAnswer:
        run.Error(QStringLiteral("No device present at ") + dotted);
        return false;
    case PingResult::CannotPing:
        // Only the ping is out of reach; the device may well be there.
        Note(QStringLiteral("%1 cannot be pinged from here; it is probed all the same.").arg(dotted));
        break;
    }
    run.Progress();

    // Absent means that nothing answered the lock query, so the address may still be a device.
    // Failed means that something answered but no controller could be kept, and asking it as a
    // device is skipped.
    switch (ProbeController(run, target, dotted)) {
    case Probe::Added:
        return true;
    case Probe::Failed:
        run.Error(QStringLiteral("No VRX device present at ") + dotted);
        return false;
    case Probe::Absent:
        break;
    }
    // The general text stands unless ProbeDevice replaces it with the message the device gave.
    QString error = QStringLiteral("No VRX device present at ") + dotted;
    if (ProbeDevice(run, dotted, &error) == Probe::Added)
        return true;
    run.Error(error);
    return false;
}

NetworkDiscovery::Probe NetworkDiscovery::ProbeController(DiscoveryRun& run, uint32_t address,
                                                         const QString& dotted)
{
    // The probe asks on the lock port; the controller kept is made by the
    // handler, on the command port.
    VRXHardware* probe =
        _loop->CreateController((QStringLiteral("R22@") + dotted).toLatin1().constData(), address, kLockPort);
    // LockQuery writes the answer here, and the reply built below points to the same bytes, so the
    // array has to live until ProcessLockQueryReply returns.
    uint8_t lockRecord[kLockRecordBytes] = {};
    VRX_Return answer;
    answer.data = lockRecord;
    bool answered = false;
    if (probe && probe->StartUp()) {
        run.Progress();
        answered = _loop->LockQuery(probe, &answer) && answer.error == HwLink::VRX_SUCCESS;
    }
    run.Progress();
    // The probe is gone before the handler makes its own controller for the same address.
    Dispose(probe);
    run.Progress();
    if (!answered)
        return Probe::Absent;

    // As a broadcast reply would carry it: the sender's address at offset 4.
    uint8_t sender[16] = {};
    std::memcpy(sender + 4, &address, sizeof address);
    VRX_Return reply = answer;
    // The handler takes the source for raw address bytes, not for a hardware object; it must not
    // be used as one.
    reply.source = reinterpret_cast<VRXHardware*>(sender);
    // Remembers the end of the list, so that only what this reply adds is taken.
    const size_t before = foundLoopControllers.size();
    ProcessLockQueryReply(reply);
    const std::vector<VRXHardware*> kept = TakeFrom(foundLoopControllers, before);
    // Empty when the controller made by the handler did not start or did not answer its own lock
    // query.
    if (kept.empty())
        return Probe::Failed;
    run.Progress();
    for (VRXHardware* controller : kept)
        HandOver(run, controller);
    run.Progress();
    return Probe::Added;
}

// Asks the address for its device information with a temporary probe, then feeds the text to the
// announce handler as if the device had replied by itself. The object kept is the one the handler
// builds from the text, never the probe.
NetworkDiscovery::Probe NetworkDiscovery::ProbeDevice(DiscoveryRun& run, const QString& dotted, QString* error)
{
    HwLink::VRXSystem* system = run.system();
    VRXHardware* probe = _nx->CreateProbe(dotted.toLatin1().constData(),
                                          (QStringLiteral("R58@") + dotted).toLatin1().constData(), system);
    // One byte more than the text may take: it always ends.
    QByteArray information(kDeviceInformationBytes + 1, '\0');
    VRX_Return answer;
    answer.data = information.data();
    bool answered = false;
    if (probe && probe->StartUp()) {
        run.Progress();
        const XMLNode description = system ? system->toXML(-1) : XMLNode();
        // The return value is not looked at, because a mismatch also counts as an answer; the
        // error code in the answer decides.
        _nx->Announce(probe, &description, &answer);
        // The probe's model is a guess: another model answers with 7.
        answered = answer.error == HwLink::VRX_SUCCESS || answer.error == kMismatch;
        if (!answered && !answer.message.empty()) {
            *error = QStringLiteral("Error getting device information from ") + dotted + QStringLiteral(": ") +
                     QString::fromStdString(answer.message);
        }
    }
    run.Progress();
    Dispose(probe);
    run.Progress();
    if (!answered)
        return Probe::Absent;

    // Wraps the text in the form the handler expects; it drops a reply whose code is not 0.
    HwLink::RPCResult text{0, information.data(), 0};
    VRX_Return reply(HwLink::VRX_SUCCESS, HwLink::VRX_NO_DATA_TYPE, &text);
    const size_t before = foundDevices.size();
    ProcessAnnounceReply(reply);
    const std::vector<VRXHardware*> made = TakeFrom(foundDevices, before);
    // The device answered, but its text gave no object to keep, for instance because its type
    // contains R22 or its address lies outside the confinement.
    if (made.empty())
        return Probe::Failed;
    run.Progress();
    // One text can hold several device elements, so more than one object may come from a single
    // address.
    for (VRXHardware* device : made)
        HandOver(run, device);
    run.Progress();
    return Probe::Added;
}

// Tells whether it is worth looking behind this hardware. An address outside the confinement is
// refused before any ping; after that, only a ping that went unanswered says no.
bool NetworkDiscovery::Reachable(VRXHardware* hardware, uint32_t address) const
{
    const QString dotted = DottedText(address);
    if (!_confinement.Contains(address)) {
        Note(QStringLiteral("%1 (%2) lies outside the networks discovery is confined to (%3); its "
                            "sub-devices are not looked for.")
                 .arg(QString::fromLocal8Bit(hardware->deviceName()), dotted, _confinement.description()));
        return false;
    }
    switch (Ping(address)) {
    case PingResult::Answered:
        return true;
    case PingResult::NoAnswer:
        return false;
    case PingResult::CannotPing:
        Note(QStringLiteral("%1 cannot be pinged from here; its sub-devices are looked for all the same.").arg(dotted));
        return true;
    }
    return false;
}

// The vector returned belongs to the hardware and must not be deleted by the caller. Null means
// that the search failed or does not apply to this object, while an empty vector means that
// nothing was found.
std::vector<VRXHardware*>* NetworkDiscovery::DiscoverSubDevices(VRXHardware* hardware)
{
    if (!hardware)
        return nullptr;
    if (_nx->IsDeviceNX(hardware))
        return DiscoverBehindDevice(hardware);
    if (_loop->IsController(hardware))
        return DiscoverBehindController(hardware);
    return nullptr;
}

// Starts the device twice: once to announce to it, and again, after a shutdown, to discover its
// boards.
std::vector<VRXHardware*>* NetworkDiscovery::DiscoverBehindDevice(VRXHardware* device)
{
    if (!Reachable(device, _nx->IPAddressOf(device)))
        return nullptr;
    // A device played here keeps the boards its system file declares.
    const bool declared = device->isThisDevice();
    if (!declared)
        device->ClearSubDevices();
    if (!device->StartUp())
        return nullptr;
    QByteArray information(kDeviceInformationBytes + 1, '\0');
    VRX_Return announced;
    announced.data = information.data();
    // The text itself is not used here; success is all that counts. Unlike in ProbeDevice, a model
    // mismatch is a failure, since this object should already be of the right model.
    if (!_nx->Announce(device, nullptr, &announced) || announced.error != HwLink::VRX_SUCCESS) {
        device->Shutdown();
        return nullptr;
    }
    device->Shutdown();
    // Cleared a second time so that Discover starts from an empty list, whatever the announce did
    // to it.
    if (!declared)
        device->ClearSubDevices();
    if (!device->StartUp())
        return nullptr;
    VRX_Return found;
    if (_nx->Discover(device, &found) && found.error == HwLink::VRX_SUCCESS)
        return device->GetSubDevices();
    return nullptr;
}

// Turns asynchronous messages off, discovers the boards, then turns the messages on again at the
// running rate. Trouble with the switching is only noted; a failed start or discovery returns
// null.
std::vector<VRXHardware*>* NetworkDiscovery::DiscoverBehindController(VRXHardware* controller)
{
    if (!Reachable(controller, _loop->IPAddressOf(controller)))
        return nullptr;
    if (!controller->isThisDevice())
        controller->ClearSubDevices();
    // Null for a controller without asynchronous messages; the settings are then skipped and the
    // constants are used for the rate.
    auto* async = dynamic_cast<HwLink::ISupportAsyncMessage*>(controller);
    if (async) {
        // Set before StartUp, so the values are in place when the controller starts.
        async->SetAsynchronousBufferSize(kAsyncBufferBytes);
        async->SetAsynchronousPort(kAsyncPort);
        async->SetAsynchronousTimeout(kAsyncTimeoutMs);
        async->SetAsynchronousUpdateRate(kAsyncRateFinding);
    }
    if (!controller->StartUp())
        return nullptr;
    VRX_Return switched;
    // Read back from the controller, so the call uses the rate it actually holds.
    const unsigned rate = async ? async->GetAsynchronousUpdateRate() : kAsyncRateFinding;
    _loop->EnableFastUpdate(controller, false, rate, kAsyncSecondRate, &switched);
    if (switched.error != HwLink::VRX_SUCCESS)
        Note(QStringLiteral("Error disabling async messages: %1").arg(switched.error));
    VRX_Return found;
    if (!_loop->Discover(controller, &found) || found.error != HwLink::VRX_SUCCESS) {
        Note(QStringLiteral("R22 discover failed"));
        return nullptr;
    }
    if (async)
        async->SetAsynchronousUpdateRate(kAsyncRateRunning);
    // A fresh result, so that an error left from switching off is not reported again as one from
    // switching on.
    switched = VRX_Return();
    _loop->EnableFastUpdate(controller, true, kAsyncRateRunning, kAsyncSecondRate, &switched);
    if (switched.error != HwLink::VRX_SUCCESS)
        Note(QStringLiteral("Error enabling async messages: %1").arg(switched.error));
    return controller->GetSubDevices();
}

// Queues a lock query for each controller among the system's loops and passes over null entries
// and other hardware.
void NetworkDiscovery::RefreshLockOwners(HwLink::VRXSystem* system)
{
    if (!system)
        return;
    for (VRXHardware* hardware : system->GetLoops()) {
        if (hardware && _loop->IsController(hardware))
            _loop->QueueLockQuery(hardware);
    }
}

QString NetworkDiscovery::ControllerName(const uint8_t* lockRecord, uint32_t address)
{
    QString name;
    // Stops at the first zero byte or after byte 36, so a name without a terminator is read no
    // further.
    for (int i = kNameStart; i < kNameEnd && lockRecord[i] != 0; ++i) {
        const uint8_t byte = lockRecord[i];
        // The name goes into the tree and the system file: no control bytes.
        name += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(QLatin1Char('?'));
    }
    name = name.trimmed();
    if (name.isEmpty() || name.contains(QLatin1String("UNINITIALIZED")))
        return QStringLiteral("%1@%2").arg(QStringLiteral("R22"), DottedText(address));
    return name;
}

// Builds a device for each suitable element of the reply. An unsuitable element is skipped, while
// reaching the limit or failing to create a device ends the whole reply; devices appended before
// that stay in the list.
bool NetworkDiscovery::TakeDeviceReply(const XMLNode& document)
{
    const XMLNode controllers = document.getChildNode("loopcontrollers");
    if (controllers.isEmpty())
        return false;
    for (int i = 0; i < controllers.nChildNode("loopcontroller"); ++i) {
        const XMLNode element = controllers.getChildNode("loopcontroller", i);
        const char* type = element.getAttribute("type");
        if (!type) {
            Note(QStringLiteral("Discover: a device element without a type is left out."));
            continue;
        }
        // Controllers and the boot loader answer the lock query and the ping.
        if (std::strstr(type, "R22") || std::strstr(type, "R19"))
            continue;
        // Checked before the object is created. With a limit of 2, the third device is never
        // built.
        if (int(foundDevices.size()) >= _settings.maxObjectsPerRun) {
            if (!_devicesCapped)
                Note(QStringLiteral("Discover: more than %1 devices answered; the rest are left out.")
                         .arg(_settings.maxObjectsPerRun));
            _devicesCapped = true;
            return false;
        }
        VRXHardware* device = _nx->CreateFromXML(element);
        if (!device)
            return false;
        // Marks the device as remote; DiscoverBehindDevice clears the sub-devices of remote
        // devices and keeps those of local ones.
        device->setThisDevice(false);
        _nx->ProcessDeviceInformation(device, document);
        // Read after the document has been applied to the device, so the confinement is tested
        // against the address the device ends up with.
        const uint32_t address = _nx->IPAddressOf(device);
        if (!_confinement.Contains(address)) {
            Note(QStringLiteral("Discover: a device at %1, outside the networks discovery is confined to (%2), "
                                "is left out.")
                     .arg(DottedText(address), _confinement.description()));
            Dispose(device);
            continue;
        }
        foundDevices.push_back(device);
    }
    return true;
}

// Turns one lock reply into a controller in the list. The record is written to and must hold at
// least 70 bytes; the source points to the sender's address bytes, of which offsets 4 to 7 are
// read.
bool NetworkDiscovery::TakeLockReply(VRX_Return result)
{
    auto* record = static_cast<uint8_t*>(result.data);
    const auto* sender = reinterpret_cast<const uint8_t*>(result.source);
    if (!record || !sender)
        return false;
    // Ends both text fields, so that neither can be read past its limit.
    record[kNameEnd] = 0;
    record[kOwnerEnd] = 0;
    uint32_t address = 0;
    // Copied byte by byte because the pointer need not be aligned; the value stays in network byte
    // order.
    std::memcpy(&address, sender + 4, sizeof address);
    if (!_confinement.Contains(address)) {
        Note(QStringLiteral("Discover: a lock reply from %1, outside the networks discovery is confined to (%2), "
                            "is left out.")
                 .arg(DottedText(address), _confinement.description()));
        return false;
    }
    if (int(foundLoopControllers.size()) >= _settings.maxObjectsPerRun) {
        if (!_controllersCapped)
            Note(QStringLiteral("Discover: more than %1 controllers answered; the rest are left out.")
                     .arg(_settings.maxObjectsPerRun));
        _controllersCapped = true;
        return false;
    }
    // Taken before the controller is queried, because that query overwrites the record.
    const QString name = ControllerName(record, address);
    VRXHardware* controller = _loop->CreateController(name.toLatin1().constData(), address, kControllerPort);
    if (!controller)
        return false;
    bool kept = false;
    // The reply alone is not enough: the controller must also start and answer a lock query of its
    // own on the command port.
    if (controller->StartUp()) {
        // The controller's own answer goes to the same record.
        VRX_Return own = result;
        kept = _loop->LockQuery(controller, &own) && own.error == HwLink::VRX_SUCCESS;
    }
    // Shut down whether kept or not, so a controller in the list is a stopped one.
    controller->Shutdown();
    if (!kept) {
        delete controller;
        return false;
    }
    foundLoopControllers.push_back(controller);
    return true;
}

// Checks an announce reply and passes its parsed text to the running task. Replies with an error
// code, without text or without a usable document are dropped silently.
void ProcessAnnounceReply(VRX_Return result)
{
    NetworkDiscovery* task = currentTask;
    if (!task) {
        Note(QStringLiteral("Discover: an announce reply outside a discovery is left out."));
        return;
    }
    const auto* reply = static_cast<const HwLink::RPCResult*>(result.data);
    if (!reply || reply->code != 0 || !reply->text)
        return;
    // Looks one byte past the limit: a text of exactly the limit passes, one byte more is refused,
    // and a text without an end is not read further.
    if (strnlen(reply->text, NetworkDiscovery::kDeviceInformationBytes + 1) >
        size_t(NetworkDiscovery::kDeviceInformationBytes)) {
        Note(QStringLiteral("Discover: a device information text longer than %1 bytes is left out.")
                 .arg(NetworkDiscovery::kDeviceInformationBytes));
        return;
    }
    const XMLNode document = XMLNode::parseString(reply->text, "system");
    if (document.isEmpty())
        return;
    task->TakeDeviceReply(document);
}

void ProcessLockQueryReply(VRX_Return result)
{
    NetworkDiscovery* task = currentTask;
    if (!task) {
        Note(QStringLiteral("Discover: a lock reply outside a discovery is left out."));
        return;
    }
    // The outcome is not passed on; callers see it by whether foundLoopControllers has grown.
    task->TakeLockReply(std::move(result));
}

std::shared_ptr<DiscoveryEngine> DefaultDiscoveryEngine()
{
    return std::make_shared<NetworkDiscovery>(DefaultNXDiscoveryBackend(), DefaultLoopDiscoveryBackend());
}

} // namespace Tracebench
