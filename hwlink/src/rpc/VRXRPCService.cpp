/*
 * Serves one RPC program and version over TCP and UDP from a single ACE reactor. Configure builds
 * the reactor, opens both sockets on ports the kernel picks and announces them to the port mapper;
 * Run or RunAsync then processes events until Stop, and Shutdown takes everything down again. Each
 * event arrives through ServiceEventHandler, is matched to a transport in the _transports map by
 * its socket, and ends in an accept or in calls handed to the dispatch function. The state value
 * guards the order of these steps: each one refuses to start from a state it does not expect.
 */
#include "rpc/VRXRPCService.h"
#include "rpc/VRXRPCServiceTransports.h"

#include <ace/Event_Handler.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <ace/Thread.h>
#include <ace/Time_Value.h>

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <rpc/svc_auth.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace HwLink {
namespace VRX_RPC {

// The reactor's view of a service: forwards readiness, close and timer
// callbacks to it, so that the public header needs no ACE.
class ServiceEventHandler : public ACE_Event_Handler {
public:
    // Holds the service by plain pointer and does not own it. Shutdown deletes the handler after
    // the reactor that calls it.
    ServiceEventHandler(Service* service, ACE_Reactor* reactor) : ACE_Event_Handler(reactor), _service(service) {}
    int handle_input(ACE_HANDLE handle) override { return _service->handle_input(handle); }
    int handle_exception(ACE_HANDLE handle) override { return _service->handle_exception(handle); }
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override { return _service->handle_close(handle, mask); }
    int handle_timeout(const ACE_Time_Value&, const void*) override { return _service->handle_timeout(); }

private:
    Service* _service;
};

namespace {

constexpr ACE_Reactor_Mask kTransportMask =
    ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK | ACE_Event_Handler::ACCEPT_MASK;
// DONT_CALL keeps the reactor from calling handle_close, for the places that unregister and
// destroy a transport themselves.
constexpr ACE_Reactor_Mask kRemoveQuietly = ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL;

// Used for logging only; -1 means the size could not be read. Linux reports twice the size that
// was requested, because it counts its own bookkeeping.
int readSocketSize(int socket, int option)
{
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(socket, SOL_SOCKET, option, &size, &length) != 0)
        return -1;
    return size;
}

void sleepMs(int ms) { ACE_OS::sleep(ACE_Time_Value(0, ms * 1000)); }

// Removes the port mapper's entry of program and version for one protocol,
// but only while it still names this port: a later service of the same
// program may have taken the registration over.
void unsetIfOurs(uint32_t program, uint32_t version, int protocol, uint16_t portHostOrder)
{
    if (portHostOrder == 0)
        return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // pmap_getport answers in host byte order, like the port passed in, and gives 0 when nothing
    // is registered, which never matches because 0 was turned away above.
    if (pmap_getport(&local, program, version, static_cast<u_int>(protocol)) != portHostOrder)
        return;
    // Naming the transport limits the removal to one protocol; pmap_unset would drop the TCP and
    // UDP entries together.
    netconfig* transport = getnetconfigent(protocol == IPPROTO_TCP ? "tcp" : "udp");
    if (transport == nullptr)
        return;
    rpcb_unset(program, version, transport);
    freenetconfigent(transport);
}

} // namespace

Service::Service(uint32_t program, uint32_t version, DispatchFunction dispatch)
    : _program(program), _version(version), _dispatch(dispatch)
{
}

// Copies the settings but not the state, reactor, handler, transports or thread, which belong to
// the source alone.
Service::Service(const Service& other)
    : _program(other._program), _version(other._version), _dispatch(other._dispatch),
      _socketSendBufferSize(other._socketSendBufferSize), _socketRecvBufferSize(other._socketRecvBufferSize),
      _sendBufferSize(other._sendBufferSize), _recvBufferSize(other._recvBufferSize),
      _portmapRequired(other._portmapRequired)
{
}

// The target keeps its own program and version. New buffer sizes take effect on sockets created
// afterwards; open ones are not touched.
Service& Service::operator=(const Service& other)
{
    if (this != &other) {
        _dispatch = other._dispatch;
        _socketSendBufferSize = other._socketSendBufferSize;
        _socketRecvBufferSize = other._socketRecvBufferSize;
        _sendBufferSize = other._sendBufferSize;
        _recvBufferSize = other._recvBufferSize;
        _portmapRequired = other._portmapRequired;
    }
    return *this;
}

// Compares what is served, not how: buffer sizes, port mapper setting and state play no part.
bool Service::operator==(const Service& other) const
{
    return _program == other._program && _version == other._version && _dispatch == other._dispatch;
}

Service::~Service()
{
    // Owners stop and shut down first; a service released while its thread
    // runs would otherwise leave the thread on a dead object (and a joinable
    // std::thread ends the process).
    if (state() == SERVICE_RUNNING || state() == SERVICE_STOPPED)
        Stop();
    // Stop leaves the state at SERVICE_CONFIGURED, so a service that was running passes through
    // this branch as well.
    if (state() == SERVICE_CONFIGURED)
        Shutdown();
    _transports.clear();
}

bool Service::Configure()
{
    if (state() != SERVICE_NOT_CONFIGURED) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service Configure: Expected state: %d current: %d\n"),
                   SERVICE_NOT_CONFIGURED, static_cast<int>(state())));
        return false;
    }
    // Shutdown accepts this state too, which lets the failure path below clear a half-built
    // service.
    _state = SERVICE_CONFIGURING;
    // The reactor handles no signals: without the signal mask around every
    // dispatch, a call costs two system calls less.
    _reactor = new ACE_Reactor(
        new ACE_Select_Reactor(nullptr, nullptr, ACE_DISABLE_NOTIFY_PIPE_DEFAULT, nullptr, false), true);
    _handler = new ServiceEventHandler(this, _reactor);

    // A registration left by an earlier run (or another instance) would
    // send callers to a port nobody serves.
    pmap_unset(_program, _version);

    // Each transport is stored in its member before it is registered, so that Shutdown finds and
    // destroys it if a later step fails. TCP and UDP must both succeed.
    bool ok = false;
    _tcpTransport = CreateTCPServiceTransport();
    if (_tcpTransport != nullptr && RegisterTransport(_tcpTransport) && RegisterService(_tcpTransport, IPPROTO_TCP)) {
        _udpTransport = CreateUDPServiceTransport();
        ok = _udpTransport != nullptr && RegisterTransport(_udpTransport)
             && RegisterService(_udpTransport, IPPROTO_UDP);
    }
    if (ok) {
        // Sweeps connections that hold an unfinished record too long.
        const int periodMs = std::max(10, std::min(1000, ConnectionTimeoutMs() / 4));
        const ACE_Time_Value period(periodMs / 1000, (periodMs % 1000) * 1000);
        ok = _reactor->schedule_timer(_handler, nullptr, period, period) != -1;
    }
    if (!ok) {
        Shutdown();
        return false;
    }
    _state = SERVICE_CONFIGURED;
    return true;
}

