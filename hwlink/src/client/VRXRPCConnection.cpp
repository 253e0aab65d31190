#include "client/VRXRPCConnection.h"
#include "rpc/VRXXdr.h"

#include <ace/Log_Msg.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace HwLink {
namespace VRX_RPC {

namespace {

int64_t nowUsec()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t toUsec(const struct timeval& tv)
{
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

uint32_t readBigEndian32(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// The error number of a socket that polled with a condition but nothing to
// read: its pending error, else what the condition says.
int SocketErrorOr(int socket, short revents)
{
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0)
        return pending;
    if (revents & POLLNVAL)
        return EBADF;
    if (revents & (POLLHUP | POLLERR))
        return ECONNRESET;
    return EPROTO; // urgent data, which no reply carries
}

// Only an accepted reply has a verifier: in a denied one the same bytes hold
// the rejection details.
void freeVerifier(struct rpc_msg& reply)
{
    // A half-decoded header may hold any word in its enum fields: read them
    // as plain integers.
    int32_t direction;
    int32_t status;
    static_assert(sizeof direction == sizeof reply.rm_direction && sizeof status == sizeof reply.rm_reply.rp_stat,
                  "enum fields of the reply header are 32-bit words");
    std::memcpy(&direction, &reply.rm_direction, sizeof direction);
    std::memcpy(&status, &reply.rm_reply.rp_stat, sizeof status);
    if (direction != REPLY || status != MSG_ACCEPTED)
        return;
    struct opaque_auth& verf = reply.acpted_rply.ar_verf;
    if (verf.oa_base != nullptr) {
        xdr_free(AsXdrProc(xdr_opaque_auth), reinterpret_cast<char*>(&verf));
        verf = _null_auth;
    }
}

// Socket read routine of the reply reader. Each wait is the connection's
// wait: a reply may take as long as it needs while its pieces keep coming.
int socketRead(void* ctx, char* buf, int len, rpc_err& err)
{
    Connection* ct = static_cast<Connection*>(ctx);
    if (len == 0)
        return 0;
    const int64_t waitUs = toUsec(ct->wait);
    const int64_t until = nowUsec() + waitUs;
    for (;;) {
        const int64_t leftUs = until - nowUsec();
        if (leftUs <= 0) {
            err.re_status = RPC_TIMEDOUT;
            return -1;
        }
        struct pollfd pfd;
        pfd.fd = ct->socket;
        pfd.events = POLLIN | POLLPRI;
        pfd.revents = 0;
        int ms = int(std::min<int64_t>((leftUs + 999) / 1000, INT_MAX));
        int ready = ::poll(&pfd, 1, ms);
        if (ready < 0) {
            int e = errno;
            if (e == EINTR)
                continue;
            errno = e;
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: %s: %m\n"), ACE_TEXT("select()")));
            err.re_status = RPC_CANTRECV;
            err.re_errno = e;
            return -1;
        }
        if (ready == 0) {
            err.re_status = RPC_TIMEDOUT;
            return -1;
        }
        if ((pfd.revents & POLLIN) == 0) {
            // Nothing to read but a condition on the socket: a receive
            // failure, with the socket's own error where it has one.
            if (pfd.revents & (POLLPRI | POLLERR | POLLHUP | POLLNVAL))
                ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: select() reported error.\n")));
            else
                ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: select() returned unexpected descriptor.\n")));
            err.re_status = RPC_CANTRECV;
            err.re_errno = SocketErrorOr(ct->socket, pfd.revents);
            return -1;
        }
        break;
    }
    for (;;) {
        ssize_t got = ::recv(ct->socket, buf, size_t(len), 0);
        if (got > 0)
            return int(got);
        if (got == 0) {
            err.re_errno = ECONNRESET;
            err.re_status = RPC_CANTRECV;
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: recv() failed: returned 0.\n")));
            return -1;
        }
        int e = errno;
        if (e == EINTR)
            continue;
        err.re_errno = e;
        err.re_status = RPC_CANTRECV;
        errno = e;
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: %s: %m\n"), ACE_TEXT("recv()")));
        return -1;
    }
}

// Write routine of the call record stream: all bytes or failure. Each send
// is bounded by the socket's send time-out, so a peer that reads slowly but
// steadily takes a large argument however long the whole takes.
int socketWrite(void* ctx, void* data, int len)
{
    Connection* ct = static_cast<Connection*>(ctx);
    const char* p = static_cast<const char*>(data);
    int left = len;
    while (left > 0) {
        // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the process.
        ssize_t sent = ::send(ct->socket, p, size_t(left), MSG_NOSIGNAL);
        if (sent >= 0) {
            p += sent;
            left -= int(sent);
            continue;
        }
        int e = errno;
        if (e == EINTR)
            continue;
        // The send time-out shows as "would block": nothing moved for a whole wait.
        if (e == EAGAIN || e == EWOULDBLOCK)
            e = ETIMEDOUT;
        ct->error.re_errno = e;
        ct->error.re_status = RPC_CANTSEND;
        errno = e;
        ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client write: %s: %m\n"), ACE_TEXT("send()")));
        return -1;
    }
    return len;
}

// The call stream is write-only: replies are read by the ReplyReader.
int noRead(void*, void*, int)
{
    return -1;
}

TB_XDR_CALLER enum clnt_stat tcpCall(CLIENT* h, rpcproc_t proc, xdrproc_t xargs, void* argsp, xdrproc_t xresults,
                       void* resultsp, struct timeval /*ignored: the connection's wait governs*/)
{
    Connection* ct = static_cast<Connection*>(h->cl_private);
    XDR* xdrs = &ct->out;
    const int64_t waitUs = toUsec(ct->wait);
    const bool shipNow = !(xresults == nullptr && waitUs == 0);
    if (xargs == nullptr)
        xargs = AsXdrProc(xdr_void);
    // Arguments that cannot be encoded are found before anything is
    // buffered: the record stream would ship a half-encoded call as a whole
    // record, which the server answers and the next call then stumbles on.
    // Every argument record but the void one encodes to some bytes.
    if (xargs != AsXdrProc(xdr_void) && xdr_sizeof(xargs, argsp) == 0)
        return ct->error.re_status = RPC_CANTENCODEARGS;
    int refreshes = 2;

    for (;;) {
        xdrs->x_op = XDR_ENCODE;
        ct->error.re_status = RPC_SUCCESS;
        // The id advances by decrementing the header's first word as a
        // little-endian value; the wire carries those bytes unchanged.
        unsigned char* h4 = reinterpret_cast<unsigned char*>(ct->callHeader);
        uint32_t le = uint32_t(h4[0]) | (uint32_t(h4[1]) << 8) | (uint32_t(h4[2]) << 16) | (uint32_t(h4[3]) << 24);
        --le;
        h4[0] = uint8_t(le);
        h4[1] = uint8_t(le >> 8);
        h4[2] = uint8_t(le >> 16);
        h4[3] = uint8_t(le >> 24);
        const uint32_t xid = readBigEndian32(ct->callHeader);

        uint32_t procNumber = proc;
        if (!XDR_PUTBYTES(xdrs, ct->callHeader, ct->callHeaderLength) || !xdr_u_int32_t(xdrs, &procNumber) ||
            !AUTH_MARSHALL(h->cl_auth, xdrs) || !(*xargs)(xdrs, argsp)) {
            if (ct->error.re_status == RPC_SUCCESS)
                ct->error.re_status = RPC_CANTENCODEARGS;
            // Flush what was buffered, so the next call starts a clean record.
            (void)xdrrec_endofrecord(xdrs, TRUE);
            return ct->error.re_status;
        }
        if (!xdrrec_endofrecord(xdrs, shipNow))
            return ct->error.re_status = RPC_CANTSEND;
        if (!shipNow)
            return RPC_SUCCESS;
        if (waitUs <= 0)
            return ct->error.re_status = RPC_TIMEDOUT;

        enum clnt_stat st = ReadReply(ct->in, xid, h->cl_auth,
                                      xresults ? xresults : AsXdrProc(xdr_void), resultsp,
                                      ct->error);
        if (st == RPC_SUCCESS)
            return st;
        // Only the reply header's verdict may be retried with fresh credentials,
        // and the null authentication never refreshes.
        const bool serverVerdict = st != RPC_CANTRECV && st != RPC_TIMEDOUT && st != RPC_CANTDECODERES;
        if (serverVerdict && refreshes-- > 0 && AUTH_REFRESH(h->cl_auth, nullptr))
            continue;
        return st;
    }
}

void tcpAbort(CLIENT*)
{
}

void tcpGeterr(CLIENT* h, struct rpc_err* errp)
{
    *errp = static_cast<Connection*>(h->cl_private)->error;
}

TB_XDR_CALLER bool_t tcpFreeres(CLIENT*, xdrproc_t xres, void* res)
{
    XDR x;
    std::memset(&x, 0, sizeof x);
    x.x_op = XDR_FREE;
    return (*xres)(&x, res);
}

void tcpDestroy(CLIENT* h)
{
    Connection* ct = static_cast<Connection*>(h->cl_private);
    if (ct->closeOnDestroy && ct->socket >= 0)
        ::close(ct->socket);
    XDR_DESTROY(&ct->out);
    if (h->cl_auth != nullptr)
        AUTH_DESTROY(h->cl_auth);
    delete ct;
    delete h;
}

bool_t tcpControl(CLIENT* h, u_int request, void* info)
{
    Connection* ct = static_cast<Connection*>(h->cl_private);
    if (info == nullptr)
        return FALSE;
    switch (request) {
    case CLSET_TIMEOUT:
        ct->wait = *static_cast<struct timeval*>(info);
        ct->waitSet = 1;
        return TRUE;
    case CLGET_TIMEOUT:
        *static_cast<struct timeval*>(info) = ct->wait;
        return TRUE;
    case CLGET_SERVER_ADDR:
        std::memcpy(info, &ct->serverAddress, sizeof ct->serverAddress);
        return TRUE;
    default:
        return FALSE;
    }
}

struct __rpc_client::clnt_ops tcpOps = {tcpCall, tcpAbort, tcpGeterr, tcpFreeres, tcpDestroy, tcpControl};

} // namespace

ReplyReader::~ReplyReader()
{
    std::free(_buf);
}

bool ReplyReader::init(size_t bufferSize, ReadFn fn, void* ctx)
{
    // Room for a record mark at least.
    bufferSize = std::max<size_t>(bufferSize, 16);
    char* buf = static_cast<char*>(std::malloc(bufferSize));
    if (buf == nullptr)
        return false;
    std::free(_buf);
    _buf = buf;
    _size = bufferSize;
    _pos = _end = 0;
    _read = fn;
    _ctx = ctx;
    _inRecord = _lastFragment = false;
    _fragmentLeft = 0;
    return true;
}

bool ReplyReader::fill(rpc_err& err)
{
    if (_pos == _end) {
        _pos = _end = 0;
    } else if (_end == _size) {
        std::memmove(_buf, _buf + _pos, _end - _pos);
        _end -= _pos;
        _pos = 0;
    }
    int want = int(std::min<size_t>(_size - _end, INT_MAX));
    int got = _read(_ctx, _buf + _end, want, err);
    if (got <= 0) {
        if (err.re_status == RPC_SUCCESS)
            err.re_status = RPC_CANTRECV;
        return false;
    }
    _end += size_t(std::min(got, want));
    return true;
}

bool ReplyReader::readMark(rpc_err& err)
{
    while (available() < 4)
        if (!fill(err))
            return false;
    uint32_t mark = readBigEndian32(_buf + _pos);
    _pos += 4;
    _lastFragment = (mark & 0x80000000u) != 0;
    _fragmentLeft = mark & 0x7fffffffu;
    return true;
}

bool ReplyReader::nextRecord(std::vector<char>& record, rpc_err& err)
{
    while (_inRecord) {
        if (_fragmentLeft > 0) {
            if (available() == 0 && !fill(err))
                return false;
            size_t n = std::min<size_t>(available(), _fragmentLeft);
            _pos += n;
            _fragmentLeft -= uint32_t(n);
            continue;
        }
        if (_lastFragment) {
            _inRecord = false;
            break;
        }
        if (!readMark(err))
            return false;
    }

    record.clear();
    for (;;) {
        if (!readMark(err))
            return false;
        _inRecord = true;
        if (_fragmentLeft > kMaxReplyRecord - record.size()) {
            // The rest of this record is skipped before the next one is read.
            err.re_status = RPC_CANTRECV;
            err.re_errno = EMSGSIZE;
            ACE_DEBUG((LM_NOTICE, ACE_TEXT("%IRPC TCP Client read: reply record longer than %u bytes.\n"),
                       unsigned(kMaxReplyRecord)));
            return false;
        }
        while (_fragmentLeft > 0) {
            if (available() == 0 && !fill(err))
                return false;
            size_t n = std::min<size_t>(available(), _fragmentLeft);
            record.insert(record.end(), _buf + _pos, _buf + _pos + n);
            _pos += n;
            _fragmentLeft -= uint32_t(n);
        }
        if (_lastFragment) {
            _inRecord = false;
            return true;
        }
    }
}

TB_XDR_CALLER enum clnt_stat ReadReply(ReplyReader& reader, uint32_t xid, AUTH* auth, xdrproc_t xres, void* res, rpc_err& err,
                         unsigned* skipped)
{
    std::vector<char> record;
    struct rpc_msg reply;
    XDR x;
    for (unsigned passed = 0;; ++passed) {
        if (passed >= kMaxForeignReplies) {
            // Each record came within the wait, yet none was this call's.
            err.re_status = RPC_TIMEDOUT;
            return err.re_status;
        }
        std::memset(&reply, 0, sizeof reply);
        reply.acpted_rply.ar_verf = _null_auth;
        reply.acpted_rply.ar_results.where = nullptr;
        reply.acpted_rply.ar_results.proc = AsXdrProc(xdr_void);
        if (!reader.nextRecord(record, err))
            return err.re_status;
        xdrmem_create(&x, record.data(), u_int(record.size()), XDR_DECODE);
        const bool decoded = xdr_replymsg(&x, &reply);
        if (decoded && reply.rm_xid == xid)
            break;
        // Verifier bodies of skipped records would otherwise leak.
        freeVerifier(reply);
        if (!decoded) {
            if (err.re_status == RPC_SUCCESS)
                continue;
            return err.re_status;
        }
        if (skipped != nullptr)
            ++*skipped;
        ACE_DEBUG((LM_NOTICE,
                   ACE_TEXT("%IRPC TCP Client call: call XID does not match. expected XID: %x got XID: %x at: @\n"),
                   unsigned(xid), unsigned(reply.rm_xid)));
    }

    _seterr_reply(&reply, &err);
    if (err.re_status == RPC_SUCCESS) {
        if (!AUTH_VALIDATE(auth, &reply.acpted_rply.ar_verf)) {
            err.re_status = RPC_AUTHERROR;
            err.re_why = AUTH_INVALIDRESP;
        } else if (!(*xres)(&x, res)) {
            if (err.re_status == RPC_SUCCESS)
                err.re_status = RPC_CANTDECODERES;
        }
    }
    freeVerifier(reply);
    return err.re_status;
}

CLIENT* CreateTcpHandle(int socket, const sockaddr_in& server, const struct timeval& wait, uint32_t xid,
                        uint32_t program, uint32_t version, int32_t sendBufferSize, int32_t recvBufferSize,
                        const char** what)
{
    CLIENT* h = new (std::nothrow) CLIENT;
    Connection* ct = new (std::nothrow) Connection;
    if (h == nullptr || ct == nullptr) {
        delete h;
        delete ct;
        *what = "Error creating client: out of memory";
        return nullptr;
    }
    std::memset(h, 0, sizeof *h);
    ct->socket = socket;
    ct->closeOnDestroy = 1;
    ct->wait = wait;
    ct->waitSet = 1;
    ct->serverAddress = server;

    struct rpc_msg call;
    std::memset(&call, 0, sizeof call);
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = program;
    call.rm_call.cb_vers = version;
    XDR mem;
    xdrmem_create(&mem, ct->callHeader, sizeof ct->callHeader, XDR_ENCODE);
    if (!xdr_callhdr(&mem, &call)) {
        XDR_DESTROY(&mem);
        delete ct;
        delete h;
        *what = "Error creating call msg";
        return nullptr;
    }
    ct->callHeaderLength = XDR_GETPOS(&mem);
    XDR_DESTROY(&mem);

    // Sizes of 0 or less take the record stream's default.
    std::memset(&ct->out, 0, sizeof ct->out);
    xdrrec_create(&ct->out, sendBufferSize > 0 ? u_int(sendBufferSize) : 0u, 0u, ct, noRead, socketWrite);
    const size_t inSize = recvBufferSize > 0 ? size_t(recvBufferSize) : 4000u;
    if (ct->out.x_private == nullptr || ct->out.x_ops == nullptr || !ct->in.init(inSize, socketRead, ct)) {
        if (ct->out.x_ops != nullptr && ct->out.x_private != nullptr)
            XDR_DESTROY(&ct->out);
        delete ct;
        delete h;
        *what = "Error creating recstream";
        return nullptr;
    }

    h->cl_auth = authnone_create();
    h->cl_ops = &tcpOps;
    h->cl_private = ct;
    return h;
}

} // namespace VRX_RPC
} // namespace HwLink
