// The announce broadcast. It runs inside a network namespace the test
// makes, with its loopback only, where a responder of the test's own plays
// the port mapper on UDP port 111 (the machine's port mapper forwards no
// remote calls): nothing leaves the namespace.
#include "NXTestSupport.h"

#include <rpc/rpc.h>

#include <rpc/pmap_prot.h>
#include <rpc/pmap_rmt.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "nx/R47/R47.h"
#include "tests/support/BroadcastResponders.h"
#include "platform/NetAdapters.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Runs body on a thread of its own inside a new network namespace with its
// loopback up; false, with the reason, where this process may not make one.
bool InNetworkNamespace(const std::function<void()>& body, std::string* why)
{
    // Written on the inner thread and read after the join, so it needs no lock. It turns true just
    // before body runs: a failed expectation inside body still counts as a run, while a set-up
    // step that fails leaves it false with the reason in why, and the callers then skip.
    bool made = false;
    // unshare moves the calling thread alone into the new namespace, so it is done on a thread of
    // its own and the test's thread stays in the machine's network. Threads that body starts, such
    // as the responder's, inherit the namespace from this one.
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = std::string("no network namespace: ") + std::strerror(errno);
            return;
        }
        // The socket carries no traffic; it is the handle through which the interface flags are
        // read and written. It belongs to the new namespace because it is opened after unshare.
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) {
            *why = std::string("no loopback in the namespace: ") + std::strerror(errno);
            if (s >= 0)
                ::close(s);
            return;
        }
        // A new namespace starts with its loopback down, and sends to it would fail. The flags
        // were read first, so the two bits are added to what is set already.
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        const bool up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
        ::close(s);
        if (!up) {
            *why = std::string("loopback does not come up: ") + std::strerror(errno);
            return;
        }
        made = true;
        // An ASSERT inside body returns from body only. Control comes back here and made stays
        // true.
        body();
    });
    // body and why are captured by reference, so the thread has to end before this function
    // returns.
    inside.join();
    return made;
}

// What the responder heard.
struct Heard {
    uint32_t xid;
    // The outer call, addressed to the port mapper. The remote fields below are the call wrapped
    // in its arguments, which a port mapper would pass on to the program named there.
    unsigned long program;
    unsigned long version;
    unsigned long procedure;
    unsigned long remoteProgram;
    unsigned long remoteVersion;
    unsigned long remoteProcedure;
    // A copy, because Decode frees the text that the XDR routines allocated before it returns.
    std::string text;
};

// The port mapper of the namespace: answers each remote call of the
// announce in the way the case asks.
class Responder {
public:
    // ANSWER sends a matching reply; STALE_ID changes only its transaction id and OTHER_SENDER
    // only the address it comes from. SILENT and CHATTER send no reply, but CHATTER keeps sending
    // junk to the last caller.
    enum Mode { ANSWER, STALE_ID, OTHER_SENDER, SILENT, CHATTER };

    Responder(Mode mode, std::string document) : _mode(mode), _document(std::move(document))
    {
        // Bound to the wildcard address, as a socket bound to one address would not receive
        // broadcasts. The socket exists before the thread starts, so a call sent right after
        // construction waits in its buffer. If binding fails, Run ends at once and listening() is
        // false.
        _socket = LoopsTest::BoundSocket("0.0.0.0", 111);
        _thread = std::thread([this] { Run(); });
    }
    ~Responder()
    {
        // Stop, join, close, in this order: the thread uses the socket until it has ended. Its
        // poll wakes at least every 20 ms, which bounds the wait here.
        _stop.store(true);
        _thread.join();
        if (_socket >= 0)
            ::close(_socket);
    }
    bool listening() const { return _socket >= 0; }
    std::vector<Heard> heard()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _heard;
    }

