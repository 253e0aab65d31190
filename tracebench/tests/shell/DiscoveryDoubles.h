// Doubles of what discovery asks of the device library: Ethernet devices
// and loop controllers that answer as scripted, without any traffic, a
// pinger that records its targets, and a run that records what a task
// reports.
#pragma once

#include "ShellTestSupport.h"

#include "shell/DiscoveryBackends.h"
#include "shell/DiscoveryEngine.h"
#include "shell/NetworkConfinement.h"
#include "shell/PingHostAddress.h"

#include "core/VRXRecords.h"
#include "platform/XMLNode.h"

#include <QHostAddress>
#include <QStringList>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DiscoveryTest {

using namespace HwLink;

// The result keeps the network byte order that inet_pton writes, so it compares equal to other
// values made here but must not be used as a host-order number. It starts at zero, so text that
// does not parse does not yield uninitialised memory.
inline uint32_t Address(const char* dotted)
{
    in_addr value{};
    inet_pton(AF_INET, dotted, &value);
    return value.s_addr;
}

// The inverse of Address. INET_ADDRSTRLEN has room for the longest dotted form and its terminating
// NUL.
inline std::string Dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The same text goes in twice, parsed as the limit and plain as its label; the label is what the
// warning about an address outside the networks quotes.
inline Tracebench::NetworkConfinement Loopback()
{
    std::ostringstream err;
    return Tracebench::NetworkConfinement::To(Platform::ParseNetworkList("127.0.0.1/8", err),
                                              QStringLiteral("127.0.0.1/8"));
}

// An Ethernet device: its address and id.
class NXDevice : public ShellTest::Device {
public:
    NXDevice(const char* name, VRXDeviceTypes type, uint32_t address, uint32_t idHash)
        : Device(name, type, 4), address(address), idHash(idHash)
    {
    }
    uint32_t address;
    uint32_t idHash;
    // Written by FakeNX in the order of its calls; empty as long as the device was neither
    // announced nor discovered.
    std::vector<std::string> calls;
};

// A loop controller with the settings discovery gives it.
class Controller : public ShellTest::Device, public ISupportAsyncMessage {
public:
    Controller(const char* name, uint32_t address, uint16_t port)
        : Device(name, R22_LOOP_CONTROLLER, 10), address(address), port(port)
    {
    }
    void SetAsynchronousPort(unsigned short value) override { asyncPort = value; }
    unsigned short GetAsynchronousPort() override { return asyncPort; }
    // Keeps each rate ever set, so a test can check the sequence; the getter gives the latest one,
    // or 0 before the first.
    void SetAsynchronousUpdateRate(unsigned value) override { rates.push_back(value); }
    unsigned GetAsynchronousUpdateRate() override { return rates.empty() ? 0 : rates.back(); }
    void SetAsynchronousTimeout(int value) override { asyncTimeout = value; }
    void SetAsynchronousBufferSize(int value) override { asyncBuffer = value; }
    VRX_Error ProcessAsynchronousMessage(unsigned char*, unsigned int) override { return 0; }
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }

    uint32_t address;
    uint16_t port;
    unsigned short asyncPort = 0;
    int asyncTimeout = 0;
    int asyncBuffer = 0;
    std::vector<unsigned> rates;
};

// Adds a loop with one board to an object, as a discovery finds them.
inline void GiveLoopWithBoard(VRXHardware* hardware)
{
    // Allocates a new loop and board on each call, the loop as sub-device 0 and the board as
    // sub-device 3 of the loop. FakeNX and FakeLoop both call it when a discovery succeeds.
    auto* loop = new ShellTest::Device("loop_1", VRXDeviceTypes(192), 16, hardware);
    hardware->AddSubDevice(loop, 0);
    loop->AddSubDevice(new ShellTest::Device("q91", Q91_BOARD, 0, loop, 3), 3);
}

// The scripted members are read at the moment of each call and have no lock, so a test changes
// them only while no run is under way. With nothing scripted, AnnounceAll succeeds without a reply
// and Announce times out.
class FakeNX : public Tracebench::NXDiscoveryBackend {
public:
    struct Reply {
        int32_t code;
        std::string text;
    };
    struct ProbeAnswer {
        VRX_Error error = VRX_TIMEOUT;
        std::string text;
        std::string message;
    };

