// Update implementation of a remote host: posts each message as a datagram
// when the host's datagram receiver answered discovery, else through host
// procedure 2 of the host's RPC client.
#pragma once

#include <mutex>

#include "hosts/IRPCHostSync.h"

namespace HwLink {

class VRXRPCHost;
class edump_client;
namespace VRX_RPC {
class Client;
}

class VRXRPCHost_Client : public IRPCHostSync {
public:
    // The sender objects belong to the host; it hands them over with
    // setSenders and takes them back (setSenders(nullptr, nullptr)) before
    // deleting them.
    explicit VRXRPCHost_Client(VRXRPCHost* host, edump_client* datagramSender = nullptr,
                               VRX_RPC::Client* rpcClient = nullptr);
    ~VRXRPCHost_Client() override;

    void setSenders(edump_client* datagramSender, VRX_RPC::Client* rpcClient);

    // senderAddress is not used: the remote host knows who posts.
    bool PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result) override;

    VRXRPCHost* host() const { return _host; }

private:
    VRXRPCHost* _host;
    std::mutex _sendersLock;
    edump_client* _datagramSender;
    VRX_RPC::Client* _rpcClient;
};

} // namespace HwLink
