/*
 * Builds and drives the transports that the RPC library's svc calls work on: a listener, stream
 * connections and a datagram socket. A connection's receive operation reads bytes into its
 * assembler, takes one whole record and decodes the call header; the arguments are then decoded
 * from the same stream and the reply leaves through a separate record stream. The datagram
 * transport uses one buffer for both call and reply. Private state hangs off xp_p1, and the xp_ops
 * table tells the kinds apart, with null meaning a listener. Failures on a connection only mark it
 * died; its socket is closed when the transport is destroyed.
 */
#include "rpc/VRXRPCServiceTransports.h"
#include "rpc/VRXXdr.h"

#include <ace/Log_Msg.h>

#include <rpc/svc_auth.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace HwLink {
namespace VRX_RPC {

namespace {

std::atomic<int> g_connectionTimeoutMs{kConnectionTimeoutSec * 1000};

// Largest read from a connection per readiness: keeps one busy peer from
// holding the reactor while others wait.
constexpr size_t kReadChunk = 65536;

ConnectionRecord* connectionOf(SVCXPRT* xprt) { return static_cast<ConnectionRecord*>(xprt->xp_p1); }
DatagramRecord* datagramOf(SVCXPRT* xprt) { return static_cast<DatagramRecord*>(xprt->xp_p1); }

// Only sets the flag. The record and socket stay valid, so functions further up the call stack can
// still use them until the transport is destroyed.
void died(ConnectionRecord* cd) { cd->status = XPRT_DIED; }

// One non-blocking read of what the peer has sent. False when the
// connection died.
bool fill(SVCXPRT* xprt, ConnectionRecord* cd)
{
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(xprt->xp_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            cd->assembler.append(chunk, static_cast<size_t>(n));
            cd->stallSince = std::chrono::steady_clock::now(); // counts from the last progress
            return true;
        }
        // Zero from recv means the peer has closed its sending side, so no further call can
        // arrive.
        if (n == 0) {
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service read: recv() failed: returned 0.\n")));
            died(cd);
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true; // readiness without data: nothing to do yet
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service read: %s: %m\n"), ACE_TEXT("recv()")));
        died(cd);
        return false;
    }
}

// A connection that is idle between records holds no partial bytes and so never counts as
// stalling, however long it stays quiet.
void noteStall(ConnectionRecord* cd) { cd->stalling = cd->assembler.partial(); }

// Replies are only ever decoded from whole records: the record stream is
// used for output alone.
int connectionRead(void*, void*, int) { return -1; }

// Output callback of the record stream: sends the whole block or marks the connection died. If
// send takes 600 of 1000 bytes, p moves on by 600 and the loop goes on with the remaining 400. The
// timeout applies to each wait, not to the whole block, so a slow peer that keeps reading is not
// cut off.
int connectionWrite(void* handle, void* data, int length)
{
    SVCXPRT* xprt = static_cast<SVCXPRT*>(handle);
    ConnectionRecord* cd = connectionOf(xprt);
    const char* p = static_cast<const char*>(data);
    int left = length;
    while (left > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(xprt->xp_fd, p, static_cast<size_t>(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that stops reading must not hold the reactor for ever.
            pollfd pfd{xprt->xp_fd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, ConnectionTimeoutMs());
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue; // a socket error shows in the next send
            if (ready < 0) {
                ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service write: %s: %m\n"), ACE_TEXT("select()")));
                died(cd);
                return -1;
            }
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service write: %s: %d\n"), ACE_TEXT("send() timed out"),
                       length - left));
            died(cd);
            return -1;
        }
        if (n < 0)
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service write: %s: %m\n"), ACE_TEXT("send()")));
        else
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service write: %s: %d\n"), ACE_TEXT("send() failed with error"),
                       static_cast<int>(n)));
        died(cd);
        return -1;
    }
    return length;
}