    // A device information document listing these elements.
    static std::string Document(const std::vector<std::string>& elements)
    {
        std::string text = "<system><loopcontrollers>";
        for (const std::string& element : elements)
            text += element;
        return text + "</loopcontrollers></system>";
    }
    static std::string Element(const char* type, const char* name, const char* ip, unsigned id)
    {
        // Writes the four attributes that CreateFromXML reads back. Nothing is escaped, so a name
        // must not contain a quote or an ampersand.
        return std::string("<loopcontroller type='") + type + "' name='" + name + "' ip='" + ip + "' id='" +
               std::to_string(id) + "'/>";
    }

    bool available() const override { return offered; }
    bool AnnounceAll(VRXSystem*, VRXCompletionFunction handler) override
    {
        ++announceAlls;
        // Called on the caller's thread before the first reply, so a callback that blocks keeps
        // the announce window open.
        if (beforeReplies)
            beforeReplies();
        for (const Reply& reply : replies) {
            // The handler is given a writable, NUL-terminated buffer. Buffer and record live only
            // until it returns, so it has to copy what it wants to keep.
            std::vector<char> text(reply.text.begin(), reply.text.end());
            text.push_back('\0');
            RPCResult record{reply.code, text.data(), 0};
            handler(VRX_Return(VRX_SUCCESS, VRX_NO_DATA_TYPE, &record));
        }
        // Replies are delivered even when this is false, so a failing announce can still have
        // reported devices.
        return announceAllWorks;
    }
    VRXHardware* CreateFromXML(const XMLNode& element) override
    {
        const char* type = element.getAttribute("type");
        const VRXDeviceTypes code = VRXDeviceTypeFromString(type ? type : "");
        // Types that sort before K88S_DEVICE, and the R19 boot loader, make no Ethernet device
        // here; the caller gets null for them.
        if (code < K88S_DEVICE || code == R19_DEVICE)
            return nullptr;
        const char* id = element.getAttribute("id");
        // An element without an id gets the hash 0; one whose id is not a number makes stoul
        // throw.
        auto* device = new NXDevice(element.getAttribute("name"), code, Address(element.getAttribute("ip")),
                                    id ? unsigned(std::stoul(id)) : 0u);
        device->setThisDeviceFlag(true);
        return device;
    }
    void ProcessDeviceInformation(VRXHardware* device, const XMLNode& document) override
    {
        informed.push_back({device->deviceName(), document.getName() ? document.getName() : ""});
    }
    bool IsDeviceNX(const VRXHardware* hardware) const override
    {
        return dynamic_cast<const NXDevice*>(hardware) != nullptr;
    }
    uint32_t IPAddressOf(const VRXHardware* device) const override
    {
        // An unchecked cast, so the caller must have made sure with IsDeviceNX that this is an
        // NXDevice. IDHashOf needs the same.
        return static_cast<const NXDevice*>(device)->address;
    }
    uint32_t IDHashOf(const VRXHardware* device) const override { return static_cast<const NXDevice*>(device)->idHash; }
    VRXHardware* CreateProbe(const char* dotted, const char* name, VRXSystem*) override
    {
        probes.push_back(std::string(name) + " " + dotted);
        auto* probe = new NXDevice(name, R58_DEVICE, Address(dotted), 0);
        // The result that the probe's start-up will give, so a test can let a probe fail before it
        // is announced.
        probe->startResult = probeStarts;
        return probe;
    }
    bool Announce(VRXHardware* device, const XMLNode* system, VRX_Return* result) override
    {
        auto* nx = static_cast<NXDevice*>(device);
        nx->calls.push_back(system ? "announce system" : "announce own");
        if (onAnnounce)
            onAnnounce();
        // An answer scripted for the address wins over probeAnswer. Only probeAnswer serves for
        // addresses without one, and it reports a timeout unless changed.
        const ProbeAnswer& answer = answers.count(nx->address) ? answers[nx->address] : probeAnswer;
        result->error = answer.error;
        result->message = answer.message;
        // The caller's buffer needs room for the text and its terminating NUL, since no size is
        // passed. A null buffer is left alone, and error and message are still set.
        if (result->data)
            std::memcpy(result->data, answer.text.c_str(), answer.text.size() + 1);
        return answer.error == VRX_SUCCESS;
    }
    bool Discover(VRXHardware* device, VRX_Return* result) override
    {
        auto* nx = static_cast<NXDevice*>(device);
        nx->calls.push_back("discover");
        result->error = discoverError;
        // With giveBoards off, a discovery succeeds but finds nothing.
        if (discoverError == VRX_SUCCESS && giveBoards)
            GiveLoopWithBoard(device);
        return discoverError == VRX_SUCCESS;
    }

