/*
 * Carries out both discovery interfaces by turning the generic hardware pointer into the library's
 * concrete class and forwarding the call. A null pointer or an object of another class stops at
 * that cast: lookups answer 0 or false, calls without a result do nothing, and synchronous
 * requests fail through NotAsked. Replies to the announce broadcast pass through a per-thread
 * handler that unwraps them first, while lock query replies go straight to the caller's handler.
 * The two factory functions at the end are the way in.
 */
#include "shell/DiscoveryBackends.h"

#include "hardware/VRXHardware.h"
#include "loops/R19/R19.h"
#include "loops/R22/R22.h"
#include "net/UDPSocket.h"
#include "nx/VRXDeviceNX.h"
#include "platform/NetAdapters.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <QDebug>

#include <string>
#include <vector>

namespace Tracebench {

using HwLink::R22;
using HwLink::VRX_Return;
using HwLink::VRXDeviceNX;
using HwLink::VRXHardware;

namespace {

// The cast is checked at run time and gives null for a null pointer or another class, so callers
// test the pointer before use.
VRXDeviceNX* DeviceOf(VRXHardware* hardware)
{
    return dynamic_cast<VRXDeviceNX*>(hardware);
}

const VRXDeviceNX* DeviceOf(const VRXHardware* hardware)
{
    return dynamic_cast<const VRXDeviceNX*>(hardware);
}

R22* ControllerOf(VRXHardware* hardware)
{
    return dynamic_cast<R22*>(hardware);
}

// Fills in the error only when the caller passed a result. It returns false so that a forwarding
// method can return the call directly.
bool NotAsked(VRX_Return* result)
{
    if (result) {
        result->error = HwLink::VRX_NOT_SUPPORTED;
        result->message = "not an object of this kind";
    }
    return false;
}

// The announce broadcast hands each reply over with its port and sender;
// discovery takes the device's answer alone. The handler of the broadcast
// in progress, on the thread that runs it.
thread_local HwLink::VRXCompletionFunction announceHandler = nullptr;

void TakeAnnounceReply(VRX_Return result)
{
    const auto* reply = static_cast<const VRXDeviceNX::AnnounceReply*>(result.data);
    // A reply without data, or one arriving while no broadcast runs on this thread, is dropped.
    if (!reply || !announceHandler)
        return;
    HwLink::RPCResult answer = reply->result;
    // The handler gets a pointer to a local copy, valid only until it returns; it must copy
    // whatever it wants to keep.
    announceHandler(VRX_Return(HwLink::VRX_SUCCESS, HwLink::VRX_NO_DATA_TYPE, &answer));
}

class LibraryNXDiscovery : public NXDiscoveryBackend {
public:
    bool available() const override { return true; }

    bool AnnounceAll(HwLink::VRXSystem* system, HwLink::VRXCompletionFunction handler) override
    {
        // Set before the broadcast because replies arrive during the call, and cleared afterwards
        // so that no later reply reaches a finished caller. A handler must not start another
        // broadcast on the same thread: the inner call would leave the outer one without a
        // handler.
        announceHandler = handler;
        const bool sent = VRXDeviceNX::AnnounceAll(system, &TakeAnnounceReply);
        announceHandler = nullptr;
        return sent;
    }

    VRXHardware* CreateFromXML(const XMLNode& element) override
    {
        std::string error;
        VRXDeviceNX* device = VRXDeviceNX::CreateFromXML(element, nullptr, &error);
        if (!device)
            qDebug().noquote() << "Discover: a device element is left out:" << QString::fromStdString(error);
        return device;
    }

    void ProcessDeviceInformation(VRXHardware* device, const XMLNode& document) override
    {
        if (VRXDeviceNX* nx = DeviceOf(device))
            nx->ProcessDeviceInformation(document);
    }

    bool IsDeviceNX(const VRXHardware* hardware) const override { return DeviceOf(hardware) != nullptr; }

    uint32_t IPAddressOf(const VRXHardware* device) const override
    {
        const VRXDeviceNX* nx = DeviceOf(device);
        // 0 also stands for "not an NX device", so a caller that must tell the cases apart asks
        // IsDeviceNX first.
        return nx ? nx->IPAddress() : 0;
    }

    uint32_t IDHashOf(const VRXHardware* device) const override
    {
        const VRXDeviceNX* nx = DeviceOf(device);
        return nx ? nx->deviceIDHash() : 0;
    }

    VRXHardware* CreateProbe(const char* dottedAddress, const char* name, HwLink::VRXSystem*) override
    {
        // Built outside the system: a device object of a system files itself
        // under the serial number it learns, in place of the object the
        // system already connected to that device, and deleting the probe
        // would then leave that object's updates without a destination.
        return new VRXDeviceNX(dottedAddress, name, R58_DEVICE, 0, nullptr, nullptr);
    }

