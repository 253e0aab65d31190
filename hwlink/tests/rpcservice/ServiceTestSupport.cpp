/*
 * Supplies both ends of a loopback RPC call for the service tests. RunningService starts a Service
 * that hands its calls to TestDispatch, which notes what it saw in one process-wide Seen and
 * answers by procedure number. Tests reach that service through libtirpc clients, through rpcinfo
 * run in a shell, or through raw sockets carrying records built with Words, Mark and CallRecord.
 * The helpers report failure by value (-1, 0, false or null), so a test can choose to assert or to
 * skip.
 */
#include "ServiceTestSupport.h"

#include <rpc/pmap_clnt.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ServiceTest {

using HwLink::VRX_RPC::Service;

// The low 12 bits of the process id choose the block and index the place in it. Process id 0x1234
// with index 10 gives 0x3B6F0001 + 0x4680 + 0xA = 0x3B6F468B. The index wraps, so 32 yields the
// same number as 0.
uint32_t TestProgram(unsigned index)
{
    // A block of 32 per process, away from the blocks other test folders use.
    return 0x3B6F0001u + ((static_cast<uint32_t>(::getpid()) & 0xFFFu) << 5) + (index & 31u);
}

// One routine encodes, decodes and frees, depending on the stream's operation. When decoding,
// xdr_bytes allocates the buffer if data is null, so a result must start out empty and be freed
// through this routine later. The limit ~0u accepts any length the protocol can express.
bool_t Bytes::code(XDR* xdrs, Bytes* self)
{
    return xdr_bytes(xdrs, &self->data, &self->length, ~0u);
}

// Built on first use and shared by every service in the process. Its counters are not reset
// between tests, so tests compare with a value taken beforehand.
Seen& seen()
{
    static Seen instance;
    return instance;
}

void TestDispatch(struct svc_req* request, SVCXPRT* transport)
{
    // Counted before the switch, so an unknown procedure counts as a call too.
    seen().calls++;
    switch (request->rq_proc) {
    case PROC_NULL:
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
        return;
    case PROC_ECHO: {
        u_int value = 0;
        if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&value))) {
            svcerr_decode(transport);
            return;
        }
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&value));
        return;
    }
    case PROC_CALLER: {
        const netbuf* caller = svc_getrpccaller(transport);
        u_int words[2] = {0, 0};
        // The address is read only when the buffer is long enough for an IPv4 address; otherwise
        // port and address are reported as 0.
        if (caller->buf != nullptr && caller->len >= sizeof(sockaddr_in)) {
            const sockaddr_in* in = static_cast<const sockaddr_in*>(caller->buf);
            words[0] = ntohs(in->sin_port);
            words[1] = in->sin_addr.s_addr;
        }
        // Stored before the reply goes out, so a client that has its answer can already read both
        // values. The reply carries the port alone; the address is available only through seen().
        seen().callerPort = words[0];
        seen().callerAddress = words[1];
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&words[0]));
        return;
    }
    case PROC_DROP:
        Service::DropConnection(transport);
        return;
    case PROC_AUTH: {
        // rq_clntcred is read as authunix_parms only for AUTH_SYS. The offset keeps a uid apart
        // from a bare flavour number: uid 4321 is answered as 1004321.
        u_int value = request->rq_cred.oa_flavor == AUTH_SYS
                          ? 1000000u + static_cast<const authunix_parms*>(request->rq_clntcred)->aup_uid
                          : request->rq_cred.oa_flavor;
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&value));
        return;
    }
    case PROC_BYTES: {
        const xdrproc_t code = reinterpret_cast<xdrproc_t>(&Bytes::code);
        Bytes bytes;
        if (!svc_getargs(transport, code, reinterpret_cast<char*>(&bytes)))
            svcerr_decode(transport);
        else
            svc_sendreply(transport, code, reinterpret_cast<char*>(&bytes));
        // Runs after a failed decode as well, because decoding may already have allocated the
        // buffer. It must come after the reply, which still reads the bytes.
        svc_freeargs(transport, code, reinterpret_cast<char*>(&bytes));
        return;
    }
    default:
        svcerr_noproc(transport);
    }
}

// The port mapper setting has to be in place before Configure. A failure is not reported from
// here: the service just does not run, so callers check service().state() before using it.
RunningService::RunningService(uint32_t program, bool portmapRequired)
    : _program(program), _service(new Service(program, kVersion, TestDispatch))
{
    _service->SetPortmapRequired(portmapRequired);
    if (_service->Configure())
        _service->RunAsync();
}

