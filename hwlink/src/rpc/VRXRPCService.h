// ONC RPC server of one program and version: a TCP listening transport and
// a UDP transport registered with the local port mapper, served by a reactor
// on a thread of the service's own. Calls that pass the program, version and
// credential checks go to the program's rpcgen-style dispatcher, which
// answers through the RPC library's svc_sendreply / svcerr_* calls.
//
// Life cycle: Configure -> RunAsync (or Run) -> Stop -> Shutdown. The owner
// calls these from one thread (under its own lock) and must Stop and
// Shutdown a service before releasing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

// Kept as forward declarations: owners include this header and must not pull
// in ACE or the RPC library.
class ACE_Reactor;
struct svc_req;        // the RPC library's request
struct __rpc_svcxprt;  // the RPC library's SVCXPRT

namespace HwLink {
namespace VRX_RPC {

// Same signature as the dispatchers rpcgen writes:
// void prog_vers(struct svc_req*, SVCXPRT*).
typedef void (*DispatchFunction)(struct svc_req* request, struct __rpc_svcxprt* transport);

enum ServiceState : int32_t {
    SERVICE_NOT_CONFIGURED = 0,
    SERVICE_CONFIGURING = 1,
    SERVICE_CONFIGURED = 2,
    SERVICE_RUNNING = 3,
    SERVICE_STOPPED = 4 // event loop ended, thread not yet joined
};

class ServiceEventHandler; // the reactor's view of a service (internal)

class Service {
public:
    Service(uint32_t program, uint32_t version, DispatchFunction dispatch);
    virtual ~Service();

    // Take effect at the next Configure; the socket sizes also apply to
    // connections accepted later. Socket sizes of 0 or below leave the
    // system's size. The send and receive sizes are those of each
    // connection's reply stream and of the datagram buffer (the larger one).
    void SetPortmapRequired(bool required) { _portmapRequired = required; }
    void SetSocketSendBufferSize(int32_t bytes) { _socketSendBufferSize = bytes; }
    void SetSocketRecvBufferSize(int32_t bytes) { _socketRecvBufferSize = bytes; }
    void SetSendBufferSize(int32_t bytes) { _sendBufferSize = bytes; }
    void SetRecvBufferSize(int32_t bytes) { _recvBufferSize = bytes; }
    // IPv4 address (network byte order) both transports bind to; 0, the
    // default, is every address of the computer.
    void SetBindAddress(uint32_t address) { _bindAddress = address; }
    uint32_t BindAddress() const { return _bindAddress; }

    // Creates the reactor and both transports and registers them with the
    // port mapper. True when configured.
    bool Configure();
    // Runs the event loop on the calling thread until it is ended.
    bool Run();
    // Starts the reactor thread; returns once it runs.
    bool RunAsync();
    // Ends the event loop and joins the thread; back to configured.
    bool Stop();
    // Removes every transport, unregisters the program, deletes the reactor.
    // Refused while running. Returns false in every case (test state()).
    bool Shutdown();

    // Bound ports in network byte order; 0 while not configured.
    uint16_t ServerPortTCP() const;
    uint16_t ServerPortUDP() const;

    // 17 for a datagram transport, 6 for a connection, 0 otherwise.
    static int TransportProtocol(const struct __rpc_svcxprt* transport);
    static void DestroyTCPTransport(struct __rpc_svcxprt* transport);
    static void DestroyUDPTransport(struct __rpc_svcxprt* transport);
    // For a dispatcher that cannot finish a call cleanly (e.g. freeing its
    // arguments failed): the connection is closed once the dispatcher
    // returns; the service and its other connections go on. No effect on
    // the datagram transport.
    static void DropConnection(struct __rpc_svcxprt* transport);

    ServiceState state() const { return _state.load(); }
    uint32_t program() const { return _program; }
    uint32_t version() const { return _version; }
    DispatchFunction dispatch() const { return _dispatch; }

    // Event-handler entry points (called on the reactor thread).
    int handle_input(int handle);
    int handle_close(int handle, unsigned long mask);
    int handle_exception(int handle);
    // Periodic check that closes connections stalled inside a record.
    int handle_timeout();

private:
    Service(const Service& other);
    Service& operator=(const Service& other);
    bool operator==(const Service& other) const;

    struct __rpc_svcxprt* CreateTCPServiceTransport();
    struct __rpc_svcxprt* CreateUDPServiceTransport();
    bool RegisterTransport(struct __rpc_svcxprt* transport);
    bool RegisterService(struct __rpc_svcxprt* transport, unsigned long protocol);
    void UnregisterTransport(struct __rpc_svcxprt* transport);
    void ServiceRequest(struct __rpc_svcxprt* transport);
    void ServiceTCPRendezvousRequest(struct __rpc_svcxprt* transport);
    void ApplySocketBufferSizes(int socket, const char* format);

    uint32_t _program;
    uint32_t _version;
    DispatchFunction _dispatch;
    int32_t _socketSendBufferSize = -1;
    int32_t _socketRecvBufferSize = -1;
    int32_t _sendBufferSize = 32768;
    int32_t _recvBufferSize = 65536;
    std::atomic<ServiceState> _state{SERVICE_NOT_CONFIGURED};
    struct __rpc_svcxprt* _tcpTransport = nullptr;
    struct __rpc_svcxprt* _udpTransport = nullptr;
    std::map<int, struct __rpc_svcxprt*> _transports;
    std::thread _thread;
    bool _portmapRequired = true;
    uint32_t _bindAddress = 0;

    ACE_Reactor* _reactor = nullptr;
    ServiceEventHandler* _handler = nullptr;
};

// The service of one program: one instance per program and process, held by
// a shared pointer that the owning class creates on first use.
template <uint32_t Program, uint32_t Version, DispatchFunction Dispatch>
class Service_T : public Service {
public:
    Service_T() : Service(Program, Version, Dispatch) {}
};

} // namespace VRX_RPC
} // namespace HwLink
