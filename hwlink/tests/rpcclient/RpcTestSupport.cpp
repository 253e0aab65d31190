/*
 * Runs the peers on threads of their own while the test thread makes the calls. TirpcServer hands
 * its listening socket to libtirpc, whose poll loop calls dispatch; ScriptedServer splits the byte
 * stream into records itself and leaves the answer to a handler, which can build it with PutWord,
 * Record and IntReply. Both get their socket from listenOnLoopback and poll in slices of 50 ms, so
 * that a stop flag is noticed before the thread is joined. LogCapture hooks into the ACE log of
 * the thread that creates it.
 */
#include "RpcTestSupport.h"

#include <rpc/pmap_clnt.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace RpcTest {

namespace {

// Returns a listening socket and stores its port in host byte order. On failure it returns -1 and
// leaves *port untouched, which is why callers start from 0.
int listenOnLoopback(uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    // Zeroing also leaves sin_port at 0, which asks the kernel for a free port; getsockname below
    // reads back the one it chose.
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = loopback();
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Waits up to ms for fd to become readable.
bool readable(int fd, int ms)
{
    struct pollfd pfd = {fd, POLLIN, 0};
    // Errors and hang-ups count as readable too, and the accept or recv that follows reports them.
    // A failed poll gives false, and the callers' loops simply try again.
    return ::poll(&pfd, 1, ms) > 0;
}

} // namespace

// ---------------------------------------------------------------------------

LogCapture::LogCapture()
{
    // ACE_LOG_MSG is the log object of the calling thread. A capture must therefore be destroyed
    // on the thread that made it, and nested captures in reverse order, so that each puts back the
    // callback it found.
    ACE_Log_Msg* log = ACE_LOG_MSG;
    _previous = log->msg_callback(this);
    _previousFlags = log->flags();
    log->set_flags(ACE_Log_Msg::MSG_CALLBACK);
}

LogCapture::~LogCapture()
{
    ACE_Log_Msg* log = ACE_LOG_MSG;
    log->msg_callback(_previous);
    // Clears the flag only if it was off before, so an outer callback keeps receiving lines.
    if ((_previousFlags & ACE_Log_Msg::MSG_CALLBACK) == 0)
        log->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
}

void LogCapture::log(ACE_Log_Record& record)
{
    std::lock_guard<std::mutex> guard(_lock);
    _lines.emplace_back(record.msg_data());
}

int LogCapture::find(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(_lock);
    for (size_t i = 0; i < _lines.size(); ++i)
        if (_lines[i].find(text) != std::string::npos)
            return int(i);
    return -1;
}

bool LogCapture::contains(const std::string& text) const
{
    return find(text) >= 0;
}

std::string LogCapture::all() const
{
    std::lock_guard<std::mutex> guard(_lock);
    std::string text;
    // Lines are joined without a separator; line breaks appear only where the logged text has
    // them.
    for (const auto& line : _lines)
        text += line;
    return text;
}

bool_t PatternReply::code(XDR* xdrs, void* p)
{
    auto* self = static_cast<PatternReply*>(p);
    // Writes the length, the bytes and the XDR padding. The limit of 1 MiB is the same one
    // dispatch applies to the requested count, so an accepted request can also be encoded.
    return xdr_bytes(xdrs, &self->data, &self->length, 1u << 20);
}

// Returns 0 when no socket could be bound, so callers have to check for that before they use the
// port.
uint16_t UnusedLoopbackPort()
{
    uint16_t port = 0;
    int fd = listenOnLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// ---------------------------------------------------------------------------

bool PortmapperAnswers()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(111);
    addr.sin_addr.s_addr = loopback();
    // Loopback refuses or accepts at once; no time-out needed.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string PortmapperMissingText()
{
    // Probes again to tell the two failures apart: a port mapper that answers must have refused
    // the registration, otherwise there is none to talk to.
    if (PortmapperAnswers())
        return "the port mapper on 127.0.0.1:111 refused to register the test program";
    const char* flag = std::getenv("TRACEBENCH_PORTMAPPER");
    return std::string("no port mapper answers on 127.0.0.1:111 (TRACEBENCH_PORTMAPPER is ") +
           (flag ? flag : "unset") +
           "); start one as root with 'mkdir -p /run/rpcbind && rpcbind -f &' or run scripts/test.sh";
}

// ---------------------------------------------------------------------------

u_long TirpcServer::TestProgram()
{
    // Steps of four keep neighbouring process ids apart: pid 1000 gives 0x3A5F0001 + 4000 =
    // 0x3A5F0FA1. The largest result is 0x3A62FFFD, still below the end of the user range at
    // 0x3FFFFFFF. Process ids that differ by a multiple of 65536 share a number.
    return 0x3A5F0001ul + u_long(::getpid() % 0x10000) * 4;
}

bool TirpcServer::start()
{
    _program = TestProgram();
    int fd = listenOnLoopback(&_port);
    if (fd < 0)
        return false;
    // From here the transport owns the socket; only when its creation fails is the socket closed
    // by hand. The zeros select the default buffer sizes.
    _transport = svctcp_create(fd, 0, 0);
    if (_transport == nullptr) {
        ::close(fd);
        return false;
    }
    // A registration left by a killed run of this pid would block ours.
    pmap_unset(_program, kVersion);
    // Protocol 0 makes svc_register enter dispatch in the local table without contacting the port
    // mapper. If it fails, the transport stays in _transport for stop() to destroy.
    if (!svc_register(_transport, _program, kVersion, &TirpcServer::dispatch, 0))
        return false;
    // A missing port mapper does not fail the start: clients that are given the port still work,
    // and _mapped tells the tests which case they have.
    _mapped = PortmapperAnswers() && pmap_set(_program, kVersion, IPPROTO_TCP, _port);
    _stop = false;
    _thread = std::thread(&TirpcServer::loop, this);
    return true;
}

bool TirpcServer::remap()
{
    _mapped = pmap_set(_program, kVersion, IPPROTO_TCP, _port);
    return _mapped;
}

void TirpcServer::stop()
{
    // The thread has to end first, because loop() reads libtirpc's descriptor table, which the
    // calls below change.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    if (_program != 0) {
        svc_unregister(_program, kVersion);
        pmap_unset(_program, kVersion);
    }
    // Clearing the pointer keeps a second stop() from destroying the transport twice.
    if (_transport != nullptr) {
        svc_destroy(_transport);
        _transport = nullptr;
    }
}

void TirpcServer::loop()
{
    while (!_stop) {
        // The table may be reallocated when a connection is accepted: work on a copy.
        std::vector<struct pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
        // The 50 ms bound the time until _stop is seen. Requests are served inside
        // svc_getreq_poll, so dispatch runs on this same thread.
        int ready = ::poll(fds.data(), nfds_t(fds.size()), 50);
        if (ready > 0)
            svc_getreq_poll(fds.data(), ready);
    }
}

void TirpcServer::dispatch(struct svc_req* request, SVCXPRT* transport)
{
    switch (request->rq_proc) {
    case 0:
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
        return;
    case kAddOne: {
        int value = 0;
        if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_int), reinterpret_cast<char*>(&value))) {
            svcerr_decode(transport);
            return;
        }
        ++value;
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_int), reinterpret_cast<char*>(&value));
        return;
    }
    case kEcho: {
        // The pointer must start as null: the decoder then allocates the string itself. It is
        // released with svc_freeargs, and only after the reply has been encoded from it.
        char* text = nullptr;
        if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text))) {
            svcerr_decode(transport);
            return;
        }
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text));
        svc_freeargs(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text));
        return;
    }
    case kPattern: {
        u_int count = 0;
        // The count is checked before the buffer is allocated. Exactly 1 MiB is still served; one
        // byte more is answered as undecodable arguments.
        if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&count)) ||
            count > (1u << 20)) {
            svcerr_decode(transport);
            return;
        }
        std::vector<char> bytes(count);
        // Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on, with 255 at index 36 and 6
        // at index 37. The sequence repeats after 256 bytes.
        for (u_int i = 0; i < count; ++i)
            bytes[i] = char(i * 7 + 3);
        // The reply only points into the vector, which stays alive until svc_sendreply has encoded
        // it.
        PatternReply reply{bytes.data(), count};
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(&PatternReply::code), reinterpret_cast<char*>(&reply));
        return;
    }
    default:
        svcerr_noproc(transport);
        return;
    }
}