private:
    void Run()
    {
        char buffer[9000];
        while (!_stop.load() && _socket >= 0) {
            pollfd wait{_socket, POLLIN, 0};
            // Without the timeout the loop would sleep in poll and not see _stop. The same timeout
            // paces the chatter: about 20 datagrams within the 400 ms window of the tests.
            if (::poll(&wait, 1, 20) <= 0) {
                // The port is zero until a first call was decoded, so there is no chatter before
                // someone has called.
                if (_mode == CHATTER && _lastCaller.sin_port)
                    Send(_socket, "noise", 5, _lastCaller);
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            Heard call{};
            // What does not decode as a remote call is neither recorded nor answered.
            if (!Decode(buffer, size_t(got), &call))
                continue;
            {
                // The call is recorded before it is answered, so a caller that has its answer also
                // finds the call in heard(). The lock is released before anything is sent.
                std::lock_guard<std::mutex> guard(_lock);
                _heard.push_back(call);
            }
            _lastCaller = from;
            Answer(call.xid, from);
        }
    }

    // Reads the RPC call header, then the remote-call arguments, whose own decoder is
    // xdr_TextRequest. Both read the same stream one after the other, so the second runs only if
    // the first succeeded. call is written only when both did.
    bool Decode(char* bytes, size_t length, Heard* call)
    {
        // With buffers supplied, the header decoder fills these instead of allocating credentials
        // that would have to be freed.
        char credentials[MAX_AUTH_BYTES];
        char verifier[MAX_AUTH_BYTES];
        rpc_msg message{};
        message.rm_call.cb_cred.oa_base = credentials;
        message.rm_call.cb_verf.oa_base = verifier;
        TextRequest request{};
        rmtcallargs arguments{};
        arguments.args_ptr = reinterpret_cast<caddr_t>(&request);
        arguments.xdr_args = reinterpret_cast<xdrproc_t>(&xdr_TextRequest);
        XDR xdrs;
        xdrmem_create(&xdrs, bytes, u_int(length), XDR_DECODE);
        const bool decoded = xdr_callmsg(&xdrs, &message) && xdr_rmtcall_args(&xdrs, &arguments);
        xdr_destroy(&xdrs);
        if (decoded) {
            *call = Heard{message.rm_xid,      message.rm_call.cb_prog, message.rm_call.cb_vers,
                          message.rm_call.cb_proc, arguments.prog,     arguments.vers,
                          arguments.proc,      request.text ? request.text : ""};
        }
        // Runs after a failed decode too, since part of the request may have been allocated by
        // then. request starts zeroed, so there is nothing to free if decoding never reached it.
        xdr_free(reinterpret_cast<xdrproc_t>(&xdr_TextRequest), reinterpret_cast<char*>(&request));
        return decoded;
    }

    // Builds the reply from the inside out: the result document, the remote-call result with the
    // port around it, and the accepted RPC reply around that. One encoder call at the end then
    // walks all three through the routines set here.
    void Answer(uint32_t xid, const sockaddr_in& caller)
    {
        if (_mode == SILENT || _mode == CHATTER)
            return;
        RPCResult result{0, const_cast<char*>(_document.c_str()), 0};
        unsigned long port = 4242;
        rmtcallres results{};
        results.port_ptr = &port;
        results.resultslen = 0;
        results.results_ptr = reinterpret_cast<caddr_t>(&result);
        results.xdr_results = reinterpret_cast<xdrproc_t>(&xdr_RPCResult);
        rpc_msg reply{};
        // Everything else in the reply stays valid, so the transaction id alone decides whether
        // the caller takes it.
        reply.rm_xid = _mode == STALE_ID ? xid + 1 : xid;
        reply.rm_direction = REPLY;
        reply.rm_reply.rp_stat = MSG_ACCEPTED;
        reply.acpted_rply.ar_verf = _null_auth;
        reply.acpted_rply.ar_stat = SUCCESS;
        reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&results);
        reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(&xdr_rmtcallres);
        char buffer[9000];
        XDR xdrs;
        xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
        const bool encoded = xdr_replymsg(&xdrs, &reply);
        const size_t length = xdr_getpos(&xdrs);
        xdr_destroy(&xdrs);
        if (!encoded)
            return;
        // Port 0 lets the kernel choose a free port, so the sender differs from the responder in
        // address and port while the bytes are those of a good answer.
        if (_mode == OTHER_SENDER) {
            // From an address of the namespace that the document does not give.
            const int other = LoopsTest::BoundSocket("127.0.0.3", 0);
            Send(other, buffer, length, caller);
            ::close(other);
        } else {
            Send(_socket, buffer, length, caller);
        }
    }

    // The result of sendto is dropped: a datagram that could not be sent shows up in the test as a
    // missing answer.
    static void Send(int s, const char* bytes, size_t length, const sockaddr_in& to)
    {
        ::sendto(s, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    Mode _mode;
    std::string _document;
    int _socket = -1;
    sockaddr_in _lastCaller{};
    std::atomic<bool> _stop{false};
    std::mutex _lock;
    std::vector<Heard> _heard;
    std::thread _thread;
};

// collect is a plain function without a context argument, so what it gets is kept in these
// globals. The two vectors run in parallel: entry i of replyTexts is the text of entry i of
// replies.
std::mutex repliesLock;
std::vector<VRXDeviceNX::AnnounceReply> replies;
std::vector<std::string> replyTexts;

void collect(VRX_Return result)
{
    std::lock_guard<std::mutex> guard(repliesLock);
    const auto* reply = static_cast<const VRXDeviceNX::AnnounceReply*>(result.data);
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, VRX_TEXT);
    replies.push_back(*reply);
    // Copying the reply copies just its text pointer, so the characters are copied here, while the
    // callback runs, and the tests compare this copy.
    replyTexts.push_back(reply->result.text ? reply->result.text : "");
}