    bool offered = true;
    std::vector<Reply> replies;
    bool announceAllWorks = true;
    int announceAlls = 0;
    std::function<void()> beforeReplies;
    std::function<void()> onAnnounce;
    std::vector<std::pair<std::string, std::string>> informed;
    std::vector<std::string> probes;
    bool probeStarts = true;
    ProbeAnswer probeAnswer;
    std::map<uint32_t, ProbeAnswer> answers;
    VRX_Error discoverError = VRX_SUCCESS;
    bool giveBoards = true;
};

class FakeLoop : public Tracebench::LoopDiscoveryBackend {
public:
    struct LockReply {
        std::string address;
        std::string name; // bytes 6 on, at most 32 of them
    };
    struct Made {
        std::string name;
        std::string address;
        uint16_t port;
    };

    bool available() const override { return offered; }
    bool LockQueryAll(VRXCompletionFunction handler) override
    {
        ++lockQueryAlls;
        for (const LockReply& reply : replies) {
            // Bytes 6 to 37 hold the name padded with zeros, and x fills the rest. A name of 32
            // characters therefore has no NUL behind it, and a reader that does not stop at 32
            // runs on into the x bytes.
            uint8_t record[70];
            std::memset(record, 'x', sizeof record);
            std::memset(record + 6, 0, 32);
            std::memcpy(record + 6, reply.name.data(), std::min<size_t>(reply.name.size(), 32));
            // Laid out like a sockaddr_in, with the address in bytes 4 to 7. It travels in the
            // hardware argument but is no such object, so the handler may only read it as bytes.
            uint8_t sender[16] = {};
            const uint32_t address = Address(reply.address.c_str());
            std::memcpy(sender + 4, &address, 4);
            handler(VRX_Return(VRX_SUCCESS, VRX_DataTypes(105), record, reinterpret_cast<VRXHardware*>(sender)));
            // The size is given because the record contains zero bytes, at which a plain C string
            // would end.
            records.emplace_back(reinterpret_cast<const char*>(record), sizeof record);
        }
        return lockQueryAllWorks;
    }
    VRXHardware* CreateController(const char* name, uint32_t address, uint16_t port) override
    {
        made.push_back({name, Dotted(address), port});
        auto* controller = new Controller(name, address, port);
        controller->startResult = !refuseStart.count(Dotted(address) + ":" + std::to_string(port));
        return controller;
    }
    bool LockQuery(VRXHardware* controller, VRX_Return* result) override
    {
        auto* c = static_cast<Controller*>(controller);
        const std::string key = Dotted(c->address) + ":" + std::to_string(c->port);
        queried.push_back(key);
        // A controller that was not started, or whose start failed, times out just like one listed
        // as silent.
        if (!controller->isRunning() || silent.count(key)) {
            result->error = VRX_TIMEOUT;
            return false;
        }
        result->error = VRX_SUCCESS;
        // Names go by address alone, whereas silent goes by address and port. Without a scripted
        // name the query succeeds and leaves the caller's record as it was.
        if (result->data && lockNames.count(Dotted(c->address))) {
            auto* record = static_cast<uint8_t*>(result->data);
            const std::string& text = lockNames[Dotted(c->address)];
            // The name goes to byte 6, the same place as in the records of LockQueryAll.
            std::memcpy(record + 6, text.c_str(), text.size() + 1);
        }
        return true;
    }
    void QueueLockQuery(VRXHardware* controller) override { queued.push_back(controller->deviceName()); }
    bool IsController(const VRXHardware* hardware) const override
    {
        return dynamic_cast<const Controller*>(hardware) != nullptr;
    }
    uint32_t IPAddressOf(const VRXHardware* controller) const override
    {
        return static_cast<const Controller*>(controller)->address;
    }
    bool EnableFastUpdate(VRXHardware*, bool on, unsigned rate, unsigned second, VRX_Return* result) override
    {
        // The call is noted whether or not it is scripted to fail; off with rate 0 and second 4
        // becomes "off 0 4".
        fastUpdates.push_back(std::string(on ? "on " : "off ") + std::to_string(rate) + " " + std::to_string(second));
        result->error = on ? enableError : disableError;
        return result->error == VRX_SUCCESS;
    }
    bool Discover(VRXHardware* controller, VRX_Return* result) override
    {
        result->error = discoverError;
        if (discoverError == VRX_SUCCESS)
            GiveLoopWithBoard(controller);
        return discoverError == VRX_SUCCESS;
    }
    VRXHardware* CreateBootLoader(uint32_t address, uint16_t port) override
    {
        made.push_back({"R19 Recovery", Dotted(address), port});
        // A plain Device, so neither double claims it as its own; its address and port are kept
        // only in made.
        return new ShellTest::Device("R19 Recovery", R19_DEVICE, 0);
    }