    bool Announce(VRXHardware* device, const XMLNode* system, VRX_Return* result) override
    {
        VRXDeviceNX* nx = DeviceOf(device);
        if (!nx)
            return NotAsked(result);
        return system ? nx->Announce(*system, result) : nx->Announce(result);
    }

    // Once the cast succeeds, result must not be null, because its data pointer is read to decide
    // whether a buffer is needed.
    bool Discover(VRXHardware* device, VRX_Return* result) override
    {
        VRXDeviceNX* nx = DeviceOf(device);
        if (!nx)
            return NotAsked(result);
        // The device answers with its information, which needs a place to
        // go even when the caller only wants the sub-devices it makes.
        std::vector<char> information;
        const bool lent = !result->data;
        if (lent) {
            information.assign(VRXDeviceNX::DEVICE_INFORMATION_BUFFER, '\0');
            result->data = information.data();
        }
        const bool found = nx->Discover(result);
        // The buffer dies with this call, so the borrowed pointer is taken back on success and
        // failure alike. Otherwise the caller would hold a dangling pointer, and a second call
        // with the same result would take it for the caller's own buffer.
        if (lent)
            result->data = nullptr;
        return found;
    }
};

class LibraryLoopDiscovery : public LoopDiscoveryBackend {
public:
    explicit LibraryLoopDiscovery(uint16_t lockPort) : _lockPort(lockPort) {}

    bool available() const override { return true; }

    // The configured lock port is not passed on here; it affects only controllers made by
    // CreateController.
    bool LockQueryAll(HwLink::VRXCompletionFunction handler) override { return R22::R85LockQueryAll(handler); }

    VRXHardware* CreateController(const char* name, uint32_t address, uint16_t port) override
    {
        const std::string dotted = HwLink::Platform::DottedAddress(address);
        auto* controller = new R22(name, R22_LOOP_CONTROLLER, new HwLink::UDPSocket(dotted.c_str(), port));
        // Two ports are in play: the stream uses the port argument, lock queries use _lockPort.
        // With the default of 101, a controller created for port 5000 streams to 5000 and asks for
        // its lock on 101.
        controller->SetLockPort(_lockPort);
        return controller;
    }

    bool LockQuery(VRXHardware* controller, VRX_Return* result) override
    {
        R22* r22 = ControllerOf(controller);
        return r22 ? r22->R85LockQuery(result) : NotAsked(result);
    }

    void QueueLockQuery(VRXHardware* controller) override
    {
        // With no result to fill, an object of another class is skipped silently.
        if (R22* r22 = ControllerOf(controller))
            r22->R85LockQuery(HwLink::VRX_PRIORITY_LOW, nullptr);
    }

    bool IsController(const VRXHardware* hardware) const override
    {
        return dynamic_cast<const R22*>(hardware) != nullptr;
    }

    uint32_t IPAddressOf(const VRXHardware* controller) const override
    {
        const auto* r22 = dynamic_cast<const R22*>(controller);
        return r22 ? r22->IPAddress() : 0;
    }

    bool EnableFastUpdate(VRXHardware* controller, bool on, unsigned rate, unsigned secondRate,
                          VRX_Return* result) override
    {
        R22* r22 = ControllerOf(controller);
        return r22 ? r22->EnableFastUpdate(on, rate, secondRate, result) : NotAsked(result);
    }

    // Unlike the NX version, this lends no buffer: result reaches the controller as the caller set
    // it up.
    bool Discover(VRXHardware* controller, VRX_Return* result) override
    {
        R22* r22 = ControllerOf(controller);
        return r22 ? r22->Discover(result) : NotAsked(result);
    }

    VRXHardware* CreateBootLoader(uint32_t address, uint16_t port) override
    {
        const std::string dotted = HwLink::Platform::DottedAddress(address);
        auto* stream = new HwLink::UDPSocket(dotted.c_str(), port);
        // The timeout is set before the device takes the stream, so it is in force from the
        // device's first use of it.
        stream->SetTimeout(HwLink::R19::kStreamTimeoutMs);
        return new HwLink::R19("R19 Recovery", R19_DEVICE, stream);
    }

private:
    uint16_t _lockPort;
};

} // namespace

std::shared_ptr<NXDiscoveryBackend> DefaultNXDiscoveryBackend()
{
    return std::make_shared<LibraryNXDiscovery>();
}

// Each call makes a separate backend with its own port, so backends with different lock ports can
// exist side by side.
std::shared_ptr<LoopDiscoveryBackend> DefaultLoopDiscoveryBackend(uint16_t lockPort)
{
    return std::make_shared<LibraryLoopDiscovery>(lockPort);
}

} // namespace Tracebench
