// A computer that takes part in the system as a hardware object: an IPv4
// address, an id hash and the hardware that receives the commands it
// brings in.
#pragma once

#include "hardware/VRXHardware.h"
#include "platform/XMLNode.h"

#include <cstdint>
#include <string>

namespace HwLink {

class VRXHost : public VRXHardware {
public:
    // What a "host" element of the system file describes, checked.
    struct Description {
        std::string ip;
        std::string name;
        // IPv4 address in network byte order.
        uint32_t address = 0;
        bool localhost = false;
        bool hasTimeout = false;
        // Communication time-out in milliseconds.
        uint16_t timeout = 0;
    };
    // Makes the host object of one kind. It gets no system; marking it as
    // this device is left to CreateFromXML, the time-out to the creator.
    typedef VRXHost* (*Creator)(const Description& description);

    VRXHost(const char* name, VRXDeviceTypes type, VRXSystem* system);
    // A host that does not belong to its system leaves the system's host map.
    ~VRXHost() override;

    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard,
                                         uint8_t command, const char* name,
                                         const void* payload, uint32_t length,
                                         VRXMessageType type,
                                         VRXMessagePriority priority) override;

    // IPv4 address, network byte order.
    virtual uint32_t IPAddress() const = 0;
    virtual uint32_t deviceIDHash() const;

    // Builds the host of a "host" element ("ip", "name", optional
    // "localhost" and "timeout"). Null without "ip" or "name" (a skipped
    // element: error stays empty), and null with the reason in error for a
    // malformed "ip" or when no creator of the host kind is registered.
    // A "timeout" that is not a decimal number up to 65535 is left out and
    // the reason goes to error while the host is still made.
    static VRXHost* CreateFromXML(const XMLNode& node, std::string* error = nullptr);

    // The creators are filled by the host classes; the system file makes
    // RPC_HOST hosts. Returns the creator it replaces.
    static Creator RegisterCreator(VRXDeviceTypes kind, Creator creator);
    static Creator GetCreator(VRXDeviceTypes kind);

    void SetOutMessageTarget(VRXHardware* target) { _outMessageTarget = target; }
    VRXHardware* GetOutMessageTarget() const { return _outMessageTarget; }

    int32_t retryCounter() const { return _retryCounter; }
    void incrementRetryCounter() { ++_retryCounter; }
    void resetRetryCounter() { _retryCounter = 0; }

    // The id hash of a plain host: its address unchanged.
    static uint32_t deviceIDHashFromIPAddress(uint32_t address) { return address; }

protected:
    VRXHardware* _outMessageTarget = nullptr;
    int32_t _retryCounter = 0;
};

} // namespace HwLink