// A size of 0 or less keeps the system's default. A refused size is logged and otherwise ignored,
// since the service also works with the default.
void Service::ApplySocketBufferSizes(int socket, const char* format)
{
    if (_socketSendBufferSize > 0
        && ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &_socketSendBufferSize, sizeof _socketSendBufferSize) != 0)
        ACE_DEBUG((LM_WARNING, format, ACE_TEXT("Failed to set send buffer size")));
    if (_socketRecvBufferSize > 0
        && ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &_socketRecvBufferSize, sizeof _socketRecvBufferSize) != 0)
        ACE_DEBUG((LM_WARNING, format, ACE_TEXT("Failed to set recv buffer size")));
}

SVCXPRT* Service::CreateTCPServiceTransport()
{
    const char* format = ACE_TEXT("%IRPC TCP Service Create: %s: %m\n");
    // Non-blocking so that an accept for a connection reset meanwhile never
    // holds the reactor.
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (sock < 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("socket()")));
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = _bindAddress;
    // Port 0 lets the kernel choose a free port; getsockname reads it back below for the port
    // mapper entry.
    address.sin_port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("bind()")));
        ::close(sock);
        return nullptr;
    }
    // Done before listen, because the window scale offered to a client during the handshake
    // depends on the receive buffer in force at that time.
    ApplySocketBufferSizes(sock, format);
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Service: using socket send buffer size: %d\n"), readSocketSize(sock, SO_SNDBUF)));
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Service: using socket rcv buffer size: %d\n"), readSocketSize(sock, SO_RCVBUF)));
    const int one = 1;
    // Without this, small replies could be held back while earlier data awaits acknowledgement. On
    // Linux, accepted connections inherit the option from the listening socket.
    if (::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        ACE_DEBUG((LM_WARNING, format, ACE_TEXT("Failed to set TCP_NODELAY option")));
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(sock, SOMAXCONN) != 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("getsockname() or listen()")));
        ::close(sock);
        return nullptr;
    }
    // Until this call succeeds the socket belongs to this function, which is why each failure path
    // closes it. The port is passed on in host byte order.
    SVCXPRT* xprt = CreateRendezvousTransport(sock, ntohs(address.sin_port));
    if (xprt == nullptr)
        ::close(sock);
    return xprt;
}

