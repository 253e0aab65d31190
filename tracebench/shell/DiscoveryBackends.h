// What discovery asks of the device library, in two small interfaces: one
// for the Ethernet (NX) devices, one for the loop controllers and the
// boot-loader device. Discovery itself (NetworkDiscovery) is written only
// against these, so it runs against doubles in tests and against the
// library's classes in the program.
//
// Calls that take a completion function call it on the calling thread,
// once per reply, before they return. Objects they create are not started,
// have no parent and belong to the caller.
#pragma once

#include "core/VRXTypes.h"

#include <cstdint>
#include <memory>

class XMLNode;

namespace HwLink {
class VRXHardware;
class VRXSystem;
}

namespace Tracebench {

class NXDiscoveryBackend {
public:
    virtual ~NXDiscoveryBackend() = default;

    // False when this build cannot reach Ethernet devices at all.
    virtual bool available() const = 0;

    // Broadcasts the system's description on every network of the adapter
    // list and calls the handler per reply within the collection window;
    // the reply's data is an RPCResult whose text is the device
    // information. False when the broadcast itself fails.
    virtual bool AnnounceAll(HwLink::VRXSystem* system, HwLink::VRXCompletionFunction handler) = 0;
    // The device object of one "loopcontroller" element of a device
    // information document; null when its type cannot be made.
    virtual HwLink::VRXHardware* CreateFromXML(const XMLNode& element) = 0;
    // Applies the whole document to the device (its loops, boards, map).
    virtual void ProcessDeviceInformation(HwLink::VRXHardware* device, const XMLNode& document) = 0;

    virtual bool IsDeviceNX(const HwLink::VRXHardware* hardware) const = 0;
    // Network byte order.
    virtual uint32_t IPAddressOf(const HwLink::VRXHardware* device) const = 0;
    virtual uint32_t IDHashOf(const HwLink::VRXHardware* device) const = 0;

    // A device object of the guessed model R58 at the address, with no
    // loops, to ask an unknown device who it is.
    virtual HwLink::VRXHardware* CreateProbe(const char* dottedAddress, const char* name,
                                             HwLink::VRXSystem* system) = 0;
    // Synchronous Announce of a started device: of the given system
    // description, or of the device's own system when it is null. The
    // reply text goes to result->data when that is set (at most 65,536
    // bytes); a reply code other than 0 comes back as the error with the
    // device's text as the message; 7 means the device is another model
    // or reports another address.
    virtual bool Announce(HwLink::VRXHardware* device, const XMLNode* system, HwLink::VRX_Return* result) = 0;
    // Synchronous discovery of the device's loops and boards, which become
    // its sub-devices.
    virtual bool Discover(HwLink::VRXHardware* device, HwLink::VRX_Return* result) = 0;
};

class LoopDiscoveryBackend {
public:
    virtual ~LoopDiscoveryBackend() = default;

    virtual bool available() const = 0;

    // Broadcasts the lock query on the lock port of every network of the
    // adapter list and calls the handler per 70-byte reply within the
    // collection window: data points at the lock record, source at the
    // sender's socket address (IPv4 address at byte offset 4). False when
    // the broadcast itself fails.
    virtual bool LockQueryAll(HwLink::VRXCompletionFunction handler) = 0;
    // A loop controller (R22, type 241) on a datagram stream to the address
    // (network byte order) and UDP port.
    virtual HwLink::VRXHardware* CreateController(const char* name, uint32_t address, uint16_t port) = 0;
    // Synchronous lock query of a started controller; on success the
    // 70-byte lock record is copied to result->data.
    virtual bool LockQuery(HwLink::VRXHardware* controller, HwLink::VRX_Return* result) = 0;
    // The same queued at the lowest priority, without completion: the
    // reply refreshes the owner the tree shows.
    virtual void QueueLockQuery(HwLink::VRXHardware* controller) = 0;

    virtual bool IsController(const HwLink::VRXHardware* hardware) const = 0;
    virtual uint32_t IPAddressOf(const HwLink::VRXHardware* controller) const = 0;

    // Synchronous switch of the controller's fast status datagrams.
    virtual bool EnableFastUpdate(HwLink::VRXHardware* controller, bool on, unsigned rate,
                                  unsigned secondRate, HwLink::VRX_Return* result) = 0;
    // Synchronous discovery of the loops and boards behind a started
    // controller, which become its sub-devices.
    virtual bool Discover(HwLink::VRXHardware* controller, HwLink::VRX_Return* result) = 0;

    // The boot-loader device "R19 Recovery" (type 250) on a datagram stream
    // to the address and port.
    virtual HwLink::VRXHardware* CreateBootLoader(uint32_t address, uint16_t port) = 0;
};

// The backends on the device library: NX devices, R22 controllers and the
// R19 boot-loader device. The controllers it makes ask for their lock
// records on lockPort (the controllers' own port unless a test moves it).
std::shared_ptr<NXDiscoveryBackend> DefaultNXDiscoveryBackend();
std::shared_ptr<LoopDiscoveryBackend> DefaultLoopDiscoveryBackend(uint16_t lockPort = 101);

} // namespace Tracebench
