// The client's time-out bounds each send and each piece of the reply, not
// the whole call: a device that takes a large upload slowly but steadily is
// served, and a reply that follows a long upload gets the whole wait.
#include "RpcTestSupport.h"

#include "client/VRXRPCClient.h"
#include "client/VRXRPCConnection.h"

#include <ace/Time_Value.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink::VRX_RPC;
using namespace RpcTest;

namespace {

const uint32_t kProgram = 0x3A5E0002;

// Accepts one connection and reads one call record at a steady pace of
// `chunk` bytes every `pause`, then, after `replyDelay`, answers with the
// record's length as an int. Every wait is bounded.
class SlowReader {
public:
    SlowReader(size_t chunk, std::chrono::milliseconds pause, std::chrono::milliseconds replyDelay)
        : _chunk(chunk), _pause(pause), _replyDelay(replyDelay)
    {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Small buffers make the client's sends wait for this reader.
        int small = 65536;
        ::setsockopt(_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listen, 1) != 0 ||
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(_listen);
            _listen = -1;
            return;
        }
        _port = ntohs(address.sin_port);
        _thread = std::thread(&SlowReader::run, this);
    }
    ~SlowReader()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        if (_listen >= 0)
            ::close(_listen);
    }
    uint16_t port() const { return _port; }
    bool ok() const { return _listen >= 0; }

private:
    void run()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        pollfd pfd{_listen, POLLIN, 0};
        while (!_stop && ::poll(&pfd, 1, 50) == 0 && std::chrono::steady_clock::now() < end) {
        }
        const int fd = ::accept(_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string stream;
        std::vector<char> piece(_chunk);
        size_t at = 0;       // next record mark in stream
        uint32_t payload = 0;
        bool complete = false;
        while (!_stop && !complete && std::chrono::steady_clock::now() < end) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(fd, piece.data(), piece.size(), 0);
            if (got <= 0)
                break;
            stream.append(piece.data(), size_t(got));
            while (stream.size() >= at + 4) {
                const unsigned char* m = reinterpret_cast<const unsigned char*>(stream.data() + at);
                const uint32_t mark = (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
                const uint32_t length = mark & 0x7fffffffu;
                if (stream.size() < at + 4 + length)
                    break;
                at += 4 + length;
                payload += length;
                if (mark & 0x80000000u) {
                    complete = true;
                    break;
                }
            }
            std::this_thread::sleep_for(_pause);
        }
        if (complete && stream.size() >= 8) {
            const unsigned char* x = reinterpret_cast<const unsigned char*>(stream.data() + 4);
            const uint32_t xid = (uint32_t(x[0]) << 24) | (uint32_t(x[1]) << 16) | (uint32_t(x[2]) << 8) | x[3];
            std::this_thread::sleep_for(_replyDelay);
            SendAll(fd, IntReply(xid, int32_t(payload)));
            // Left open until the client has read the reply.
            pollfd in{fd, POLLIN, 0};
            ::poll(&in, 1, 5000);
        }
        ::close(fd);
    }

    size_t _chunk;
    std::chrono::milliseconds _pause;
    std::chrono::milliseconds _replyDelay;
    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

struct Opaque {
    char* data;
    u_int length;
    static bool_t code(XDR* xdrs, Opaque* self) { return xdr_bytes(xdrs, &self->data, &self->length, ~0u); }
};

} // namespace

TEST(SlowPeers, UploadToASteadyButSlowReaderGetsItsReply)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        u_int argumentBytes;
        size_t chunk;
        milliseconds pause;
        milliseconds replyDelay;
    } cases[] = {
        // At least 3.2 s of sending under a 2 s time-out.
        {"8 MiB taken slowly", 8u << 20, 65536, milliseconds(25), milliseconds(0)},
        // Sending takes over half the time-out, the reply half of it again.
        // Each wait keeps a margin of a second, so a loaded machine that
        // holds the reader back for a while does not fail the case.
        {"a reply long after the upload", 2u << 20, 65536, milliseconds(40), milliseconds(1000)},
    };
    const auto timeout = std::chrono::seconds(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowReader reader(c.chunk, c.pause, c.replyDelay);
        ASSERT_TRUE(reader.ok());
        TCPClient client(loopback(), kProgram, 1);
        client.SetServerPort(htons(reader.port()));
        client.SetTimeout(ACE_Time_Value(timeout.count()));
        client.SetSocketSendBufferSize(65536);
        ASSERT_TRUE(client.Configure());

        std::vector<char> bytes(c.argumentBytes, '\x5a');
        Opaque argument{bytes.data(), c.argumentBytes};
        int recordBytes = 0;
        const struct timeval ignored = {25, 0};
        const auto start = std::chrono::steady_clock::now();
        const enum clnt_stat status =
            clnt_call(client.client(), 1, AsXdrProc(&Opaque::code), reinterpret_cast<char*>(&argument),
                      AsXdrProc(xdr_int), reinterpret_cast<char*>(&recordBytes), ignored);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, RPC_SUCCESS) << clnt_sperror(client.client(), "call");
        // Header, procedure, null credential and verifier, opaque length.
        EXPECT_EQ(recordBytes, int(44 + c.argumentBytes));
        EXPECT_GT(took, timeout) << "the case does not outlast the time-out";
    }
}