// Returns TRUE with one decoded call header. FALSE can mean either that the record is still
// incomplete or that the connection died; connectionStat tells the two apart.
bool_t connectionRecv(SVCXPRT* xprt, struct rpc_msg* msg)
{
    ConnectionRecord* cd = connectionOf(xprt);
    if (cd->status == XPRT_DIED)
        return FALSE;
    // A record left over from an earlier read is served without touching the socket. An overlong
    // one also skips the read and is turned down below.
    if (cd->assembler.peek() == CallAssembler::NEED_MORE && !fill(xprt, cd))
        return FALSE;
    const CallAssembler::Result result = cd->assembler.take(cd->call);
    if (result == CallAssembler::NEED_MORE) {
        noteStall(cd);
        return FALSE;
    }
    if (result != CallAssembler::RECORD) {
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service read: %s.\n"), ACE_TEXT("record longer than the limit")));
        died(cd);
        return FALSE;
    }
    // The same read may have brought the start of the next record, so the stall state is worked
    // out again from what is left after the take.
    noteStall(cd);
    // The stream points into cd->call and is left just past the header, where connectionGetArgs
    // goes on. The record must therefore stay unchanged until the arguments are decoded.
    xdrmem_create(&cd->in, cd->call.data(), static_cast<u_int>(cd->call.size()), XDR_DECODE);
    if (!DecodeCallHeader(&cd->in, msg, msg->rm_call.cb_cred.oa_base, msg->rm_call.cb_verf.oa_base)) {
        // Without a header there is no transaction id to answer.
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service read: %s.\n"), ACE_TEXT("undecodable call header")));
        died(cd);
        return FALSE;
    }
    cd->xid = msg->rm_xid;
    return TRUE;
}

enum xprt_stat connectionStat(SVCXPRT* xprt)
{
    ConnectionRecord* cd = connectionOf(xprt);
    if (cd->status == XPRT_DIED)
        return XPRT_DIED;
    // TOO_LONG also reports more requests, so that another receive is made and gets to mark the
    // connection died.
    return cd->assembler.peek() != CallAssembler::NEED_MORE ? XPRT_MOREREQS : XPRT_IDLE;
}

TB_XDR_CALLER bool_t connectionGetArgs(SVCXPRT* xprt, xdrproc_t xargs, void* argsp)
{
    ConnectionRecord* cd = connectionOf(xprt);
    if (xargs == nullptr || cd->call.empty())
        return FALSE;
    return (*xargs)(&cd->in, argsp);
}

// Encodes the reply into the record stream and ends the record with an immediate flush, which
// sends it through connectionWrite. A dead connection is refused before anything is encoded.
bool_t connectionReply(SVCXPRT* xprt, struct rpc_msg* msg)
{
    ConnectionRecord* cd = connectionOf(xprt);
    if (cd->status == XPRT_DIED)
        return FALSE;
    // The client matches replies to calls by transaction id, so the one saved by connectionRecv is
    // put back here.
    msg->rm_xid = cd->xid;
    cd->out.x_op = XDR_ENCODE;
    if (xdr_replymsg(&cd->out, msg) && xdrrec_endofrecord(&cd->out, TRUE))
        return TRUE;
    // Part of the record may be on the wire already: the stream cannot be
    // trusted any more.
    if (cd->status != XPRT_DIED)
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Service write: %s.\n"), ACE_TEXT("reply could not be encoded")));
    died(cd);
    return FALSE;
}

// Serves both kinds of transport. Freeing reads no stream data: with XDR_FREE the argument routine
// walks the structure and releases what decoding allocated, so an otherwise empty XDR is enough.
TB_XDR_CALLER bool_t freeArgs(SVCXPRT*, xdrproc_t xargs, void* argsp)
{
    if (xargs == nullptr)
        return FALSE;
    XDR xdrs {};
    xdrs.x_op = XDR_FREE;
    return (*xargs)(&xdrs, argsp);
}

void connectionDestroy(SVCXPRT* xprt);

bool_t datagramRecv(SVCXPRT* xprt, struct rpc_msg* msg)
{
    DatagramRecord* su = datagramOf(xprt);
    ssize_t n;
    for (;;) {
        // recvfrom overwrites this length with the size of the address it stored, so it is set
        // again before each attempt.
        su->remoteLength = sizeof su->remote;
        n = ::recvfrom(xprt->xp_fd, su->buffer.data(), su->bufferSize, MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&su->remote), &su->remoteLength);
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (n < 16)
        return FALSE; // nothing, an error, or too short for a call header
    xprt->xp_addrlen = static_cast<int>(su->remoteLength);
    std::memcpy(&xprt->xp_raddr, &su->remote, sizeof su->remote);
    xprt->xp_rtaddr.len = su->remoteLength;
    // Decode only what arrived, not the rest of the buffer.
    xdrmem_create(&su->stream, su->buffer.data(), static_cast<u_int>(n), XDR_DECODE);
    if (!DecodeCallHeader(&su->stream, msg, msg->rm_call.cb_cred.oa_base, msg->rm_call.cb_verf.oa_base))
        return FALSE;
    su->xid = msg->rm_xid;
    return TRUE;
}

// A datagram carries one call and leaves nothing buffered behind it, so there is never more to
// report.
enum xprt_stat datagramStat(SVCXPRT*) { return XPRT_IDLE; }

TB_XDR_CALLER bool_t datagramGetArgs(SVCXPRT* xprt, xdrproc_t xargs, void* argsp)
{
    if (xargs == nullptr)
        return FALSE;
    return (*xargs)(&datagramOf(xprt)->stream, argsp);
}