SVCXPRT* Service::CreateUDPServiceTransport()
{
    const char* format = ACE_TEXT("%IRPC UDP Service Create: %s: %m\n");
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("socket()")));
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = _bindAddress;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("bind()")));
        ::close(sock);
        return nullptr;
    }
    ApplySocketBufferSizes(sock, format);
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Service: using socket send buffer size: %d\n"), readSocketSize(sock, SO_SNDBUF)));
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Service: using socket rcv buffer size: %d\n"), readSocketSize(sock, SO_RCVBUF)));
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ACE_DEBUG((LM_ERROR, format, ACE_TEXT("getsockname()")));
        ::close(sock);
        return nullptr;
    }
    // One size serves both directions, so the larger wins: 0 and 8800 give 8800. The floor of 16
    // also keeps a negative setting from turning into a huge unsigned value.
    const int32_t larger = std::max(std::max(_sendBufferSize, _recvBufferSize), 16);
    SVCXPRT* xprt = CreateDatagramTransport(sock, ntohs(address.sin_port), static_cast<u_int>(larger));
    if (xprt == nullptr) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC UDP Service Create: %s.\n"), ACE_TEXT("Error creating buffer")));
        ::close(sock);
    }
    return xprt;
}

// On failure the transport is left out of the map and still belongs to the caller, who must
// destroy it.
bool Service::RegisterTransport(SVCXPRT* transport)
{
    const int handle = transport->xp_fd;
    auto it = _transports.find(handle);
    if (it != _transports.end() && it->second != nullptr) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service Register: Socket already in use.\n")));
        return false;
    }
    // Entered before the reactor learns of the socket, since handle_input finds the transport
    // through this map; taken out again if the reactor refuses.
    _transports[handle] = transport;
    if (_reactor->register_handler(handle, _handler, kTransportMask) == -1) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service Register: Error registering event handler.\n")));
        _transports.erase(handle);
        return false;
    }
    return true;
}

bool Service::RegisterService(SVCXPRT* transport, unsigned long protocol)
{
    if (pmap_set(_program, _version, static_cast<int>(protocol), transport->xp_port))
        return true;
    ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service Register: Failed to register with portmap.\n")));
    // Without a port mapper the service can still run if the setting allows it; callers then need
    // the port from ServerPortTCP or ServerPortUDP.
    return !_portmapRequired;
}

// Ends event delivery but does not destroy the transport. It must come before DestroyTransport, as
// it still reads xp_fd. The pointer is compared as well as the socket, because the system reuses
// socket numbers and the entry may belong to another transport.
void Service::UnregisterTransport(SVCXPRT* transport)
{
    auto it = _transports.find(transport->xp_fd);
    if (it == _transports.end() || it->second != transport) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service Unregister: Socket doesn't match registered transport.\n")));
        return;
    }
    _transports.erase(it);
    if (_reactor != nullptr)
        _reactor->remove_handler(transport->xp_fd, kRemoveQuietly);
}

void Service::ServiceTCPRendezvousRequest(SVCXPRT* transport)
{
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    const int sock = ::accept4(transport->xp_fd, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
    // The client may have gone between the readiness event and the accept. Nothing is lost by
    // returning: the listener stays registered.
    if (sock < 0)
        return;
    ApplySocketBufferSizes(sock, ACE_TEXT("%IRPC TCP Service: %s: %m\n"));
    SVCXPRT* connection = CreateConnectionTransport(sock, static_cast<u_int>(std::max(_sendBufferSize, 0)),
                                                    static_cast<u_int>(std::max(_recvBufferSize, 0)), remote);
    if (connection == nullptr) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC TCP Service: %s.\n"), ACE_TEXT("Error creating recstream")));
        ::close(sock);
        return;
    }
    // A connection the reactor cannot watch would never be served, so it is destroyed at once.
    if (!RegisterTransport(connection))
        DestroyTransport(connection);
}

