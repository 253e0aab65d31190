// Socket base of the library's byte streams: address, port, buffer size and
// time-out, a client side (Open, Send, Receive) and a server side
// (ServerOpen, ServerReceive from anyone, ServerSend to the last sender).
#pragma once

#include "core/VRXDataStream.h"
#include "platform/IcmpProbe.h"

#include <cstdint>
#include <utility>
#include <vector>

class ACE_Time_Value;

namespace HwLink {

class VRXSocket : public VRXDataStream {
public:
    static constexpr int kDefaultBufferSize = 5000000;
    static constexpr int kDefaultTimeout = 200; // ms
    static constexpr int kAddressLength = 21;

    VRXSocket(const char* address, unsigned short port);
    VRXSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs);
    ~VRXSocket() override;

    const char* GetIPAddress() const { return _address; }
    unsigned short GetPort() const { return _port; }

    int GetBufferSize() override { return _bufferSize; }
    int GetTimeout() override { return _timeout; }
    void SetBufferSize(int size) override { _bufferSize = size; }
    void SetTimeout(int milliseconds) override { _timeout = milliseconds; }

    virtual void SetIP(const char* address) = 0;
    virtual void SetPort(unsigned short port) = 0;
    virtual bool ServerOpen() = 0;
    virtual bool ServerReset() = 0;
    virtual int ServerSend(const void* data, int length) = 0;
    virtual int ServerReceive(void* buffer, int length) = 0;
    virtual bool ServerDataAvailable() = 0;
    virtual unsigned short GetServer_SenderPort() = 0;
    virtual unsigned short GetServer_ReceivePort() = 0;
    // The last socket error of this thread as a Windows socket code
    // (platform/WinErrors.h): 10060 time-out, 10054 connection reset, ...
    virtual int GetLastError();

    // True when the host at the dotted IPv4 address answers an ICMP echo
    // within 500 ms. Writes "Ping failed" with the reason to the error output
    // when no ICMP socket may be opened or the request cannot be sent.
    // outcome, when given, tells no answer from a ping that could not be made
    // (SocketRefused, SendFailed; a text that is no address gives SendFailed).
    static bool PingHost(const char* address, Platform::EchoOutcome* outcome = nullptr);

protected:
    // Cut to kAddressLength characters; null becomes "".
    void StoreAddress(const char* address);
    // A wait of the given milliseconds for ACE's calls; negative waits none.
    static ACE_Time_Value TimeValueOf(int milliseconds);

    int _bufferSize;
    int _timeout;
    char _address[kAddressLength + 1];
    unsigned short _port;
};

// (local address, broadcast address) of every IPv4 network of the PC, in
// network byte order, from the adapter list (platform/NetAdapters.h, which
// honours TRACEBENCH_NETWORKS). Empty when no usable network is known:
// nothing is then broadcast.
std::vector<std::pair<uint32_t, uint32_t>> getbroadcastnets();

} // namespace HwLink