// ---------------------------------------------------------------------------

ScriptedServer::ScriptedServer(Handler handler) : _handler(std::move(handler))
{
    // If listening fails, no thread is started and ok() returns false, so tests check ok() before
    // they connect.
    _listen = listenOnLoopback(&_port);
    if (_listen >= 0)
        _thread = std::thread(&ScriptedServer::run, this);
}

ScriptedServer::~ScriptedServer()
{
    // The join waits for a handler that is still running. Whatever a handler captures by reference
    // must therefore be declared before the server, so that it is destroyed later.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    if (_listen >= 0)
        ::close(_listen);
}

std::vector<uint32_t> ScriptedServer::xids() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _xids;
}

void ScriptedServer::run()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // One connection is served at a time; further ones wait in the listen backlog until serve()
    // returns.
    while (!_stop && _connections < 4 && std::chrono::steady_clock::now() < end) {
        if (!readable(_listen, 50))
            continue;
        int fd = ::accept(_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++_connections;
        serve(fd);
        ::close(fd);
    }
}

// Reads call records until the peer closes or the server stops.
bool ScriptedServer::serve(int fd)
{
    // Bytes received but not yet consumed. A record may arrive in several chunks, and one chunk
    // may hold several records.
    std::string pending;
    char chunk[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!_stop && std::chrono::steady_clock::now() < end) {
        if (!readable(fd, 50))
            continue;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return true;
        pending.append(chunk, size_t(got));
        // Whole records only; the client sends each call as one record.
        for (;;) {
            // Body and offset start afresh on each pass. While a record is incomplete nothing is
            // removed from pending, so the next chunk makes the parse begin again at the record's
            // first mark.
            std::string body;
            size_t at = 0;
            bool complete = false;
            while (pending.size() >= at + 4) {
                const unsigned char* m = reinterpret_cast<const unsigned char*>(pending.data() + at);
                // The mark is big-endian: the top bit flags the last fragment, the other 31 bits
                // give its length. For example, 80 00 00 28 announces a last fragment of 40 bytes.
                uint32_t mark = (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
                uint32_t length = mark & 0x7fffffffu;
                if (pending.size() < at + 4 + length)
                    break;
                body.append(pending, at + 4, length);
                at += 4 + length;
                if (mark & 0x80000000u) {
                    complete = true;
                    break;
                }
            }
            if (!complete || body.size() < 4)
                break;
            pending.erase(0, at);
            const unsigned char* x = reinterpret_cast<const unsigned char*>(body.data());
            uint32_t xid = (uint32_t(x[0]) << 24) | (uint32_t(x[1]) << 16) | (uint32_t(x[2]) << 8) | x[3];
            int index;
            {
                // The lock covers only the bookkeeping. The handler runs outside it, so xids()
                // does not block while a handler sleeps or sends.
                std::lock_guard<std::mutex> guard(_lock);
                _xids.push_back(xid);
                // Counts from 0 and is not reset for a new connection, so a handler can number its
                // answers across reconnects.
                index = _calls++;
            }
            if (_handler)
                _handler(fd, xid, index);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

void PutWord(std::string& out, uint32_t word)
{
    // Each cast keeps the low eight bits, so 0x0A0B0C0D goes out as 0A 0B 0C 0D on a host of
    // either byte order.
    out.push_back(char(word >> 24));
    out.push_back(char(word >> 16));
    out.push_back(char(word >> 8));
    out.push_back(char(word));
}

std::string Record(const std::string& body)
{
    std::string out;
    // The body must stay below 2 GiB, as the top bit of the mark is taken. An IntReply has a
    // 24-byte header and a 4-byte value, so its mark is 0x8000001C.
    PutWord(out, 0x80000000u | uint32_t(body.size()));
    return out + body;
}

std::string SuccessHeader(uint32_t xid)
{
    std::string out;
    PutWord(out, xid);
    PutWord(out, 1); // REPLY
    PutWord(out, 0); // MSG_ACCEPTED
    PutWord(out, 0); // verifier AUTH_NONE
    PutWord(out, 0); // empty body
    PutWord(out, 0); // SUCCESS
    return out;
}

std::string IntReply(uint32_t xid, int32_t value)
{
    std::string body = SuccessHeader(xid);
    PutWord(body, uint32_t(value));
    return Record(body);
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE could end the whole test program.
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

} // namespace RpcTest
