// A host that takes loop command frames over UDP, hands them to its
// out-message target and sends the target's replies back to whoever sent
// the command. Derived relays supply MessagingLoop and IPAddress.
#pragma once

#include "system/ISupportAsyncMessage.h"
#include "system/VRXHost.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace HwLink {

class UDPSocket;
class VRXLoopOutMessage9Bit;

class VRXLegacyHost : public VRXHost, public ISupportAsyncMessage {
public:
    static constexpr unsigned kReceiveBufferSize = 1500;
    static constexpr unsigned short kDefaultPort = 2000;
    static constexpr int kSocketBufferSize = 10000;
    static constexpr int kSocketTimeoutMs = 5000;

    VRXLegacyHost(const char* name, VRXDeviceTypes type);
    ~VRXLegacyHost() override;

    bool StartUp() override;
    bool Shutdown() override;
    // Refuses every command: it is completed with 19 and freed.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    void SetAsynchronousPort(unsigned short port) override { _asyncPort = port; }
    unsigned short GetAsynchronousPort() override { return _asyncPort; }
    void SetAsynchronousUpdateRate(unsigned rate) override { _asyncRate = rate; }
    unsigned GetAsynchronousUpdateRate() override { return _asyncRate; }
    void SetAsynchronousTimeout(int) override {}
    void SetAsynchronousBufferSize(int) override {}
    // To the last peer at the asynchronous port: 0 when bytes went out,
    // else -200.
    VRX_Error ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length) override;
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }

    // One receive step of the server loop: 4 when nothing was relayed, else 0.
    VRX_Error ProcessHostInMessages();

    // Only frames from this IPv4 address are relayed; "255.255.255.255"
    // (the default) or "0.0.0.0" takes frames from any sender.
    bool SetPeerAddress(const char* address);

protected:
    UDPSocket* socket() const { return _socket; }

private:
    struct Sender {
        uint32_t address = 0; // network byte order
        unsigned short port = 0;
    };

    void ServerLoop();
    void InMessageLoop();
    // Sends from the server socket to one address, whoever sent last.
    int SendTo(const Sender& to, const void* data, int length);
    void RememberSender(VRXLoopOutMessage* message, const Sender& sender);
    bool TakeSender(VRXLoopOutMessage* message, Sender* sender);

    unsigned short _asyncPort = 0;
    unsigned _asyncRate = 1;
    uint8_t _receiveBuffer[kReceiveBufferSize];
    VRXLoopOutMessage9Bit* _currentOutMessage = nullptr;
    UDPSocket* _socket;

    // Guards the socket's peer, which receive and send both move.
    std::mutex _socketLock;
    uint32_t _allowedPeer = 0; // 0: any sender
    Sender _lastPeer;
    bool _hasLastPeer = false;

    // Who sent each relayed command, until its reply goes back. Commands the
    // target drops unanswered leave entries behind; the oldest go first.
    std::mutex _sendersLock;
    std::map<VRXLoopOutMessage*, Sender> _senders;
    std::deque<VRXLoopOutMessage*> _senderOrder;
};

} // namespace HwLink