    bool offered = true;
    std::vector<LockReply> replies;
    bool lockQueryAllWorks = true;
    int lockQueryAlls = 0;
    std::vector<std::string> records;
    std::vector<Made> made;
    std::vector<std::string> queried;
    std::set<std::string> silent;     // "address:port" that give no lock answer
    std::set<std::string> refuseStart; // "address:port" whose start-up fails
    std::map<std::string, std::string> lockNames;
    std::vector<std::string> queued;
    std::vector<std::string> fastUpdates;
    VRX_Error enableError = VRX_SUCCESS;
    VRX_Error disableError = VRX_SUCCESS;
    VRX_Error discoverError = VRX_SUCCESS;
};

// Answers as scripted and remembers whom it was asked about.
struct Pinger {
    Tracebench::PingResult operator()(const QHostAddress& address)
    {
        // Pings may come from several threads at once, so recording the target and looking up its
        // answer happen under one lock. An address without a script counts as answering.
        std::lock_guard<std::mutex> hold(*lock);
        targets->push_back(address.toString().toStdString());
        auto it = answers->find(address.toString().toStdString());
        return it == answers->end() ? Tracebench::PingResult::Answered : it->second;
    }
    // State sits behind shared pointers, so all copies of a Pinger use the same lock, targets and
    // answers, and a test can change them through its own copy. A std::mutex held by value would
    // also make the type impossible to copy.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> targets = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::map<std::string, Tracebench::PingResult>> answers =
        std::make_shared<std::map<std::string, Tracebench::PingResult>>();
};

// Remembers what a task reports; what it hands over goes into its system.
class RecordingRun : public Tracebench::DiscoveryRun {
public:
    explicit RecordingRun(VRXSystem* system) : _system(system) {}
    VRXSystem* system() const override { return _system; }
    void Progress() override { ++progress; }
    void Error(const QString& text) override { errors << text; }
    void Found(VRXHardware* hardware) override
    {
        found.push_back(hardware);
        // Source and system are noted before AddLoop takes the object in, so they show it as the
        // task handed it over.
        sourceAtFound.push_back(hardware->creationSource());
        systemAtFound.push_back(hardware->vrxSystem());
        _system->AddLoop(hardware);
    }
    bool ClearSystem(int) override
    {
        // Only counts the request and gives the scripted result; the system itself keeps its
        // content.
        ++clears;
        return clearWorks;
    }
    bool cancelled() const override { return cancel; }

    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (VRXHardware* hardware : found)
            list.push_back(hardware->deviceName());
        return list;
    }

    int progress = 0;
    int clears = 0;
    bool clearWorks = true;
    bool cancel = false;
    QStringList errors;
    std::vector<VRXHardware*> found;
    std::vector<VRXHardwareCreationSource> sourceAtFound;
    std::vector<VRXSystem*> systemAtFound;

private:
    VRXSystem* _system;
};

// The debug lines written while it lives.
class DebugLines {
public:
    DebugLines()
    {
        // The list is shared by all instances, so each new one starts from an empty list. It is
        // cleared before Take is installed, so lines that arrive from then on are kept.
        lines().clear();
        _previous = qInstallMessageHandler(&DebugLines::Take);
    }
    ~DebugLines() { qInstallMessageHandler(_previous); }
    // Static because Qt's message handler is a plain function without a context argument. It takes
    // no lock itself, so a direct caller must be sure that no other thread is writing messages.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    bool contains(const QString& text) const
    {
        std::lock_guard<std::mutex> hold(Lock());
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }
    int count(const QString& text) const
    {
        std::lock_guard<std::mutex> hold(Lock());
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Take(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // Messages can come from any thread. They are only stored, not passed on to the previous
        // handler, so they stay out of the normal output while the object lives.
        std::lock_guard<std::mutex> hold(Lock());
        lines() << text;
    }
    QtMessageHandler _previous;
};

} // namespace DiscoveryTest
