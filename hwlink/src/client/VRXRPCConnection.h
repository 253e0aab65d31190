// The TCP transport behind a VRX_RPC client handle: the connection record,
// the record-marked reply reader and the handle's operations. Internal to the
// client sources, the tests and the fuzz target; it needs the RPC library.
#pragma once

#include <rpc/rpc.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HwLink {
namespace VRX_RPC {

// Any XDR routine as the library's routine pointer (the routines differ in
// their second parameter; the library calls them all through this type).
template <typename F>
inline xdrproc_t AsXdrProc(F routine)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// Largest reply record accepted. The record mark comes from the peer, so it
// is checked against this before any byte of the record is stored.
constexpr size_t kMaxReplyRecord = 8u * 1024u * 1024u;

// Reads whole reply records from a byte source that delivers what it has
// (a socket, or a buffer in the fuzz target). Keeps its position across
// calls, so a record left half-read by a time-out is skipped on the next call.
class ReplyReader {
public:
    // Fills buf with up to len bytes; returns the count, or -1 with the
    // failure written into err (status and detail).
    typedef int (*ReadFn)(void* ctx, char* buf, int len, rpc_err& err);

    ReplyReader() = default;
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;
    ~ReplyReader();

    // false when the buffer cannot be had.
    bool init(size_t bufferSize, ReadFn fn, void* ctx);
    // Skips what is left of an unfinished record, then reads the next whole
    // record. false with err set on a read failure or an oversized record.
    bool nextRecord(std::vector<char>& record, rpc_err& err);

private:
    bool fill(rpc_err& err);            // at least one more byte buffered
    bool readMark(rpc_err& err);        // next fragment header
    size_t available() const { return _end - _pos; }

    ReadFn _read = nullptr;
    void* _ctx = nullptr;
    char* _buf = nullptr;
    size_t _size = 0;
    size_t _pos = 0;
    size_t _end = 0;
    bool _inRecord = false;     // inside a record not yet wholly consumed
    bool _lastFragment = false; // the current fragment ends the record
    uint32_t _fragmentLeft = 0; // bytes of the current fragment still unread
};

// Records one call passes over (late replies of earlier calls, garbage)
// before it gives up as timed out: the wait bounds each piece of a reply,
// so without a count a peer trickling foreign replies would hold the call.
constexpr unsigned kMaxForeignReplies = 16;

// Outcome of reading the reply to one call.
struct ReplyOutcome {
    enum clnt_stat status;
    unsigned skipped; // records with another transaction id (late replies)
};

// Reads records until one carries transaction id xid, then turns its header
// into err and decodes the result with xres into res. Garbage records are
// skipped; a record with another id is logged and skipped; after
// kMaxForeignReplies such records the call is timed out.
enum clnt_stat ReadReply(ReplyReader& reader, uint32_t xid, AUTH* auth,
                         xdrproc_t xres, void* res, rpc_err& err, unsigned* skipped = nullptr);

// Connection record: the handle's private data.
struct Connection {
    int socket = -1;
    int closeOnDestroy = 0;
    struct timeval wait {};
    int waitSet = 0;
    struct sockaddr_in serverAddress {};
    rpc_err error {};
    char callHeader[24] {};   // XDR of xid, CALL, RPC version 2, program, version
    u_int callHeaderLength = 0;
    XDR out {};               // record stream for the calls
    ReplyReader in;
};

// Builds a handle over a connected socket; takes ownership of the socket on
// success. Null with *what set to the log text on failure.
CLIENT* CreateTcpHandle(int socket, const sockaddr_in& server, const struct timeval& wait,
                        uint32_t xid, uint32_t program, uint32_t version,
                        int32_t sendBufferSize, int32_t recvBufferSize, const char** what);

} // namespace VRX_RPC
} // namespace HwLink
