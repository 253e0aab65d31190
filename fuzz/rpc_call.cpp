// Feeds arbitrary bytes, as a peer's side of a connection, to the service's
// connection transport: record marks, call headers, credentials (checked by
// the RPC library), arguments, and the replies written back. The first byte
// picks the argument routine and whether the bytes arrive in small pieces.
#include "rpc/VRXRPCServiceTransports.h"

#include <ace/Log_Msg.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The argument routines ignore their object pointer and work on these globals, so one routine can
// decode the arguments, encode them as the reply and free them. The pointers must be null before a
// decode, because XDR allocates only then.
char* g_text = nullptr;
char* g_bytes = nullptr;
u_int g_length = 0;
u_int g_number = 0;

bool_t argText(XDR* xdrs, void*) { return xdr_string(xdrs, &g_text, 4096); }
bool_t argBytes(XDR* xdrs, void*) { return xdr_bytes(xdrs, &g_bytes, &g_length, 65536); }
bool_t argNumber(XDR* xdrs, void*) { return xdr_u_int(xdrs, &g_number); }

// Throws away the replies without blocking, so they cannot fill the socket buffer. It stops at the
// end of the stream and on an error, which includes having nothing to read.
void drain(int socket)
{
    char sink[65536];
    while (::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::THREAD);
        // A reply nobody reads must not wait.
        HwLink::VRX_RPC::SetConnectionTimeoutMsForTesting(0);
        return true;
    }();
    (void)quiet;
    if (size < 1 || size > 200000)
        return 0;
    // Bits 0 and 1 choose the routine (3 wraps round to text), 0x10 selects the small buffer size,
    // and 0x40 sends 7 bytes at a time, which splits headers across receives.
    const uint8_t mode = data[0];
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    using namespace HwLink::VRX_RPC;
    sockaddr_in remote{};
    SVCXPRT* xprt = CreateConnectionTransport(pair[0], (mode & 0x10) ? 64 : 32768, 65536, remote);
    if (xprt == nullptr) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    const xdrproc_t routines[] = {reinterpret_cast<xdrproc_t>(argText), reinterpret_cast<xdrproc_t>(argBytes),
                                  reinterpret_cast<xdrproc_t>(argNumber)};
    const xdrproc_t routine = routines[(mode & 3) % 3];
    const size_t piece = (mode & 0x40) ? 7 : size;

    const uint8_t* p = data + 1;
    size_t left = size - 1;
    char credential[kAuthAreaBytes];
    char verifier[kAuthAreaBytes];
    alignas(8) char cooked[400];
    // The bound ends the loop even if the transport never reports its death. The longest input in
    // pieces of 7 bytes needs 28572 full sends, well below it.
    for (int round = 0; round < 100000; ++round) {
        if (left > 0) {
            const size_t n = std::min(left, piece);
            // One thread plays both peers, so a blocking send on a full buffer would hang. Bytes
            // not taken are offered again next round, and MSG_NOSIGNAL keeps a closed peer from
            // raising SIGPIPE.
            const ssize_t sent = ::send(pair[1], p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                p += sent;
                left -= static_cast<size_t>(sent);
            }
            if (left == 0)
                ::shutdown(pair[1], SHUT_WR);
        }
        struct rpc_msg msg;
        std::memset(&msg, 0, sizeof msg);
        // The receive decodes the credential and verifier into storage supplied by the caller, so
        // these pointers have to be set again after the memset.
        msg.rm_call.cb_cred.oa_base = credential;
        msg.rm_call.cb_verf.oa_base = verifier;
        if (SVC_RECV(xprt, &msg)) {
            struct svc_req request;
            std::memset(&request, 0, sizeof request);
            request.rq_xprt = xprt;
            request.rq_prog = msg.rm_call.cb_prog;
            request.rq_vers = msg.rm_call.cb_vers;
            request.rq_proc = msg.rm_call.cb_proc;
            request.rq_cred = msg.rm_call.cb_cred;
            request.rq_clntcred = cooked;
            const enum auth_stat why = AuthenticateCall(&request, &msg);
            if (why != AUTH_OK) {
                svcerr_auth(xprt, why);
            } else if (!svc_getargs(xprt, routine, nullptr)) {
                svcerr_decode(xprt);
            } else {
                svc_sendreply(xprt, routine, nullptr);
            }
            // Runs after every outcome, since a failed decode can leave a partial allocation. It
            // also nulls the pointers for the next round.
            svc_freeargs(xprt, routine, nullptr);
        }
        drain(pair[1]);
        const enum xprt_stat status = SVC_STAT(xprt);
        // Once everything is sent, the next receive sees the end of the stream.
        if (status == XPRT_DIED)
            break;
    }
    DestroyTransport(xprt);
    ::close(pair[1]);
    return 0;
}
