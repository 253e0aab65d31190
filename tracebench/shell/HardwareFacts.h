// What the shell reads of a hardware object beyond the base class: its kind,
// addresses, ports and the settings the system file keeps. Each fact has one
// function here, so that the tree, the writer and the main window ask one
// place. Facts whose device classes are not part of the library yet answer
// "unknown" (0, empty, no value); the tree and the writer then leave them out.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace HwLink {
class VRXHardware;
}

namespace Tracebench {
namespace HardwareFacts {

enum class Kind {
    DeviceNX,       // an Ethernet device
    LoopController, // a controller of loops
    BootLoader,     // a device in boot-loader mode
    Loop,           // a loop of boards
    Board,          // a board on a loop
    Host,           // a computer
    Other
};

Kind KindOf(const HwLink::VRXHardware* hardware);
// Whether the controller reports a lock owner (the R22 family).
bool HasLockOwner(const HwLink::VRXHardware* hardware);

// IPv4 address in network byte order; 0 when not known.
uint32_t IPAddressOf(const HwLink::VRXHardware* hardware);
// UDP port of a loop controller or boot-loader device; 0 when not known.
uint16_t PortOf(const HwLink::VRXHardware* hardware);
// Datagram port and update rate of hardware with asynchronous messages.
std::optional<unsigned> AsynchronousPortOf(const HwLink::VRXHardware* hardware);
std::optional<unsigned> AsynchronousUpdateRateOf(const HwLink::VRXHardware* hardware);
// Settings the controller or device was read with; no value when unknown.
std::optional<int> TimeoutOf(const HwLink::VRXHardware* hardware);
std::optional<int> RetryOf(const HwLink::VRXHardware* hardware);
std::optional<int> BufferSizeOf(const HwLink::VRXHardware* hardware);
QString SerialNumberOf(const HwLink::VRXHardware* hardware);
// Played by this process (its boards by simulators).
bool IsPlayedLocally(const HwLink::VRXHardware* hardware);

// The number of a loop on its controller or device.
unsigned LoopNumberOf(const HwLink::VRXHardware* loop);
// The address of a board (or of a device) on its loop.
unsigned AddressOnLoopOf(const HwLink::VRXHardware* board);
// Model settings of a board that its element carries, in element order.
QList<QPair<QString, QString>> BoardAttributesOf(const HwLink::VRXHardware* board);

// The computer holding a controller's lock, network byte order; 0 when none.
uint32_t LockOwnerAddressOf(const HwLink::VRXHardware* controller);
QString LockOwnerMessageOf(const HwLink::VRXHardware* controller);
// Addresses (network byte order) of the hosts subscribed to a device.
std::vector<uint32_t> SubscribedHostAddressesOf(const HwLink::VRXHardware* device);

} // namespace HardwareFacts
} // namespace Tracebench