class Announce : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv(Platform::kNetworksVariable, "127.0.0.1/8", 1);
        // A short window, as the cases without a reply wait it out. TearDown puts the default back
        // for later tests.
        VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(400));
        std::lock_guard<std::mutex> guard(repliesLock);
        replies.clear();
        replyTexts.clear();
    }
    void TearDown() override
    {
        VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(VRXDeviceNX::DEFAULT_ANNOUNCE_WINDOW_MS));
    }
};

// The address in this document is the one the responder normally answers from. That makes the
// reply acceptable in the ANSWER case and contradicts the sender in the OTHER_SENDER case.
const char* const kAnswer = "<system><loopcontrollers><loopcontroller type='R47' name='far' ip='127.0.0.1' "
                            "sn='0000000077'/></loopcontrollers></system>";

} // namespace

TEST_F(Announce, OnlyAnswersToThisCallFromTheDeviceTheyDescribeAreTaken)
{
    struct Case {
        const char* what;
        Responder::Mode mode;
        size_t taken;
        VRXDeviceNX::AnnounceEnd end;
    } const cases[] = {
        {"an answer", Responder::ANSWER, 1, VRXDeviceNX::ANNOUNCE_ENDED},
        {"another transaction id", Responder::STALE_ID, 0, VRXDeviceNX::ANNOUNCE_NO_REPLY},
        {"from another address", Responder::OTHER_SENDER, 0, VRXDeviceNX::ANNOUNCE_NO_REPLY},
        {"no answer", Responder::SILENT, 0, VRXDeviceNX::ANNOUNCE_NO_REPLY},
        {"datagrams that are no answer, without end", Responder::CHATTER, 0, VRXDeviceNX::ANNOUNCE_NO_REPLY},
    };
    std::string why;
    const bool ran = InNetworkNamespace(
        [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                {
                    std::lock_guard<std::mutex> guard(repliesLock);
                    replies.clear();
                    replyTexts.clear();
                }
                // A responder for each case: its destructor at the end of the iteration releases
                // port 111 for the next one.
                Responder responder(c.mode, kAnswer);
                ASSERT_TRUE(responder.listening());
                XMLNode system = XMLNode::createXMLTopNode("system");
                // Starts with a value that no case expects, so AnnounceAll has to write the
                // outcome itself.
                VRXDeviceNX::AnnounceEnd end = VRXDeviceNX::ANNOUNCE_WAIT;
                const auto start = std::chrono::steady_clock::now();
                // The call returns true even if nobody answers; whether a reply was taken is told
                // by end and by the collected replies.
                EXPECT_TRUE(VRXDeviceNX::AnnounceAll(system, &collect, &end));
                // The window is a deadline, whatever keeps arriving.
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
                EXPECT_EQ(end, c.end);
                std::lock_guard<std::mutex> guard(repliesLock);
                ASSERT_EQ(replies.size(), c.taken);
                if (c.taken) {
                    EXPECT_EQ(replyTexts[0], kAnswer);
                    // The port comes from the responder's remote-call result, not from the socket
                    // that sent the reply. The sender below is compared in network byte order, as
                    // inet_addr gives it.
                    EXPECT_EQ(replies[0].port, 4242u);
                    EXPECT_EQ(replies[0].sender, inet_addr("127.0.0.1"));
                }
            }
        },
        &why);
    if (!ran)
        GTEST_SKIP() << why;
}