// Handles one readiness event. A listening transport only accepts; on others the loop receives
// calls, checks their credentials, program and version, and lets the dispatch function answer.
// Calls that fail a check get an RPC error reply instead, and a failed receive goes straight to
// the status check.
void Service::ServiceRequest(SVCXPRT* transport)
{
    if (IsRendezvous(transport)) {
        ServiceTCPRendezvousRequest(transport);
        return;
    }
    char credential[kAuthAreaBytes];
    char verifier[kAuthAreaBytes];
    // Cooked credentials: the library's AUTH_SYS record with the machine name
    // and groups (it expects the same 400 bytes its own servers provide).
    alignas(8) char cooked[400];
    for (;;) {
        struct rpc_msg msg;
        std::memset(&msg, 0, sizeof msg);
        // The decoder writes the credential and verifier bodies to these addresses, so they must
        // be set again after each memset and before SVC_RECV.
        msg.rm_call.cb_cred.oa_base = credential;
        msg.rm_call.cb_verf.oa_base = verifier;
        if (SVC_RECV(transport, &msg)) {
            struct svc_req request;
            std::memset(&request, 0, sizeof request);
            request.rq_xprt = transport;
            request.rq_prog = msg.rm_call.cb_prog;
            request.rq_vers = msg.rm_call.cb_vers;
            request.rq_proc = msg.rm_call.cb_proc;
            request.rq_cred = msg.rm_call.cb_cred;
            request.rq_clntcred = cooked;
            const enum auth_stat why = AuthenticateCall(&request, &msg);
            if (why != AUTH_OK) {
                svcerr_auth(transport, why);
            } else {
                if (request.rq_prog != _program)
                    svcerr_noprog(transport);
                else if (request.rq_vers != _version)
                    svcerr_progvers(transport, 0, 0);
                else if (_dispatch == nullptr)
                    svcerr_systemerr(transport);
                else
                    _dispatch(&request, transport);
            }
        }
        // Read after every round, so the dispatch function must not destroy the transport it was
        // given.
        switch (SVC_STAT(transport)) {
        case XPRT_DIED:
            ACE_DEBUG((LM_TRACE, ACE_TEXT("%IRPC Service connection died, deleting transport.\n")));
            // The close callback unregisters and destroys the transport.
            _reactor->remove_handler(transport->xp_fd, ACE_Event_Handler::ALL_EVENTS_MASK);
            return;
        // Further data has already been read from the socket into the transport's buffer. The
        // reactor would not report it again, so it must be handled now.
        case XPRT_MOREREQS:
            continue;
        case XPRT_IDLE:
        default:
            return;
        }
    }
}

int Service::handle_input(int handle)
{
    auto it = _transports.find(handle);
    // A result of -1 tells the reactor to drop a socket that has no transport.
    if (it == _transports.end() || it->second == nullptr)
        return -1;
    ServiceRequest(it->second);
    // Returned even if the connection died during the call: ServiceRequest has then already
    // removed it, and -1 would ask for a second removal.
    return 0;
}

// Runs when the reactor drops a socket, either through remove_handler without DONT_CALL or after a
// callback returned -1. An unknown socket is ignored, so a repeated close does no harm.
int Service::handle_close(int handle, unsigned long)
{
    auto it = _transports.find(handle);
    if (it == _transports.end() || it->second == nullptr)
        return 0;
    SVCXPRT* transport = it->second;
    UnregisterTransport(transport);
    // Cleared before the transport is destroyed, so that Shutdown and the port getters do not use
    // a dead pointer.
    if (transport == _tcpTransport)
        _tcpTransport = nullptr;
    if (transport == _udpTransport)
        _udpTransport = nullptr;
    DestroyTransport(transport);
    return 0;
}

// Out-of-band data on a socket leads here; -1 makes the reactor close it through handle_close.
int Service::handle_exception(int) { return -1; }

int Service::handle_timeout()
{
    const auto now = std::chrono::steady_clock::now();
    // Collected first, because removing a handler calls handle_close, which erases the entry from
    // the map this loop walks.
    std::vector<int> stalled;
    for (const auto& entry : _transports)
        if (ConnectionStalled(entry.second, now))
            stalled.push_back(entry.first);
    const int limitMs = ConnectionTimeoutMs();
    for (int handle : stalled) {
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service read: select() timed out (timeout: %d sec %d usec).\n"),
                   limitMs / 1000, (limitMs % 1000) * 1000));
        _reactor->remove_handler(handle, ACE_Event_Handler::ALL_EVENTS_MASK);
    }
    return 0;
}

bool Service::Run()
{
    if (state() != SERVICE_CONFIGURED)
        return false;
    // The select reactor processes events only for its owning thread, and with RunAsync that is
    // not the thread that called Configure.
    _reactor->owner(ACE_Thread::self());
    // Reset before announcing the running state, so that a Stop that follows
    // at once is never undone.
    _reactor->reset_reactor_event_loop();
    _state = SERVICE_RUNNING;
    const int result = _reactor->run_reactor_event_loop();
    // Stays stopped, even after an error, until Stop brings it back to configured; only then can
    // the service run again or shut down.
    _state = SERVICE_STOPPED;
    if (result == -1) {
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Service: event processing stopped due to error.\n")));
        return false;
    }
    return true;
}

