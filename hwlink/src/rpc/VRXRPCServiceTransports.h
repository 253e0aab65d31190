// The service's transports on the RPC library's SVCXPRT: rendezvous
// (listening TCP socket, no operations), connection (accepted TCP socket,
// record-marked calls and replies) and datagram (UDP socket, one buffer for
// request and reply). Internal to the service sources, the tests and the
// fuzz target; it needs the RPC library.
#pragma once

#include "rpc/VRXRPCServiceCallAssembler.h"

#include <rpc/rpc.h>
#include <rpc/svc_mt.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace HwLink {
namespace VRX_RPC {

// Room for a credential or verifier body (the protocol's largest).
constexpr u_int kAuthAreaBytes = MAX_AUTH_BYTES;
// A connection whose peer leaves a record unfinished this long is closed;
// writes to a peer that does not read are bounded the same way.
constexpr int kConnectionTimeoutSec = 20;

// Tests shorten the stall limit; everything else uses kConnectionTimeoutSec.
void SetConnectionTimeoutMsForTesting(int milliseconds);
int ConnectionTimeoutMs();

struct ConnectionRecord {
    enum xprt_stat status = XPRT_IDLE;
    uint32_t xid = 0;            // of the call being served
    XDR out {};                  // record stream for replies
    XDR in {};                   // memory stream over the current call
    std::vector<char> call;      // the current call record, marks removed
    CallAssembler assembler;
    bool stalling = false;       // an unfinished record is buffered
    std::chrono::steady_clock::time_point stallSince {};
    char verifier[kAuthAreaBytes] {};
    SVCXPRT_EXT ext {};          // the library's per-transport auth state
    sockaddr_in remote {};
};

struct DatagramRecord {
    u_int bufferSize = 0;
    uint32_t xid = 0;
    XDR stream {};               // over buffer, for request and reply
    std::vector<char> buffer;
    char verifier[kAuthAreaBytes] {};
    SVCXPRT_EXT ext {};
    sockaddr_in remote {};
    socklen_t remoteLength = 0;
};

// Transports over a socket they then own (closed by destroy). The
// rendezvous transport has no operations table.
SVCXPRT* CreateRendezvousTransport(int socket, uint16_t portHostOrder);
// Null when the record stream cannot be had; the socket is then not taken.
SVCXPRT* CreateConnectionTransport(int socket, u_int sendBufferSize, u_int recvBufferSize,
                                   const sockaddr_in& remote);
SVCXPRT* CreateDatagramTransport(int socket, uint16_t portHostOrder, u_int bufferSize);

// Destroys any of the three kinds.
void DestroyTransport(SVCXPRT* transport);

bool IsRendezvous(const SVCXPRT* transport);
bool IsConnection(const SVCXPRT* transport);
bool IsDatagram(const SVCXPRT* transport);

// Marks a connection died; ignored for other kinds.
void MarkConnectionDied(SVCXPRT* transport);
// True when a connection has held an unfinished record longer than the limit.
bool ConnectionStalled(const SVCXPRT* transport, std::chrono::steady_clock::time_point now);

// The credential check of a received call: AUTH_OK (the transport's
// verifier then set for the reply) or the reason to answer with.
enum auth_stat AuthenticateCall(struct svc_req* request, struct rpc_msg* msg);

// Decodes a call header from a memory buffer into msg, with the credential
// and verifier bodies going to the given areas. Shared by the transports and
// the fuzz target.
bool DecodeCallHeader(XDR* xdrs, struct rpc_msg* msg, char* credentialArea, char* verifierArea);

} // namespace VRX_RPC
} // namespace HwLink
