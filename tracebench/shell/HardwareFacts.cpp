#include "shell/HardwareFacts.h"

#include "boards/IOBoard/VRXIOBoard.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "core/VRXDataStream.h"
#include "hardware/VRXHardware.h"
#include "hosts/VRXRPCHost.h"
#include "loops/R19/R19.h"
#include "loops/R22/R22.h"
#include "loops/VRXLoopController.h"
#include "nx/VRXDeviceNX.h"
#include "system/ISupportAsyncMessage.h"

namespace Tracebench {
namespace HardwareFacts {

using HwLink::VRXHardware;

namespace {

// 9-bit loops report this code as their type.
constexpr int kLoopType = 192;

HwLink::ISupportAsyncMessage* AsyncOf(const VRXHardware* hardware)
{
    // The getters of the interface are not const; reading does not change it.
    return dynamic_cast<HwLink::ISupportAsyncMessage*>(const_cast<VRXHardware*>(hardware));
}

const HwLink::VRXLoopController* ControllerOf(const VRXHardware* hardware)
{
    return dynamic_cast<const HwLink::VRXLoopController*>(hardware);
}

const HwLink::VRXDeviceNX* DeviceNXOf(const VRXHardware* hardware)
{
    return dynamic_cast<const HwLink::VRXDeviceNX*>(hardware);
}

const HwLink::R22* R22Of(const VRXHardware* hardware)
{
    return dynamic_cast<const HwLink::R22*>(hardware);
}

const HwLink::R19* BootLoaderOf(const VRXHardware* hardware)
{
    return dynamic_cast<const HwLink::R19*>(hardware);
}

HwLink::VRXDataStream* StreamOf(const VRXHardware* hardware)
{
    const HwLink::VRXLoopController* controller = ControllerOf(hardware);
    return controller ? controller->GetStream() : nullptr;
}

} // namespace

Kind KindOf(const VRXHardware* hardware)
{
    if (!hardware)
        return Kind::Other;
    // A boot loader may carry the type of the NX model it belongs to.
    if (BootLoaderOf(hardware))
        return Kind::BootLoader;
    const int type = hardware->deviceType();
    if (type == R19_DEVICE)
        return Kind::BootLoader;
    // An NX device by its class; an object that only carries an NX
    // device's code is taken as one too.
    if (DeviceNXOf(hardware) || (type >= K88S_DEVICE && type <= Q99_DEVICE))
        return Kind::DeviceNX;
    if (type >= R22_LOOP_CONTROLLER && type <= R22_QV_LOOP_CONTROLLER)
        return Kind::LoopController;
    if (type == RPC_HOST)
        return Kind::Host;
    if (type == kLoopType)
        return Kind::Loop;
    if (type >= 1 && type <= 16)
        return Kind::Board;
    return Kind::Other;
}

bool HasLockOwner(const VRXHardware* hardware)
{
    if (!hardware)
        return false;
    if (R22Of(hardware))
        return true;
    // Every controller of the R22 family has one.
    const int type = hardware->deviceType();
    return type >= R22_LOOP_CONTROLLER && type <= R22_Y37_LOOP_CONTROLLER;
}

uint32_t IPAddressOf(const VRXHardware* hardware)
{
    if (const HwLink::VRXDeviceNX* device = DeviceNXOf(hardware))
        return device->IPAddress();
    if (const HwLink::R19* bootLoader = BootLoaderOf(hardware))
        return bootLoader->IPAddress();
    const HwLink::VRXLoopController* controller = ControllerOf(hardware);
    return controller ? controller->IPAddress() : 0;
}

uint16_t PortOf(const VRXHardware* hardware)
{
    if (const HwLink::R19* bootLoader = BootLoaderOf(hardware))
        return bootLoader->port();
    const HwLink::VRXLoopController* controller = ControllerOf(hardware);
    return controller ? controller->GetPort() : 0;
}

std::optional<unsigned> AsynchronousPortOf(const VRXHardware* hardware)
{
    if (HwLink::ISupportAsyncMessage* async = AsyncOf(hardware))
        return async->GetAsynchronousPort();
    return std::nullopt;
}

std::optional<unsigned> AsynchronousUpdateRateOf(const VRXHardware* hardware)
{
    if (HwLink::ISupportAsyncMessage* async = AsyncOf(hardware))
        return async->GetAsynchronousUpdateRate();
    return std::nullopt;
}

std::optional<int> TimeoutOf(const VRXHardware* hardware)
{
    // An NX device: its RPC time-out in milliseconds.
    if (const HwLink::VRXDeviceNX* device = DeviceNXOf(hardware))
        return int(device->rpcTimeout().count());
    if (HwLink::VRXDataStream* stream = StreamOf(hardware))
        return stream->GetTimeout();
    return std::nullopt;
}

std::optional<int> RetryOf(const VRXHardware* hardware)
{
    // The element's "retry" gives one attempt more than its value.
    if (const HwLink::VRXLoopController* controller = ControllerOf(hardware))
        return int(controller->GetAttemptCount()) - 1;
    return std::nullopt;
}

std::optional<int> BufferSizeOf(const VRXHardware* hardware)
{
    if (HwLink::VRXDataStream* stream = StreamOf(hardware))
        return stream->GetBufferSize();
    return std::nullopt;
}

QString SerialNumberOf(const VRXHardware* hardware)
{
    if (const HwLink::VRXDeviceNX* device = DeviceNXOf(hardware))
        return QString::fromLatin1(device->serialNumber());
    return QString();
}

bool IsPlayedLocally(const VRXHardware* hardware)
{
    return hardware && hardware->isThisDevice();
}

unsigned LoopNumberOf(const VRXHardware* loop)
{
    // Loop n sits in slot n - 1 of its parent.
    if (!loop || !loop->parent())
        return 0;
    const std::vector<VRXHardware*>& holders =
        *const_cast<VRXHardware*>(loop->parent())->GetSubDevices();
    for (size_t i = 0; i < holders.size(); ++i) {
        if (holders[i] == loop)
            return unsigned(i + 1);
    }
    return 0;
}

unsigned AddressOnLoopOf(const VRXHardware* board)
{
    // The loop files its boards by the address of their id.
    return board ? const_cast<VRXHardware*>(board)->deviceID().address : 0;
}

QList<QPair<QString, QString>> BoardAttributesOf(const VRXHardware* board)
{
    // What the "board" element gave the model; a setting never made is left
    // out, so that reading the file back changes nothing.
    QList<QPair<QString, QString>> attributes;
    auto add = [&attributes](const char* name, float value) {
        attributes.append({QLatin1String(name), QString::number(double(value))});
    };
    const auto* ramped = dynamic_cast<const HwLink::VRXRampedIOBoard*>(board);
    if (ramped && ramped->GetRampEnabled()) {
        if (dynamic_cast<const HwLink::V17*>(board)) {
            add("channel1_ramp_rate", ramped->GetRampRate(0));
            add("channel2_ramp_rate", ramped->GetRampRate(1));
        } else if (dynamic_cast<const HwLink::V43*>(board)) {
            add("ramp_rate", ramped->GetRampRate(0));
        }
    }
    float period = 0.0f;
    const auto* io = dynamic_cast<const HwLink::VRXIOBoard*>(board);
    if (io && io->GetPresetAveragingPeriod(&period))
        add("averagingPeriod", period);
    return attributes;
}

uint32_t LockOwnerAddressOf(const VRXHardware* controller)
{
    // Already in network byte order, as every address of the library.
    const HwLink::R22* r22 = R22Of(controller);
    return r22 ? r22->GetOwnerIPAddress() : 0;
}

QString LockOwnerMessageOf(const VRXHardware* controller)
{
    const HwLink::R22* r22 = R22Of(controller);
    return r22 ? QString::fromStdString(r22->GetOwnerMessage()) : QString();
}

std::vector<uint32_t> SubscribedHostAddressesOf(const VRXHardware* hardware)
{
    std::vector<uint32_t> addresses;
    if (const HwLink::VRXDeviceNX* device = DeviceNXOf(hardware)) {
        for (const HwLink::VRXRPCHost* host : device->subscribedHosts()) {
            if (host)
                addresses.push_back(host->IPAddress());
        }
    }
    return addresses;
}

} // namespace HardwareFacts
} // namespace Tracebench
