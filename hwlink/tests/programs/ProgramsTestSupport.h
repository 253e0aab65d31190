// Services and clients on loopback for the program-table tests.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "rpc/VRXRPCService.h"
#include "client/VRXRPCClient.h"

namespace ProgramsTest {

// True when a port mapper answers on 127.0.0.1.
bool PortmapperAvailable();

// A program number of the user range that no other test process uses.
uint32_t TestProgram(unsigned slot);

uint32_t Loopback(); // 127.0.0.1, network byte order

// A configured and running service; stopped and shut down on destruction.
class RunningService {
public:
    RunningService(uint32_t program, uint32_t version, HwLink::VRX_RPC::DispatchFunction dispatch);
    ~RunningService();
    bool ok() const { return _ok; }
    uint16_t tcpPort() const; // host byte order
    uint16_t udpPort() const;
    HwLink::VRX_RPC::Service& service() { return *_service; }

private:
    std::unique_ptr<HwLink::VRX_RPC::Service> _service;
    bool _ok = false;
};

// Our TCP client connected to port (host order); port 0 asks the port mapper.
std::unique_ptr<HwLink::VRX_RPC::TCPClient> Connect(uint32_t program, uint32_t version, uint16_t port);

// One call with a 10 s bound, for calls without a stub.
enum clnt_stat Call(CLIENT* client, uint32_t procedure, xdrproc_t argumentProc, void* argument,
                    xdrproc_t resultProc, void* result);

// A raw TCP connection to 127.0.0.1:port; -1 on failure.
int RawConnect(uint16_t port);
// Waits up to ms for the peer to close (recv gives 0 or an error),
// discarding whatever it sends first. True when it closed.
bool WaitClosed(int fd, int ms);

// Runs a shell command; its standard output, and the exit status in *status.
std::string RunCommand(const std::string& command, int* status);

} // namespace ProgramsTest
