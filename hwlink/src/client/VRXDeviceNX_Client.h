// Implementation object of a real NX device: each generic operation is one
// call of the generic device program 20000001 version 4 over the device's
// TCP client, under the device's client lock.
//
// The client stands below the hardware area, so it reaches its device only
// through IDeviceNXClientOwner; the routing of out-messages by their type
// stays with the device, which sends the loop frames for its boards through
// RelayLoopFrame (procedure 256).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/AbstractDeviceNX.h"

namespace HwLink {

namespace VRX_RPC {
class TCPClient;
}

// What the client needs of the device it calls for.
class IDeviceNXClientOwner {
public:
    virtual ~IDeviceNXClientOwner() = default;
    // The device's connection; null while not connected. Used only under
    // ClientLock.
    virtual VRX_RPC::TCPClient* ClientConnection() = 0;
    virtual std::recursive_mutex& ClientLock() = 0;
    // Cleared after a transport failure, so that the messaging thread
    // reconnects before the next message.
    virtual void SetClientConnected(bool connected) = 0;
    // First word of every request.
    virtual uint32_t ClientIDHash() const = 0;
    // Applies the device-information document of an Announce or Discover.
    virtual VRX_Return ProcessDeviceInformation(const char* text) = 0;
    // Takes the configuration as the one the device has, sending nothing.
    virtual void AdoptIPConfiguration(const IPConfiguration& configuration) = 0;
    // How long to look for the device at an address it was moved to, ms.
    virtual int AddressProbeTimeout() const = 0;
    // The device's own handling of what its messaging thread hands the
    // implementation object.
    virtual bool RouteClientOutMessage(VRXLoopOutMessage* message) = 0;
    virtual bool CompleteClientInMessage(VRXLoopInMessage* message) = 0;
};

class VRXDeviceNX_Client : public AbstractDeviceNX {
public:
    static const char* const CLIENT_NOT_INITIALISED_TEXT; // "Client not initialized."

    explicit VRXDeviceNX_Client(IDeviceNXClientOwner* device);
    ~VRXDeviceNX_Client() override;

    bool Announce(XMLNode system, VRX_Return* result) override;
    bool AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                             VRX_Return* result) override;
    bool RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result) override;
    // Stores the new configuration in the device only once the device has
    // taken it: a reply of 0, or, after a transport failure (the device
    // often moves before its reply gets out), an answer at the new address.
    bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) override;
    bool SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result) override;
    bool SetRegisterContents(const RegisterContents& registers, VRX_Return* result) override;
    bool GetRegisterContents(RegisterContents* registers, VRX_Return* result) override;
    bool UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result) override;
    bool Initiate(VRX_Return* result) override;
    bool Abort(VRX_Return* result) override;
    bool ConfigureXML(XMLNode system, VRX_Return* result) override;
    bool UploadMap(const RTMap& map, VRX_Return* result) override;
    bool ArmMap(VRX_Return* result) override;
    bool InitiateMap(int32_t startRow, int32_t second, VRX_Return* result) override;
    bool AbortMap(VRX_Return* result) override;
    bool Discover(VRX_Return* result) override;
    bool ClearError(VRX_Return* result) override;

    // The connection belongs to the device: nothing to do.
    bool StartUp() override;
    bool Shutdown() override;
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;

    enum RelayOutcome {
        RELAY_DONE,      // reply holds the device's reply frame
        RELAY_NO_CLIENT, // not connected: nothing was sent
        RELAY_FAILED     // transport failure, failure holds the text
    };
    // Procedure 256: the frame to the device, its reply frame back.
    RelayOutcome RelayLoopFrame(const uint8_t* frame, uint32_t length, std::vector<uint8_t>* reply,
                                std::string* failure);

    // Whether a device answers the generic program at the address (network
    // byte order) within the time-out: its port mapper knows the program
    // and the connection opens.
    static bool ProbeAddress(uint32_t address, int timeoutMs);

private:
    // Announce and Discover: the reply text is applied to the device and
    // copied into the caller's buffer.
    template <class Stub, class... Arguments>
    bool InformationCall(const char* prefix, VRX_Return* result, Stub stub, const Arguments&... arguments);
    bool TakeDeviceInformation(const RPCResult& reply, void* buffer, VRX_Return* result);

    IDeviceNXClientOwner* _device;
};

} // namespace HwLink