RunningService::~RunningService()
{
    _service->Stop();
    _service->Shutdown();
}

uint16_t RunningService::tcpPort() const { return ntohs(_service->ServerPortTCP()); }
uint16_t RunningService::udpPort() const { return ntohs(_service->ServerPortUDP()); }

int RunCommand(const std::string& command, std::string* output)
{
    // The redirection is appended to the caller's text, so error output is captured too, or
    // follows standard output where the command already sends that to /dev/null.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[512];
    size_t n;
    // Reads to the end of the output before pclose, so the command is not cut off while it still
    // has something to write.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    // A shell ended by a signal has no exit status and is reported as -1, like a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PortmapperAnswers() { return RunCommand("timeout 10 rpcinfo -p 127.0.0.1 >/dev/null") == 0; }

uint16_t PortmapperPort(uint32_t program, uint32_t version, int protocol)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address may stay 0, since pmap_getport contacts the port mapper on its own
    // well-known port. The result is in host order.
    return pmap_getport(&address, program, version, static_cast<u_int>(protocol));
}

int ConnectLoopback(uint16_t port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

bool SendAll(int socket, const std::vector<char>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into a false result instead of a SIGPIPE that would end the test
        // process.
        const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PeerClosesWithin(int socket, int timeoutMs, std::vector<char>* received)
{
    // Time is counted in rounds of up to 50 ms, whether or not data arrived: 10000 allows 200
    // rounds of at most 4096 bytes each.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        pollfd pfd{socket, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true; // closed (or reset)
        if (received != nullptr)
            received->insert(received->end(), buffer, buffer + n);
    }
    return false;
}

std::vector<char> Words(const std::vector<uint32_t>& words)
{
    std::vector<char> bytes;
    for (uint32_t w : words) {
        const uint32_t n = htonl(w);
        const char* p = reinterpret_cast<const char*>(&n);
        bytes.insert(bytes.end(), p, p + 4);
    }
    return bytes;
}

// The top bit marks the last fragment and the other 31 hold the length: Mark(8, false) is 00 00 00
// 08 and Mark(44) is 80 00 00 2C.
std::vector<char> Mark(uint32_t length, bool last) { return Words({length | (last ? 0x80000000u : 0u)}); }

std::vector<char> CallRecord(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                             const std::vector<uint32_t>& body)
{
    // xid, CALL, RPC version 2, program, version, procedure, null credential, null verifier
    std::vector<uint32_t> words = {xid, 0, 2, program, version, procedure, 0, 0, 0, 0};
    words.insert(words.end(), body.begin(), body.end());
    // The length covers header and body but not the mark itself. With one body word that is 11
    // words, so 44 bytes after the mark and 48 in all.
    std::vector<char> record = Mark(static_cast<uint32_t>(words.size() * 4));
    const std::vector<char> payload = Words(words);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

CLIENT* TcpClient(uint16_t port, uint32_t program, uint32_t version)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // RPC_ANYSOCK makes the library open the socket, which clnt_destroy then closes. As the port
    // is given, the port mapper is not asked.
    int sock = RPC_ANYSOCK;
    return clnttcp_create(&address, program, version, &sock, 0, 0);
}

CLIENT* UdpClient(uint16_t port, uint32_t program, uint32_t version)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int sock = RPC_ANYSOCK;
    // The interval between resends of an unanswered datagram; the total wait is set by each
    // clnt_call.
    timeval retry{1, 0};
    return clntudp_create(&address, program, version, retry, &sock);
}

// Takes null, so the result of a client constructor can be passed straight in. The client stays
// the caller's to destroy.
bool EchoOver(CLIENT* client, uint32_t value)
{
    if (client == nullptr)
        return false;
    u_int in = value;
    u_int out = 0;
    timeval timeout{10, 0};
    const clnt_stat status = clnt_call(client, PROC_ECHO, reinterpret_cast<xdrproc_t>(xdr_u_int),
                                       reinterpret_cast<char*>(&in), reinterpret_cast<xdrproc_t>(xdr_u_int),
                                       reinterpret_cast<char*>(&out), timeout);
    return status == RPC_SUCCESS && out == value;
}

} // namespace ServiceTest