TEST_F(Announce, TheCallCarriesTheShortDocumentUnderAFreshTransactionId)
{
    VRXSystem system;
    R47* device = new R47("127.0.0.1", "controller", R47_DEVICE, nullptr, &system);
    device->setSerialNumber("0000000078");
    system.AddLoop(device);
    VRXRPCHost* pc = new VRXRPCHost("127.0.0.1", "pc", &system);
    pc->setCreationSource(VRX_CREATION_APPLICATION);
    system.addHost(pc);
    pc->setThisDevice(true);

    const XMLNode document = VRXDeviceNX::AnnounceDocument(&system);
    XMLNode element = document.getChildNode("loopcontrollers").getChildNode("loopcontroller");
    EXPECT_STREQ(element.getAttribute("type"), "R47");
    EXPECT_STREQ(element.getAttribute("name"), "controller");
    EXPECT_STREQ(element.getAttribute("ip"), "127.0.0.1");
    EXPECT_STREQ(element.getAttribute("sn"), "0000000078");
    // Nothing a device does not need to answer.
    EXPECT_EQ(element.nChildNode(), 0);
    EXPECT_EQ(element.getAttribute("mac"), nullptr);
    EXPECT_STREQ(document.getChildNode("hosts").getChildNode("host").getAttribute("ip"), "127.0.0.1");

    std::string why;
    const bool ran = InNetworkNamespace(
        [&] {
            // A silent responder makes both announcements wait out their windows, and it hears
            // exactly two calls: one datagram for each announcement, with no repeats.
            Responder responder(Responder::SILENT, "");
            ASSERT_TRUE(responder.listening());
            EXPECT_TRUE(VRXDeviceNX::AnnounceAll(&system, &collect));
            EXPECT_TRUE(VRXDeviceNX::AnnounceAll(&system, &collect));
            const std::vector<Heard> heard = responder.heard();
            ASSERT_EQ(heard.size(), 2u);
            // The outer header asks the port mapper to forward a call; the device program and its
            // procedure appear only in the wrapped part.
            EXPECT_EQ(heard[0].program, PMAPPROG);
            EXPECT_EQ(heard[0].version, PMAPVERS);
            EXPECT_EQ(heard[0].procedure, PMAPPROC_CALLIT);
            EXPECT_EQ(heard[0].remoteProgram, DEVICE_PROGRAM);
            EXPECT_EQ(heard[0].remoteVersion, DEVICE_VERSION);
            EXPECT_EQ(heard[0].remoteProcedure, 241u);
            // The text sent has to equal the document in its unformatted form, byte for byte.
            // createXMLString allocates the string, so it is freed here.
            char* expected = document.createXMLString(0);
            EXPECT_EQ(heard[0].text, expected);
            std::free(expected);
            // With a new id for each call, a late answer to the first cannot pass as an answer to
            // the second.
            EXPECT_NE(heard[0].xid, heard[1].xid);
        },
        &why);
    pc->setThisDevice(false);
    if (!ran)
        GTEST_SKIP() << why;
}
