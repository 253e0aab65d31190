// A computer that receives device updates. The local host (this device)
// serves host program 20000002 version 3 and the datagram receiver and
// delivers every post to the device objects; a remote host (one that a
// simulated device posts to) holds the sender toward that computer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "hosts/IRPCHostSync.h"
#include "core/SynchronizationLock.h"
#include "system/VRXHost.h"
#include "core/VRXRecords.h"

class ACE_Time_Value;

namespace HwLink {

class VRXLoopInMessage;
class VRXLoopOutMessage;
class VRXSystem;
class edump_client;
namespace VRX_RPC {
class Service;
class TCPClient;
}
class edump_svc_base;

// Which update implementation a host has.
enum VRXHostImplementation : int32_t {
    VRX_HOST_IMPL_NONE = 0,
    VRX_HOST_IMPL_CLIENT = 2,
    VRX_HOST_IMPL_SERVER = 3
};

class VRXRPCHost : public VRXHost, public IRPCHostSync {
public:
    static constexpr int64_t RPCHOST_DEFAULT_TIMEOUT_MS = 50;
    static constexpr int RPCHOST_MAX_RETRIES = 16;
    static int maxRetries() { return RPCHOST_MAX_RETRIES; }
    // How long opening the connection to a remote host may take; each post
    // then waits the host's own time-out. A setting of the process.
    static constexpr int64_t RPCHOST_DEFAULT_CONNECT_TIMEOUT_MS = 2000;
    static void setConnectTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds connectTimeout();

    // One DHCPv4 configuration on the address, netmask 255.255.255.0,
    // port 0, time-out 50 ms.
    VRXRPCHost(const char* address, const char* name, VRXSystem* system, VRXDeviceTypes type = RPC_HOST);
    VRXRPCHost(const IPConfiguration& configuration, VRXSystem* system, VRXDeviceTypes type = RPC_HOST);
    ~VRXRPCHost() override;

    void MessagingLoop() override {}
    bool StartUp() override;
    bool Shutdown() override;
    // Relays the command to the out-message target.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    // Takes the reply of a relayed command (and the message); false when no
    // relay is waiting.
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    bool ProcessSynchronousMessage(VRXLoopOutMessage* message) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    void setThisDevice(bool thisDevice) override;
    void toXML(XMLNode* node, int depth) const override;
    uint32_t IPAddress() const override;
    uint32_t deviceIDHash() const override;

    virtual bool StartUpComms();
    virtual bool ShutdownComms();
    // Runs the command through the out-message target and, when a reply is
    // expected, waits (within the host's synchronous time-out) for it to be
    // copied into reply (room for VRX_MAX_LOOP_FRAME bytes at reply->data).
    virtual bool ProcessSynchronousMessage(VRXLoopOutMessage* message, LoopFrameBuffer* reply);

    // Forwards to the update implementation; false when there is none.
    bool PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result) override;
    int16_t PostUpdate(HostUpdateMessage& message, unsigned long senderAddress);
    VRX_Error operator()(HostUpdateMessage* message);

    // Interface configurations.
    void addIPConfiguration(const IPConfiguration& configuration);
    void clearIPConfiguration();
    const IPConfiguration* getIPConfiguration(const IPConfiguration& device) const;
    void getIPConfiguration(const IPConfiguration& device, IPConfiguration* out) const;
    const std::vector<IPConfiguration>& ipConfigurations() const { return _configurations; }
    void setCommsTimeout(uint16_t milliseconds);
    // The port as the service binds it (network byte order).
    uint16_t getRPCPort() const;
    ACE_Time_Value CommsTimeout() const;
    static uint32_t deviceIDHashFromIPConfiguration(const IPConfiguration& configuration);
    // Whether updates from that IPv4 address (network byte order) come from
    // a device of the system; only such senders get a datagram receiver.
    static bool IsDeviceOfTheSystem(uint32_t sender);

    // Subscriptions this host holds with devices.
    const UpdateSubscriptionList& subscriptionList() const { return _subscriptions; }
    void setSubscriptionList(const UpdateSubscriptionList& list);
    bool Subscribe(VRXHardware* hardware, VRX_DataTypes type, UpdateRates rate);

    IRPCHostSync* updateImplementation() const;
    // The process-wide host service while this host holds it, else null.
    const VRX_RPC::Service* hostService() const { return _hostService.get(); }

private:
    void CreateDeviceImpl(VRXHostImplementation kind);
    void setRPCPort(uint16_t port);
    void DeleteSenders();
    bool StartUpLocalComms();
    bool StartUpRemoteComms();
    void InstallAsLocalHost();
    void WithdrawAsLocalHost();

    // Held shared while a post runs through the implementation, exclusively
    // while the implementation is replaced.
    mutable std::shared_mutex _implLock;
    std::unique_ptr<IRPCHostSync> _impl;
    std::unique_ptr<VRX_RPC::TCPClient> _rpcClient;
    std::recursive_mutex _commsLock;
    std::shared_ptr<VRX_RPC::Service> _hostService;
    std::unique_ptr<edump_client> _datagramSender;
    std::shared_ptr<edump_svc_base> _datagramReceiver;
    std::vector<IPConfiguration> _configurations;
    // Guards the pending relay against a reply that arrives as the waiter
    // gives up.
    std::mutex _relayLock;
    std::atomic<LoopFrameBuffer*> _pendingRelay{nullptr};
    std::atomic<bool> _relayDone{false};
    std::atomic<bool> _relayOverflow{false};
    UpdateSubscriptionList _subscriptions{};

    static SynchronizationLock _svcLock;
};

} // namespace HwLink
