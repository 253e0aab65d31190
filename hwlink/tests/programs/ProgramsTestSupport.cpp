/*
 * Runs RPC services inside the test process and reaches them over loopback through the library's
 * client, a plain socket or a shell command. A test starts a RunningService, checks ok() and
 * passes tcpPort() to Connect. Ports are in host byte order between these helpers and are swapped
 * only where they meet the library or the socket calls.
 */
#include "ProgramsTestSupport.h"

#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ProgramsTest {

// The probe runs once per process and its answer is kept. Setting the variable to exactly 1 skips
// rpcinfo; with another value or none, the exit status of the command decides.
bool PortmapperAvailable()
{
    static const bool available = [] {
        const char* flag = std::getenv("TRACEBENCH_PORTMAPPER");
        if (flag && std::strcmp(flag, "1") == 0)
            return true;
        int status = -1;
        RunCommand("rpcinfo -p 127.0.0.1 2>/dev/null", &status);
        return status == 0;
    }();
    return available;
}

uint32_t TestProgram(unsigned slot)
{
    // Process id 0x1234 keeps its low 11 bits, 0x234, and with slot 1 gives 0x3C6A2341. Only the
    // low four bits of slot count, so use 0 to 15.
    return 0x3C6A0000u + ((static_cast<uint32_t>(::getpid()) & 0x7FFu) << 4) + (slot & 0xFu);
}

uint32_t Loopback()
{
    return htonl(INADDR_LOOPBACK);
}

RunningService::RunningService(uint32_t program, uint32_t version,
                               HwLink::VRX_RPC::DispatchFunction dispatch)
    : _service(new HwLink::VRX_RPC::Service(program, version, dispatch))
{
    _service->SetPortmapRequired(PortmapperAvailable());
    // RunAsync is tried only after Configure succeeded. A failure shows only in ok(), so callers
    // must check it.
    _ok = _service->Configure() && _service->RunAsync();
}

RunningService::~RunningService()
{
    _service->Stop();
    _service->Shutdown();
}

uint16_t RunningService::tcpPort() const
{
    return ntohs(_service->ServerPortTCP());
}

uint16_t RunningService::udpPort() const
{
    return ntohs(_service->ServerPortUDP());
}

std::unique_ptr<HwLink::VRX_RPC::TCPClient> Connect(uint32_t program, uint32_t version, uint16_t port)
{
    std::unique_ptr<HwLink::VRX_RPC::TCPClient> client(
        new HwLink::VRX_RPC::TCPClient(Loopback(), program, version));
    if (port)
        client->SetServerPort(htons(port));
    client->SetTimeout(ACE_Time_Value(10));
    if (!client->Configure())
        return nullptr;
    return client;
}

enum clnt_stat Call(CLIENT* client, uint32_t procedure, xdrproc_t argumentProc, void* argument,
                    xdrproc_t resultProc, void* result)
{
    struct timeval timeout = {10, 0};
    return clnt_call(client, procedure, argumentProc, static_cast<caddr_t>(argument), resultProc,
                     static_cast<caddr_t>(result), timeout);
}

int RawConnect(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WaitClosed(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    for (int round = 0; round < 10000; ++round) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check above, which alone
        // decides when to give up waiting.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true;
    }
    return false;
}

std::string RunCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char buffer[512];
    size_t got;
    // Read to the end before pclose, which waits for the command to exit. A command ended by a
    // signal has no exit code and is reported as -1.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int rc = ::pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

} // namespace ProgramsTest
