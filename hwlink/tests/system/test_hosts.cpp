/*
 * Runs host relays over real UDP sockets on loopback addresses and checks what comes out at either
 * end. In the relay tests a Peer sends a raw command frame to a Relay, which passes it to a
 * Target; the Target keeps it until the test calls Answer, and the reply travels back through the
 * command's source to the socket of the sender. Tags tie replies to commands. The relay delivers
 * on another thread, so tests wait for arrivals before they look at what was taken. Other tests
 * put several relays behind a VRXHostLoop and check the fan-out and who frees each message.
 */
#include "system/VRXHost.h"
#include "hosts/VRXHostLoop.h"
#include "hosts/VRXLegacyHost.h"
#include "net/UDPSocket.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink;

namespace {

// The result is in network byte order, as sin_addr wants it, so callers use it without htonl.
uint32_t Address(const char* text)
{
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return parsed.s_addr;
}

class Relay : public VRXLegacyHost {
public:
    explicit Relay(const char* name = "relay") : VRXLegacyHost(name, RPC_HOST)
    {
        socket()->SetPort(0); // never the fixed port 2000 in tests
    }
    void MessagingLoop() override {}
    uint32_t IPAddress() const override { return Address("127.0.0.1"); }

    // Starts on a random free port and returns it; 0 when none could be
    // bound. A drawn port may be taken by another test program: draw again.
    unsigned short StartOnFreePort()
    {
        // The bound port is the proof of success, not the result of StartUp. Each attempt waits up
        // to 100 times 10 ms, so five failed attempts take about five seconds before 0 is
        // returned.
        for (int attempt = 0; attempt < 5; ++attempt) {
            socket()->SetPort(0);
            StartUp();
            for (int i = 0; i < 100 && socket()->ServerBoundPort() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (unsigned short port = socket()->ServerBoundPort())
                return port;
            // Stop the failed attempt before the next one sets the port and starts again.
            Shutdown();
        }
        return 0;
    }
};

// Takes relayed commands and answers them when the test says so.
class Target : public VRXHardware {
public:
    Target() : VRXHardware("target", R22_LOOP_CONTROLLER, 0) {}
    ~Target() override
    {
        // Commands that were not answered still belong to the target. Answer leaves null in the
        // slots it used, and deleting null does nothing.
        for (VRXLoopOutMessage* message : taken)
            delete message;
    }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // Commands come in on the relay's thread while the test thread waits or answers, so taken
        // is touched under the lock. Returning true keeps the message here.
        std::lock_guard<std::mutex> guard(lock);
        taken.push_back(message);
        arrived.notify_all();
        return true;
    }
    // Waits (bounded) until count commands arrived.
    bool WaitFor(size_t count, int ms = 3000)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is checked before sleeping and after each wake-up, so a command that came
        // early is not missed. False means that the time ran out.
        return arrived.wait_for(guard, std::chrono::milliseconds(ms), [&] { return taken.size() >= count; });
    }
    // Replies to the i-th command through its source host.
    void Answer(size_t i, uint8_t byte)
    {
        // The command is taken out under the lock and its slot set to null, which keeps the other
        // indexes valid and the destructor away from it. The reply is sent after the lock is
        // released. Each index can be answered once, and only after WaitFor has seen it arrive.
        VRXLoopOutMessage* message;
        {
            std::lock_guard<std::mutex> guard(lock);
            message = taken[i];
            taken[i] = nullptr;
        }
        auto* reply = new VRXLoopInMessage9Bit(uint8_t(0x01), &byte, 1, message);
        // The source of the command is the host that took it from the network, and the reply
        // refers to that command, which is how the host can find the right sender.
        message->GetSource()->ProcessInMessage(reply);
    }

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessInMessage(VRXLoopInMessage* message) override
    {
        delete message;
        return true;
    }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*,
                                         uint32_t, VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<VRXLoopOutMessage*> taken;
};

