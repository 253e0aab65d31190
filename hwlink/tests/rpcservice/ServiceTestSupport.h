// Loopback helpers for the service tests: a test program with a small
// dispatcher, a running-service fixture, raw sockets for hand-made bytes and
// the port mapper's own tools as independent checkers.
#pragma once

#include "rpc/VRXRPCService.h"
#include "rpc/VRXRPCServiceTransports.h"

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ServiceTest {

constexpr uint32_t kVersion = 3;

// Procedures of the test program.
enum : uint32_t {
    PROC_NULL = 0,
    PROC_ECHO = 1,    // u_int -> the same u_int
    PROC_CALLER = 2,  // void -> caller's port (host order) and address (network order)
    PROC_DROP = 3,    // void -> no reply, the connection is dropped
    PROC_AUTH = 4,    // void -> the credential flavour and, for AUTH_SYS, the uid
    PROC_BYTES = 5    // opaque bytes -> the same bytes
};

// Argument and result of PROC_BYTES.
struct Bytes {
    char* data = nullptr;
    u_int length = 0;
    static bool_t code(XDR* xdrs, Bytes* self);
};

// A program number of the user range no other test process uses.
uint32_t TestProgram(unsigned index);

// The test program's dispatcher.
void TestDispatch(struct svc_req* request, SVCXPRT* transport);

// What the dispatcher saw of the most recent call.
struct Seen {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> callerAddress{0};
    std::atomic<uint32_t> callerPort{0};
};
Seen& seen();

// A configured and running service of a test program; stopped and shut down
// when it goes.
class RunningService {
public:
    explicit RunningService(uint32_t program, bool portmapRequired = true);
    ~RunningService();
    HwLink::VRX_RPC::Service& service() { return *_service; }
    uint16_t tcpPort() const; // host order
    uint16_t udpPort() const;
    uint32_t program() const { return _program; }

private:
    uint32_t _program;
    std::unique_ptr<HwLink::VRX_RPC::Service> _service;
};

// Runs a shell command; returns its exit status and output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// True when a port mapper answers on 127.0.0.1.
bool PortmapperAnswers();
// The port the port mapper gives for program/version/protocol; 0 when none.
uint16_t PortmapperPort(uint32_t program, uint32_t version, int protocol);

// A connected loopback TCP socket; -1 on failure.
int ConnectLoopback(uint16_t port);
bool SendAll(int socket, const std::vector<char>& bytes);
// Reads until the peer closes or timeoutMs pass; true when it closed.
bool PeerClosesWithin(int socket, int timeoutMs, std::vector<char>* received = nullptr);

// Bytes of a call record: header, then body words, with one record mark.
std::vector<char> CallRecord(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                             const std::vector<uint32_t>& body = {});
// The record mark for length bytes (last fragment).
std::vector<char> Mark(uint32_t length, bool last = true);
std::vector<char> Words(const std::vector<uint32_t>& words);

// A libtirpc client over TCP/UDP to 127.0.0.1:port; null on failure.
CLIENT* TcpClient(uint16_t port, uint32_t program, uint32_t version);
CLIENT* UdpClient(uint16_t port, uint32_t program, uint32_t version);
// A bounded call of PROC_ECHO; true when the value came back.
bool EchoOver(CLIENT* client, uint32_t value);

} // namespace ServiceTest
