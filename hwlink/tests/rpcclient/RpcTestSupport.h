// Loopback peers for the RPC client tests: a libtirpc server of a test
// program, a scripted server that answers calls with hand-made bytes, and a
// capture of the ACE log. Everything binds to 127.0.0.1 only.
#pragma once

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RpcTest {

inline uint32_t loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// Collects the formatted lines this thread writes to the ACE log.
class LogCapture : public ACE_Log_Msg_Callback {
public:
    LogCapture();
    ~LogCapture() override;
    void log(ACE_Log_Record& record) override;

    bool contains(const std::string& text) const;
    // Index of the first line holding text, -1 when none.
    int find(const std::string& text) const;
    std::string all() const;

private:
    mutable std::mutex _lock;
    std::vector<std::string> _lines;
    ACE_Log_Msg_Callback* _previous = nullptr;
    unsigned long _previousFlags = 0;
};

// Result of the pattern procedure: counted opaque bytes.
struct PatternReply {
    char* data;
    u_int length;
    static bool_t code(XDR* xdrs, void* self);
};

// A loopback port nothing listens on (bound once, then closed).
uint16_t UnusedLoopbackPort();

// True when a port mapper accepts TCP connections on 127.0.0.1:111.
bool PortmapperAnswers();
// The failure text for a test that needs the port mapper.
std::string PortmapperMissingText();

// The test program served by libtirpc's own server side on its own thread.
// Procedures: 0 null, 1 int plus one, 2 string echo, 3 n bytes of a pattern.
class TirpcServer {
public:
    static constexpr u_long kVersion = 1;
    static constexpr u_long kAddOne = 1;
    static constexpr u_long kEcho = 2;
    static constexpr u_long kPattern = 3;

    // A program number in the user range, different per process.
    static u_long TestProgram();

    bool start();
    void stop();
    u_long program() const { return _program; }
    uint16_t port() const { return _port; } // host byte order
    bool registeredWithPortmapper() const { return _mapped; }
    // Puts the registration back (tests that remove it call this).
    bool remap();

private:
    static void dispatch(struct svc_req* request, SVCXPRT* transport);
    void loop();

    u_long _program = 0;
    uint16_t _port = 0;
    bool _mapped = false;
    SVCXPRT* _transport = nullptr;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Accepts up to four connections, one after the other, on 127.0.0.1 and
// hands every call record it reads to the handler with the call's
// transaction id and its index over the server's life. Waits are bounded.
class ScriptedServer {
public:
    typedef std::function<void(int fd, uint32_t xid, int index)> Handler;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();

    uint16_t port() const { return _port; } // host byte order
    bool ok() const { return _listen >= 0; }
    std::vector<uint32_t> xids() const;
    int connections() const { return _connections; }

private:
    void run();
    bool serve(int fd);

    Handler _handler;
    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    mutable std::mutex _lock;
    std::vector<uint32_t> _xids;
    int _calls = 0;
    std::thread _thread;
};

// Byte builders for scripted replies (XDR, big-endian).
void PutWord(std::string& out, uint32_t word);
// One record: a last-fragment mark and the body.
std::string Record(const std::string& body);
// Accepted, successful reply header with a null verifier.
std::string SuccessHeader(uint32_t xid);
// Whole record of a successful reply carrying one int.
std::string IntReply(uint32_t xid, int32_t value);
bool SendAll(int fd, const std::string& bytes);

} // namespace RpcTest