// Encodes over the buffer that held the call, so the arguments must be decoded before replying. A
// reply larger than bufferSize fails to encode and nothing is sent. It goes to the address stored
// by the last datagramRecv.
bool_t datagramReply(SVCXPRT* xprt, struct rpc_msg* msg)
{
    DatagramRecord* su = datagramOf(xprt);
    XDR* xdrs = &su->stream;
    xdrmem_create(xdrs, su->buffer.data(), su->bufferSize, XDR_ENCODE);
    msg->rm_xid = su->xid;
    if (!xdr_replymsg(xdrs, msg))
        return FALSE;
    const u_int length = XDR_GETPOS(xdrs);
    const ssize_t sent = ::sendto(xprt->xp_fd, su->buffer.data(), length, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&su->remote), su->remoteLength);
    return sent == static_cast<ssize_t>(length);
}

void datagramDestroy(SVCXPRT* xprt);

// The initialisers are positional and must follow the member order of xp_ops. The addresses of the
// two tables also serve as type tags in IsConnection and IsDatagram.
const struct __rpc_svcxprt::xp_ops kConnectionOps = {connectionRecv, connectionStat, connectionGetArgs,
                                      connectionReply, freeArgs, connectionDestroy};
const struct __rpc_svcxprt::xp_ops kDatagramOps = {datagramRecv, datagramStat, datagramGetArgs,
                                    datagramReply, freeArgs, datagramDestroy};

SVCXPRT* newTransport(int socket, uint16_t port)
{
    SVCXPRT* xprt = new (std::nothrow) SVCXPRT;
    if (xprt == nullptr)
        return nullptr;
    // Zeroing leaves xp_ops null, which is what marks a listener until a creator installs a table.
    // The library's null authenticator becomes the starting verifier.
    std::memset(xprt, 0, sizeof *xprt);
    xprt->xp_fd = socket;
    xprt->xp_port = port;
    xprt->xp_verf = _null_auth;
    return xprt;
}

// Closes the socket, then releases the record stream's buffers before the record that contains the
// stream. It needs a stream that was created successfully, which CreateConnectionTransport ensures
// before it installs the table.
void connectionDestroy(SVCXPRT* xprt)
{
    ConnectionRecord* cd = connectionOf(xprt);
    if (xprt->xp_fd >= 0)
        ::close(xprt->xp_fd);
    if (cd != nullptr) {
        XDR_DESTROY(&cd->out);
        delete cd;
    }
    delete xprt;
}

void datagramDestroy(SVCXPRT* xprt)
{
    if (xprt->xp_fd >= 0)
        ::close(xprt->xp_fd);
    // The memory stream owns no storage of its own, so deleting the record is enough.
    delete datagramOf(xprt);
    delete xprt;
}

} // namespace

void SetConnectionTimeoutMsForTesting(int milliseconds) { g_connectionTimeoutMs = milliseconds; }
int ConnectionTimeoutMs() { return g_connectionTimeoutMs.load(); }

// Returns AUTH_OK or the reason to reject the call. A null credential is answered with an empty
// verifier without going through the library; flavors not listed here are left to the library's
// own authenticators.
enum auth_stat AuthenticateCall(struct svc_req* request, struct rpc_msg* msg)
{
    SVCXPRT* transport = request->rq_xprt;
    switch (msg->rm_call.cb_cred.oa_flavor) {
    case AUTH_NULL:
        transport->xp_verf.oa_flavor = _null_auth.oa_flavor;
        transport->xp_verf.oa_length = 0;
        return AUTH_OK;
    case RPCSEC_GSS:
        // Nothing here serves GSS clients, and the library's GSS server code
        // leaks memory on every such call: a peer could exhaust the process.
        return AUTH_REJECTEDCRED;
    default:
        return _authenticate(request, msg);
    }
}

// The library decodes credential and verifier bodies into these areas, each of which needs room
// for MAX_AUTH_BYTES. Both receive operations pass the pointers already in msg, so the caller sets
// them before receiving.
bool DecodeCallHeader(XDR* xdrs, struct rpc_msg* msg, char* credentialArea, char* verifierArea)
{
    msg->rm_call.cb_cred.oa_base = credentialArea;
    msg->rm_call.cb_verf.oa_base = verifierArea;
    return xdr_callmsg(xdrs, msg);
}

SVCXPRT* CreateRendezvousTransport(int socket, uint16_t portHostOrder)
{
    return newTransport(socket, portHostOrder);
}