bool Service::RunAsync()
{
    if (state() != SERVICE_CONFIGURED)
        return false;
    try {
        _thread = std::thread([this] { (void)Run(); });
    } catch (const std::system_error&) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Service: %s.\n"), ACE_TEXT("cannot start the reactor thread")));
        return false;
    }
    while (state() == SERVICE_CONFIGURED)
        sleepMs(1);
    // Gives an event loop that fails at once time to move on to the stopped state, so that the
    // failure is reported here.
    sleepMs(1);
    if (state() == SERVICE_RUNNING)
        return true;
    // Joins the finished thread and returns the state to configured, so the caller may try again.
    Stop();
    return false;
}

// Blocks until Run has left its loop, so it must not be called from the reactor thread, for
// instance inside the dispatch function: it would wait for itself.
bool Service::Stop()
{
    if (state() != SERVICE_RUNNING && state() != SERVICE_STOPPED)
        return false;
    _reactor->end_reactor_event_loop();
    while (state() == SERVICE_RUNNING)
        sleepMs(1);
    // Only RunAsync creates a thread. The join comes before the state change because Shutdown may
    // delete the reactor from then on, and a later RunAsync may assign to _thread only once it is
    // joined.
    if (_thread.joinable())
        _thread.join();
    _state = SERVICE_CONFIGURED;
    return true;
}

bool Service::Shutdown()
{
    if (state() != SERVICE_CONFIGURING && state() != SERVICE_CONFIGURED)
        return false;
    // The port mapper entries go first, while the transports still hold the ports to compare and
    // before the sockets stop answering.
    if (_tcpTransport != nullptr)
        unsetIfOurs(_program, _version, IPPROTO_TCP, _tcpTransport->xp_port);
    if (_udpTransport != nullptr)
        unsetIfOurs(_program, _version, IPPROTO_UDP, _udpTransport->xp_port);
    if (_tcpTransport != nullptr) {
        UnregisterTransport(_tcpTransport);
        DestroyTransport(_tcpTransport);
        _tcpTransport = nullptr;
    }
    if (_udpTransport != nullptr) {
        UnregisterTransport(_udpTransport);
        DestroyTransport(_udpTransport);
        _udpTransport = nullptr;
    }
    if (_reactor != nullptr) {
        _reactor->cancel_timer(_handler);
        // Accepted connections: quiet removal, then destroyed here.
        std::vector<SVCXPRT*> connections;
        // Copied out because UnregisterTransport erases entries from the map.
        for (const auto& entry : _transports)
            connections.push_back(entry.second);
        for (SVCXPRT* connection : connections) {
            UnregisterTransport(connection);
            DestroyTransport(connection);
        }
        // The listeners, timer and connections are gone by now, and the handler is deleted only
        // afterwards, since the reactor refers to it.
        delete _reactor;
        _reactor = nullptr;
    }
    _transports.clear();
    delete _handler;
    _handler = nullptr;
    _state = SERVICE_NOT_CONFIGURED;
    return false;
}

// Returns the port in network byte order, unlike xp_port, and 0 while there is no listening
// transport.
uint16_t Service::ServerPortTCP() const { return _tcpTransport != nullptr ? htons(_tcpTransport->xp_port) : 0; }
uint16_t Service::ServerPortUDP() const { return _udpTransport != nullptr ? htons(_udpTransport->xp_port) : 0; }

int Service::TransportProtocol(const SVCXPRT* transport)
{
    if (IsDatagram(transport))
        return IPPROTO_UDP;
    if (IsConnection(transport))
        return IPPROTO_TCP;
    // The transport is neither a datagram nor a connection transport.
    return 0;
}

// Leaves _transports and the reactor alone, so a registered transport must go through
// UnregisterTransport first, as in handle_close.
void Service::DestroyTCPTransport(SVCXPRT* transport) { DestroyTransport(transport); }
void Service::DestroyUDPTransport(SVCXPRT* transport) { DestroyTransport(transport); }
// The removal itself is left to ServiceRequest, which checks the transport's status after each
// call and drops one that reports XPRT_DIED.
void Service::DropConnection(SVCXPRT* transport) { MarkConnectionDied(transport); }

} // namespace VRX_RPC
} // namespace HwLink
