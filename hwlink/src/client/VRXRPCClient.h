// ONC RPC client over TCP: one connection per object, kept open across calls.
// The owner passes client() to rpcgen-style stubs; the handle is a standard
// ONC RPC client handle, so clnt_call, clnt_freeres, clnt_sperror and
// clnt_control work on it. A client is not safe for concurrent calls: owners
// serialise every use with their own lock.
#pragma once

#include <cstdint>

// Kept as forward declarations: device classes include this header and must
// not pull in ACE or the RPC library.
class ACE_Time_Value;
struct __rpc_client; // the RPC library's CLIENT

namespace HwLink {
namespace VRX_RPC {

enum ClientState : int32_t {
    CLIENT_IDLE = 0,
    CLIENT_CHANGING = 1, // inside Configure or Shutdown
    CLIENT_CONFIGURED = 2
};

class Client {
public:
    // serverAddress is IPv4 in network byte order.
    Client(uint32_t serverAddress, uint32_t program, uint32_t version);
    virtual ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The base cannot connect anywhere: always false.
    virtual bool Configure();
    // Closes the connection and frees the handle; the learnt port stays.
    // Returns false in every case (callers test state() instead).
    bool Shutdown();

    // Settings below take effect at the next Configure.
    void SetServerPort(uint16_t portNetworkOrder) { _serverPort = portNetworkOrder; }
    void SetSocketSendBufferSize(int32_t bytes) { _socketSendBufferSize = bytes; }
    void SetSocketRecvBufferSize(int32_t bytes) { _socketRecvBufferSize = bytes; }
    void SetSendBufferSize(int32_t bytes) { _sendBufferSize = bytes; }
    void SetRecvBufferSize(int32_t bytes) { _recvBufferSize = bytes; }
    // Connect time-out, and the wait of each send and each piece of a reply.
    void SetTimeout(const ACE_Time_Value& timeout);
    // A connect time-out of its own in place of the one above (the waits of
    // the calls stay as set there).
    void SetConnectTimeout(const ACE_Time_Value& timeout);

    ClientState state() const { return _state; }
    // The RPC handle (a CLIENT*); null unless configured.
    __rpc_client* client() const { return _client; }
    const char* name() const { return _name; }
    // Addresses in network byte order; the local one is 0 while not configured.
    uint32_t LocalIPAddress() const { return _localAddress; }
    uint32_t ServerIPAddress() const { return _serverAddress; }
    uint16_t ServerPort() const { return _serverPort; }

protected:
    // A new transaction-id seed (0 to 32767).
    uint32_t create_xid();

    // Time-out as seconds and microseconds (an ACE_Time_Value's parts).
    int64_t timeoutSec() const { return _timeoutSec; }
    int64_t timeoutUsec() const { return _timeoutUsec; }
    int64_t timeoutMsec() const { return _timeoutSec * 1000 + _timeoutUsec / 1000; }
    void setTimeoutParts(int64_t sec, int64_t usec) { _timeoutSec = sec; _timeoutUsec = usec; }

    uint32_t _serverAddress;
    uint32_t _program;
    uint32_t _version;
    int32_t _socketSendBufferSize = -1;
    int32_t _socketRecvBufferSize = -1;
    int32_t _sendBufferSize = 32768;
    int32_t _recvBufferSize = 32768;
    int64_t _timeoutSec = 5;
    int64_t _timeoutUsec = 0;
    // Negative: the connect waits as long as a call.
    int64_t _connectTimeoutSec = -1;
    int64_t _connectTimeoutUsec = 0;
    uint16_t _serverPort = 0;
    uint32_t _localAddress = 0;
    ClientState _state = CLIENT_IDLE;
    __rpc_client* _client = nullptr;
    int32_t _seedOwner = -1;
    char _name[65];

private:
    virtual bool operator==(const Client&) const { return false; }
};

class TCPClient : public Client {
public:
    TCPClient(uint32_t serverAddress, uint32_t program, uint32_t version);
    ~TCPClient() override;

    // Connects (asking the server's port mapper for the port when none is
    // set) and builds the handle. True when configured.
    bool Configure() override;

protected:
    // What differs between a program connection and the port-mapper one.
    struct ConnectProfile {
        const char* label;     // "RPC TCP Client" or "Portmap Client"
        bool askPortmapper;    // learn the port when none is set
        bool tuneSocket;       // buffer sizes and TCP_NODELAY
    };
    bool ConfigureWith(const ConnectProfile& profile);

private:
    // The program's TCP port from the server's port mapper, host byte order; 0 on failure.
    uint16_t Portmap_GetPort();
};

// Client of the port mapper (program 100000 version 2) on TCP port 111.
class PortmapClient : public TCPClient {
public:
    explicit PortmapClient(uint32_t serverAddress);
    ~PortmapClient() override;

    bool Configure() override;
};

} // namespace VRX_RPC
} // namespace HwLink