// On success the transport owns the socket and closes it when destroyed. On failure null is
// returned and the socket stays open, still the caller's to close. CreateDatagramTransport follows
// the same rule.
SVCXPRT* CreateConnectionTransport(int socket, u_int sendBufferSize, u_int recvBufferSize,
                                   const sockaddr_in& remote)
{
    SVCXPRT* xprt = newTransport(socket, 0);
    ConnectionRecord* cd = new (std::nothrow) ConnectionRecord;
    if (xprt == nullptr || cd == nullptr) {
        delete xprt;
        delete cd;
        return nullptr;
    }
    xdrrec_create(&cd->out, sendBufferSize, recvBufferSize, xprt, connectionRead, connectionWrite);
    // xdrrec_create returns nothing, so a missing private part is the sign that it ran out of
    // memory. There is then no stream to destroy.
    if (cd->out.x_private == nullptr) {
        delete cd;
        delete xprt;
        return nullptr;
    }
    cd->remote = remote;
    xprt->xp_ops = &kConnectionOps;
    xprt->xp_p1 = cd;
    xprt->xp_p3 = &cd->ext;
    xprt->xp_verf.oa_base = cd->verifier;
    std::memcpy(&xprt->xp_raddr, &cd->remote, sizeof cd->remote);
    xprt->xp_addrlen = sizeof cd->remote;
    // The address buffer, like the verifier and the extension area, lies inside the record and
    // lives exactly as long as the transport, so none of them is freed separately.
    xprt->xp_rtaddr.buf = &cd->remote;
    xprt->xp_rtaddr.len = sizeof cd->remote;
    xprt->xp_rtaddr.maxlen = sizeof cd->remote;
    // For a connection this is the peer's port, not the local one.
    xprt->xp_port = ntohs(remote.sin_port);
    return xprt;
}

SVCXPRT* CreateDatagramTransport(int socket, uint16_t portHostOrder, u_int bufferSize)
{
    SVCXPRT* xprt = newTransport(socket, portHostOrder);
    DatagramRecord* su = new (std::nothrow) DatagramRecord;
    if (xprt == nullptr || su == nullptr) {
        delete xprt;
        delete su;
        return nullptr;
    }
    // Rounds up to the four-byte XDR unit: 65533 becomes 65536, while 32768 stays as it is.
    su->bufferSize = (bufferSize + 3u) & ~3u;
    try {
        su->buffer.resize(su->bufferSize);
    } catch (const std::bad_alloc&) {
        // The vector reports failure by throwing, unlike the allocations above; it is turned into
        // the same null result here.
        delete su;
        delete xprt;
        return nullptr;
    }
    xdrmem_create(&su->stream, su->buffer.data(), su->bufferSize, XDR_DECODE);
    xprt->xp_ops = &kDatagramOps;
    xprt->xp_p1 = su;
    xprt->xp_p3 = &su->ext;
    xprt->xp_verf.oa_base = su->verifier;
    xprt->xp_rtaddr.buf = &su->remote;
    xprt->xp_rtaddr.maxlen = sizeof su->remote;
    return xprt;
}

void DestroyTransport(SVCXPRT* transport)
{
    if (transport == nullptr)
        return;
    // Transports with a table are released by their own destroy operation, which also frees the
    // private record. A listener has no record, so closing its socket and deleting it is all that
    // is left to do.
    if (transport->xp_ops != nullptr) {
        SVC_DESTROY(transport);
        return;
    }
    if (transport->xp_fd >= 0)
        ::close(transport->xp_fd);
    delete transport;
}

bool IsRendezvous(const SVCXPRT* transport) { return transport != nullptr && transport->xp_ops == nullptr; }
bool IsConnection(const SVCXPRT* transport) { return transport != nullptr && transport->xp_ops == &kConnectionOps; }
bool IsDatagram(const SVCXPRT* transport) { return transport != nullptr && transport->xp_ops == &kDatagramOps; }

// Leaves null, listener and datagram transports untouched. A marked connection then refuses
// further receives and replies and reports XPRT_DIED.
void MarkConnectionDied(SVCXPRT* transport)
{
    if (IsConnection(transport))
        died(connectionOf(transport));
}

bool ConnectionStalled(const SVCXPRT* transport, std::chrono::steady_clock::time_point now)
{
    if (!IsConnection(transport))
        return false;
    const ConnectionRecord* cd = static_cast<const ConnectionRecord*>(transport->xp_p1);
    // Both conditions are needed. With a timeout of 1000 ms and the last bytes read at 5.0 s, a
    // connection holding part of a record is stalled from 6.0 s on; one with nothing pending is
    // not.
    return cd->stalling && now - cd->stallSince >= std::chrono::milliseconds(ConnectionTimeoutMs());
}

} // namespace VRX_RPC
} // namespace HwLink