// A loopback peer of the relay: a plain datagram socket bound to one
// 127.x address.
class Peer {
public:
    explicit Peer(const char* address)
    {
        _fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = Address(address);
        bound = ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~Peer() { ::close(_fd); }

    void SendCommand(unsigned short port, uint8_t command, uint32_t* tag)
    {
        uint8_t data[2] = {command, 0};
        // Built only for its raw bytes and its tag, with no source. It lives until the function
        // returns, so raw is sent while the message still exists.
        VRXLoopOutMessage9Bit message(nullptr, 1, 5, command, "TEST", data, 2,
                                      VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
        VRXLoopMessage::Message raw = message.GetRawMessage();
        *tag = message.GetTag();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = Address("127.0.0.1");
        ::sendto(_fd, raw.data, raw.length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // One datagram within ms, empty when none.
    std::vector<uint8_t> Receive(int ms = 3000)
    {
        pollfd p{_fd, POLLIN, 0};
        // A timeout gives 0 and an error -1; both count as no datagram.
        if (::poll(&p, 1, ms) != 1)
            return {};
        std::vector<uint8_t> buffer(2000);
        ssize_t n = ::recv(_fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? size_t(n) : 0);
        return buffer;
    }
    unsigned short Port() const
    {
        // The system chose the port at bind, so it has to be asked for, and ntohs turns it into
        // the host order that SetAsynchronousPort takes.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    bool bound = false;

private:
    int _fd;
};

// Reads the tag from bytes 4 to 7 of a frame; the copy avoids an unaligned read. A shorter frame
// gives 0, and so does the empty result of a Receive that timed out, so a missing reply shows up
// as a wrong tag.
uint32_t TagOf(const std::vector<uint8_t>& frame)
{
    uint32_t tag = 0;
    if (frame.size() >= 8)
        std::memcpy(&tag, frame.data() + 4, 4);
    return tag;
}

} // namespace

TEST(HostRelay, BaseIdentity)
{
    Relay relay;
    EXPECT_EQ(relay.deviceIDHash(), Address("127.0.0.1"));
    // The hash of an address is the address itself, unchanged.
    EXPECT_EQ(VRXHost::deviceIDHashFromIPAddress(0x01020304u), 0x01020304u);
    DeviceID id = relay.deviceID();
    EXPECT_EQ(id.type, RPC_HOST);
    EXPECT_EQ(id.loop, 0);
    EXPECT_EQ(id.address, 0);
    // A host does not compare equal even to the id it has just returned.
    EXPECT_FALSE(relay == id);
    EXPECT_EQ(relay.GetLoopOutMessage(&relay, 0, 1, "x", nullptr, 0, VRX_GENERIC_DEVICE_MESSAGE,
                                      VRX_PRIORITY_HIGH),
              nullptr);
    EXPECT_EQ(relay.retryCounter(), 0);
    relay.incrementRetryCounter();
    relay.incrementRetryCounter();
    EXPECT_EQ(relay.retryCounter(), 2);
    relay.resetRetryCounter();
    EXPECT_EQ(relay.retryCounter(), 0);
    EXPECT_EQ(relay.GetAsynchronousUpdateRate(), 1u);
    EXPECT_EQ(relay.GetAsynchronousPassthrough(), nullptr);
}

TEST(HostRelay, HostLoopPassesSettingsToEveryHost)
{
    Relay a("a"), b("b"), c("c");
    VRXHostLoop loop("fan", R22_LOOP_CONTROLLER);
    loop.addHost(&a);
    loop.addHost(&b);
    loop.addHost(&c);
    loop.SetAsynchronousPort(4321);
    loop.SetAsynchronousUpdateRate(7);
    for (Relay* host : {&a, &b, &c}) {
        EXPECT_EQ(host->GetAsynchronousPort(), 4321);
        EXPECT_EQ(host->GetAsynchronousUpdateRate(), 7u);
    }
    EXPECT_EQ(loop.GetAsynchronousPort(), 4321);
    // None of them runs: the datagram goes nowhere, the loop still answers 0.
    unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(loop.ProcessAsynchronousMessage(bytes, 3), VRX_SUCCESS);
    // The same datagram sent to one stopped host does report the loss, so the success above comes
    // from the loop and not from its hosts.
    EXPECT_EQ(a.ProcessAsynchronousMessage(bytes, 3), VRX_COMMS_LOST);
}

// A relay that notes which commands it was offered.
class CountingRelay : public Relay {
public:
    CountingRelay(const char* name, std::vector<std::string>* offers) : Relay(name), _offers(offers) {}
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // Noted before the base call, because the message may be freed in there.
        _offers->push_back(std::string(deviceName()) + ":" + std::to_string(message->GetCommand()));
        return Relay::ProcessOutMessage(message);
    }

private:
    std::vector<std::string>* _offers;
};

// Counts its own destruction.
class CountedCommand : public VRXLoopOutMessage9Bit {
public:
    CountedCommand(VRXHardware* source, uint8_t command, int* deaths)
        : VRXLoopOutMessage9Bit(source, 1, 2, command, "X", VRXHardware::emptyArg, 2,
                                VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL),
          _deaths(deaths)
    {
    }
    // The counter belongs to the test and must outlive the command; a value of 1 means freed
    // exactly once.
    ~CountedCommand() override { ++*_deaths; }

private:
    int* _deaths;
};

// Every host is offered each command in list order, and each frees what it
// is handed (run under ASan to see a message freed twice); the command has
// then been served and its caller hears success, once.
TEST(HostRelay, HostLoopOffersEachCommandToEveryHost)
{
    // Declared before the relays, which keep its address, so it is destroyed after them.
    std::vector<std::string> offers;
    CountingRelay a("a", &offers), b("b", &offers);
    VRXHostLoop loop("fan", R22_LOOP_CONTROLLER);
    loop.addHost(&a);
    loop.addHost(&b);
    ASSERT_TRUE(a.StartUp());
    ASSERT_TRUE(b.StartUp());
    uint8_t byte = 1;
    // The test keeps no pointer to this message, so freeing it is left to the loop.
    loop.ProcessInMessage(new VRXLoopInMessage9Bit(1, 2, true, false, false, false, &byte, 1));

    int deaths = 0;
    VRX_Return result;
    // Starts as pending, so the success checked below must have been written while the command was
    // served.
    result.error = VRX_PENDING;
    auto* command = new CountedCommand(&a, 3, &deaths);
    command->SetUserReturn(&result);
    EXPECT_TRUE(loop.ProcessOutMessage(command));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // Two hosts were offered the command, yet the object handed in by the test dies once.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(offers, (std::vector<std::string>{"a:3", "b:3"}));

    // A synchronous caller is served the same way.
    offers.clear();
    // Back to zero so that the second command is counted alone.
    deaths = 0;
    VRX_Return sync;
    auto* call = new CountedCommand(nullptr, 4, &deaths);
    call->SetUserReturn(&sync);
    EXPECT_TRUE(loop.ProcessSynchronousMessage(call));
    EXPECT_EQ(sync.error, VRX_SUCCESS);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(offers, (std::vector<std::string>{"a:4", "b:4"}));
    a.Shutdown();
    b.Shutdown();
}

TEST(HostRelay, LegacyHostRelaysAndAnswersEachSender)
{
    Relay relay;
    Target target;
    relay.SetOutMessageTarget(&target);
    const unsigned short port = relay.StartOnFreePort();
    ASSERT_NE(port, 0);

    Peer first("127.0.0.1"), second("127.0.0.2");
    ASSERT_TRUE(first.bound && second.bound);
    uint32_t firstTag = 0, secondTag = 0;
    first.SendCommand(port, 0x10, &firstTag);
    // Waiting here before the second send fixes the order: index 0 in taken is the first peer's
    // command and index 1 the second's.
    ASSERT_TRUE(target.WaitFor(1));
    second.SendCommand(port, 0x20, &secondTag);
    ASSERT_TRUE(target.WaitFor(2));
    EXPECT_TRUE(relay.isConnected());
    EXPECT_EQ(target.taken[0]->GetCommand(), 0x10);
    EXPECT_EQ(target.taken[1]->GetCommand(), 0x20);

    // The first command is answered after the second arrived: its reply
    // still goes to the first sender, not to whoever sent last.
    target.Answer(0, 0xA1);
    target.Answer(1, 0xB2);
    std::vector<uint8_t> toFirst = first.Receive();
    std::vector<uint8_t> toSecond = second.Receive();
    EXPECT_EQ(TagOf(toFirst), firstTag);
    EXPECT_EQ(TagOf(toSecond), secondTag);

    // Datagrams go to the last peer at the asynchronous port.
    Peer listener("127.0.0.2");
    relay.SetAsynchronousPort(listener.Port());
    unsigned char update[4] = {9, 8, 7, 6};
    EXPECT_EQ(relay.ProcessAsynchronousMessage(update, 4), VRX_SUCCESS);
    // The update arrives as the same four bytes, with no frame around them.
    EXPECT_EQ(listener.Receive(), std::vector<uint8_t>(update, update + 4));

    EXPECT_TRUE(relay.Shutdown());
    EXPECT_FALSE(relay.isConnected());
    // Shutdown also ends the sending of updates, although the port is still set.
    EXPECT_EQ(relay.ProcessAsynchronousMessage(update, 4), VRX_COMMS_LOST);
}

TEST(HostRelay, LegacyHostRelaysOnlyItsPeer)
{
    Relay relay;
    Target target;
    relay.SetOutMessageTarget(&target);
    // Text that is no address is refused. The valid one is set before the start, so no command can
    // arrive while the filter is still open.
    EXPECT_FALSE(relay.SetPeerAddress("not an address"));
    ASSERT_TRUE(relay.SetPeerAddress("127.0.0.3"));
    const unsigned short port = relay.StartOnFreePort();
    ASSERT_NE(port, 0);

    Peer stranger("127.0.0.1"), peer("127.0.0.3");
    uint32_t tag = 0;
    // The stranger sends first, so a relay without the filter would most likely show 0x30 before
    // 0x31. The tag is not checked here; the command byte tells the two apart.
    stranger.SendCommand(port, 0x30, &tag);
    peer.SendCommand(port, 0x31, &tag);
    ASSERT_TRUE(target.WaitFor(1));
    // Give a stray relay time to show up before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The relay is still running and could add to taken, so the count and the command are read
    // under the lock.
    std::lock_guard<std::mutex> guard(target.lock);
    ASSERT_EQ(target.taken.size(), 1u);
    EXPECT_EQ(target.taken[0]->GetCommand(), 0x31);
}

TEST(HostRelay, LegacyHostDropsWhatIsNotALoopFrame)
{
    Relay relay;
    Target target;
    relay.SetOutMessageTarget(&target);
    const unsigned short port = relay.StartOnFreePort();
    ASSERT_NE(port, 0);
    Peer peer("127.0.0.1");
    // A length field far beyond the bytes sent.
    uint8_t junk[14] = {1, 5, 3, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = Address("127.0.0.1");
    // A bare socket is used because Peer can send only well-formed frames.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    uint32_t tag = 0;
    // A proper command after the junk shows that the relay still works, and gives the test an
    // arrival to wait for.
    peer.SendCommand(port, 0x44, &tag);
    ASSERT_TRUE(target.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> guard(target.lock);
    // One entry, with command 0x44, means that the junk was dropped and did not reach the target
    // as a command.
    ASSERT_EQ(target.taken.size(), 1u);
    EXPECT_EQ(target.taken[0]->GetCommand(), 0x44);
}
