#include "client/VRXRPCClient.h"
#include "client/VRXRPCConnection.h"

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include <rpc/pmap_prot.h>
#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace HwLink {
namespace VRX_RPC {

namespace {

// Logs a socket-option failure with the system error text; the option is
// then simply not in effect.
void warnOption(const char* label, const char* name, const char* what)
{
    ACE_DEBUG((LM_WARNING, ACE_TEXT("%I%s (%s) Configure: %s: %m\n"), label, name, what));
}

} // namespace

TCPClient::TCPClient(uint32_t serverAddress, uint32_t program, uint32_t version)
    : Client(serverAddress, program, version)
{
}

TCPClient::~TCPClient()
{
    Shutdown();
}

bool TCPClient::Configure()
{
    return ConfigureWith(ConnectProfile{"RPC TCP Client", true, true});
}

bool TCPClient::ConfigureWith(const ConnectProfile& profile)
{
    if (_state != CLIENT_IDLE) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%I%s (%s) Configure: Expected state: %d current: %d\n"), profile.label, _name,
                   int(CLIENT_IDLE), int(_state)));
        return false;
    }
    _state = CLIENT_CHANGING;
    const int64_t ms = timeoutMsec();

    struct sockaddr_in server;
    std::memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = _serverAddress;

    if (profile.askPortmapper && _serverPort == 0) {
        _serverPort = htons(Portmap_GetPort());
        if (_serverPort == 0) {
            ACE_DEBUG((LM_ERROR, ACE_TEXT("%I%s (%s) Configure: %s.\n"), profile.label, _name,
                       ACE_TEXT("Failed to get port from portmap")));
            _state = CLIENT_IDLE;
            return false;
        }
    }
    server.sin_port = _serverPort;

    ACE_SOCK_Stream stream;
    ACE_SOCK_Connector connector;
    ACE_INET_Addr remote;
    remote.set(&server, sizeof server);
    ACE_Time_Value connectTimeout = _connectTimeoutSec < 0
                                        ? ACE_Time_Value(time_t(timeoutSec()), suseconds_t(timeoutUsec()))
                                        : ACE_Time_Value(time_t(_connectTimeoutSec), suseconds_t(_connectTimeoutUsec));
    if (connector.connect(stream, remote, &connectTimeout) == -1) {
        const int e = errno;
        stream.close();
        errno = e;
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%I%s (%s) Configure: %s: %m\n"), profile.label, _name, ACE_TEXT("connect()")));
        _state = CLIENT_IDLE;
        return false;
    }
    const int fd = stream.get_handle();

    struct timeval optionTimeout;
    optionTimeout.tv_sec = time_t(ms / 1000);
    optionTimeout.tv_usec = suseconds_t((ms % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &optionTimeout, sizeof optionTimeout) != 0)
        warnOption(profile.label, _name, "Failed to set send timeout");
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &optionTimeout, sizeof optionTimeout) != 0)
        warnOption(profile.label, _name, "Failed to set recv timeout");
    struct sockaddr_in local;
    socklen_t localLength = sizeof local;
    std::memset(&local, 0, sizeof local);
    if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &localLength) != 0)
        warnOption(profile.label, _name, "Failed to get local address");
    else
        _localAddress = local.sin_addr.s_addr;

    if (profile.tuneSocket) {
        if (_socketSendBufferSize > 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &_socketSendBufferSize, sizeof _socketSendBufferSize) != 0)
            warnOption(profile.label, _name, "Failed to set send buffer size");
        if (_socketRecvBufferSize > 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &_socketRecvBufferSize, sizeof _socketRecvBufferSize) != 0)
            warnOption(profile.label, _name, "Failed to set recv buffer size");
        int size = 0;
        socklen_t sizeLength = sizeof size;
        if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) == 0)
            ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Client: using socket send buffer size: %d\n"), size));
        sizeLength = sizeof size;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == 0)
            ACE_DEBUG((LM_DEBUG, ACE_TEXT("RPC Client: using socket rcv buffer size: %d\n"), size));
        const int on = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            warnOption(profile.label, _name, "Failed to set TCP_NODELAY option");
    }

    struct timeval wait;
    wait.tv_sec = time_t(timeoutSec());
    wait.tv_usec = suseconds_t(timeoutUsec());
    const char* what = "";
    CLIENT* handle = CreateTcpHandle(fd, server, wait, create_xid(), _program, _version, _sendBufferSize,
                                     _recvBufferSize, &what);
    if (handle == nullptr) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%I%s (%s) Configure: %s.\n"), profile.label, _name, what));
        stream.close();
        _localAddress = 0;
        _state = CLIENT_IDLE;
        return false;
    }
    // The handle owns the socket from here on.
    stream.set_handle(ACE_INVALID_HANDLE);
    _client = handle;
    _state = CLIENT_CONFIGURED;
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("%I%s (%s) started.\n"), profile.label, _name));
    return true;
}

uint16_t TCPClient::Portmap_GetPort()
{
    PortmapClient portmapper(_serverAddress);
    portmapper.SetTimeout(ACE_Time_Value(time_t(timeoutSec()), suseconds_t(timeoutUsec())));
    if (!portmapper.Configure())
        return 0;

    struct pmap mapping;
    mapping.pm_prog = _program;
    mapping.pm_vers = _version;
    mapping.pm_prot = IPPROTO_TCP;
    mapping.pm_port = 0;
    u_short port = 0;
    struct timeval ignored = {5, 0};
    enum clnt_stat status = clnt_call(portmapper.client(), PMAPPROC_GETPORT, AsXdrProc(xdr_pmap),
                                      reinterpret_cast<char*>(&mapping), AsXdrProc(xdr_u_short),
                                      reinterpret_cast<char*>(&port), ignored);
    if (status != RPC_SUCCESS) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC TCP Client (%s) Configure: %s.\n"), _name,
                   ACE_TEXT("Error getting port from portmap")));
        return 0;
    }
    if (port == 0) {
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC TCP Client (%s) Configure: %s.\n"), _name,
                   ACE_TEXT("Error getting port from portmap (returned 0)")));
        return 0;
    }
    return port;
}

} // namespace VRX_RPC
} // namespace HwLink
