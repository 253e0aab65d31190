#include "SimTestSupport.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "files/VRXFirmwareImage.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/R47/R47.h"
#include "nx/R58/R58.h"
#include "sim/VRXSimSettings.h"

namespace SimTest {

IPConfiguration Configuration(const char* dotted, const char* name, uint16_t portNetworkOrder)
{
    IPConfiguration configuration{};
    configuration.mode = IP_STATIC_IPV4;
    configuration.ip = Address(dotted);
    configuration.netmask = Address("255.255.255.0");
    configuration.portAndTimeout = portNetworkOrder;
    // One byte less than the array is copied. As the structure starts zeroed, a name that is too
    // long is cut and still ends in a zero.
    std::strncpy(configuration.name, name, sizeof configuration.name - 1);
    return configuration;
}

// ---- Recorder ----

void Recorder::add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(_lock);
    _lines.push_back(line);
}

bool Recorder::ProcessUpdates(VRX_Return* result)
{
    add("update " + std::to_string(result->type));
    return true;
}

bool Recorder::ProcessSingleUpdate(const VRX_Return* result)
{
    add("single " + std::to_string(result->error));
    return true;
}

bool Recorder::ProcessStatus(DeviceStatus)
{
    add("status");
    return true;
}

bool Recorder::ProcessDeviceEvent(DeviceEvent* event)
{
    add(std::string("event ") + event->text);
    return true;
}

std::vector<std::string> Recorder::lines() const
{
    // Returns a copy made under the lock, so the caller can walk it while the device goes on
    // adding lines.
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
}

std::vector<std::string> Recorder::events() const
{
    std::vector<std::string> events;
    for (const std::string& line : lines()) {
        // "event " is six characters, so "event started" gives "started". Other kinds of line are
        // left out and the order is kept.
        if (line.compare(0, 6, "event ") == 0)
            events.push_back(line.substr(6));
    }
    return events;
}

void Recorder::clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    _lines.clear();
}

bool Recorder::WaitForLine(const std::string& line, std::chrono::milliseconds bound) const
{
    // Each try takes a fresh copy through lines(), so the lock is free between tries and the
    // device can add the awaited line.
    return WaitFor(
        [&] {
            for (const std::string& seen : lines()) {
                if (seen == line)
                    return true;
            }
            return false;
        },
        bound);
}

// ---- MessageLog ----

namespace {

// The callback is a bare function with no context argument, so the log cannot belong to an object
// and does not tell devices apart.
std::mutex logLock;
std::vector<Processed> logged;

void logMessage(VRXLoopInMessage* message)
{
    Processed entry{};
    // Null for a message that answers no command. It is then logged with command 0, which is what
    // TakeReplies filters on.
    VRXLoopOutMessage* out = message->GetOutMessage();
    entry.command = out ? out->GetCommand() : 0;
    entry.busy = out && out->GetSource() && out->GetSource()->isBusy();
    entry.messageType = message->GetMessageType();
    entry.code = message->GetErrorCode();
    entry.text = message->GetErrorMessage() ? message->GetErrorMessage() : "";
    const VRXLoopMessage::Message data = message->GetData();
    // The bytes are copied, so the entry does not depend on the message's buffer after the
    // callback returns.
    if (data.data)
        entry.data.assign(data.data, data.data + data.length);
    // Locked only for the append, after the message has been read.
    std::lock_guard<std::mutex> guard(logLock);
    logged.push_back(entry);
}

// Atomic, so a test can move the time while another thread reads it.
std::atomic<int64_t> manualNow{0};

int64_t manualClock()
{
    return manualNow.load();
}

} // namespace

void MessageLog::Attach(VRXHardware* device)
{
    // Emptied before the callback is set, so entries of an earlier device are not taken for this
    // one's.
    Clear();
    device->SetMessageCallback(&logMessage);
}

void MessageLog::Detach(VRXHardware* device)
{
    device->SetMessageCallback(nullptr);
}

std::vector<Processed> MessageLog::Take()
{
    std::lock_guard<std::mutex> guard(logLock);
    std::vector<Processed> taken;
    // Swapping under the lock hands over the entries and empties the log in one step, so an entry
    // added meanwhile is neither lost nor returned twice.
    taken.swap(logged);
    return taken;
}

std::vector<Processed> MessageLog::TakeReplies()
{
    std::vector<Processed> replies;
    // Take empties the log, so the unsolicited messages passed over here are gone as well.
    for (const Processed& entry : Take()) {
        if (entry.command != 0)
            replies.push_back(entry);
    }
    return replies;
}

void MessageLog::Clear()
{
    std::lock_guard<std::mutex> guard(logLock);
    logged.clear();
}

// ---- ManualClock ----

ManualClock::ManualClock()
{
    // Every test starts at one second. The time is set before the clock is installed, so no reader
    // sees the value an earlier test left.
    manualNow.store(1000000);
    VRXSimSettings::SetClock(&manualClock);
}

ManualClock::~ManualClock()
{
    VRXSimSettings::SetClock(nullptr);
}

void ManualClock::Set(int64_t microseconds)
{
    manualNow.store(microseconds);
}

void ManualClock::AdvanceMs(int64_t milliseconds)
{
    // The clock counts microseconds: advancing by 5 ms adds 5000.
    manualNow.fetch_add(milliseconds * 1000);
}

int64_t ManualClock::Now()
{
    return manualNow.load();
}

// ---- SilentListener ----

SilentListener::SilentListener()
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The tests run left to right and stop at the first failure, so a socket that could not be
    // made is never bound.
    if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_socket, SOMAXCONN) != 0 ||
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "the silent listener could not listen";
        // No thread is started and the port stays 0. The destructor copes with this through its
        // joinable() and descriptor checks.
        return;
    }
    _port = address.sin_port;
    _thread = std::thread([this] { Serve(); });
}

SilentListener::~SilentListener()
{
    // The flag is seen within one poll timeout of about 10 ms. The listening socket is closed only
    // after the join, because the thread still polls it until then.
    _stop.store(true);
    if (_thread.joinable())
        _thread.join();
    if (_socket >= 0)
        ::close(_socket);
}

void SilentListener::Serve()
{
    // Entry 0 is always the listener and the accepted connections follow it.
    std::vector<pollfd> watched{pollfd{_socket, POLLIN, 0}};
    char buffer[4096];
    while (!_stop.load()) {
        if (::poll(watched.data(), watched.size(), 10) <= 0)
            continue;
        // Goes from the back down to index 1, so erasing an entry moves only those already
        // handled. With three entries it visits 2, then 1.
        for (size_t i = watched.size(); i-- > 1;) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close by the peer and a negative value an error. Both end the
            // connection below.
            if (n > 0) {
                _bytes.fetch_add(size_t(n));
                continue;
            }
            ::close(watched[i].fd);
            watched.erase(watched.begin() + long(i));
        }
        // New connections are added only after the walk, so they are first looked at with results
        // of their own from the next poll.
        if (watched[0].revents & POLLIN) {
            const int accepted = ::accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
                watched.push_back(pollfd{accepted, POLLIN, 0});
        }
    }
    for (size_t i = 1; i < watched.size(); ++i)
        ::close(watched[i].fd);
}

// ---- PlayedSystem ----

void PlayedSystem::SetUp()
{
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    system.reset(new VRXSystem());
}

void PlayedSystem::TearDown()
{
    // Callbacks are removed before the delete, so a device being destroyed reports to nobody. The
    // system goes last because the devices were built with a pointer to it.
    for (VRXDeviceNX* device : devices) {
        MessageLog::Detach(device);
        device->setApplicationSubscriber(nullptr);
        delete device;
    }
    devices.clear();
    system.reset();
}

VRXDeviceNX* PlayedSystem::Play(VRXDeviceTypes type, const char* serial, bool start)
{
    VRXDeviceNX* device = nullptr;
    // Any type other than R58_DEVICE yields an R47.
    if (type == R58_DEVICE)
        device = new R58("127.0.0.1", "played", R58_DEVICE, nullptr, system.get());
    else
        device = new R47("127.0.0.1", "played", R47_DEVICE, nullptr, system.get());
    if (serial)
        device->setSerialNumber(serial);
    device->setThisDevice(true);
    devices.push_back(device);
    if (start)
        EXPECT_TRUE(device->StartUp());
    return device;
}

TierServer* PlayedSystem::PlayRecordingTiers(const char* serial)
{
    // The factory table is shared, so the former entry is kept and put back once the device has
    // been made and started.
    const VRXDeviceNX::ThisDeviceFactory saved = VRXDeviceNX::RegisterThisDeviceFactory(R47_DEVICE, &TierServer::Create);
    VRXDeviceNX* device = Play(R47_DEVICE, serial);
    VRXDeviceNX::RegisterThisDeviceFactory(R47_DEVICE, saved);
    // The cast relies on TierServer::Create having been the registered factory during Play.
    return static_cast<TierServer*>(device->implementation());
}

VRX_Error PlayedSystem::Send(VRXDeviceNX* device, uint8_t command, VRXMessageType type, const void* payload,
                             uint32_t length, uint8_t loop, uint8_t address, VRX_Return* result)
{
    VRX_Return local;
    // Callers that need only the code may pass no result. The local one stays valid because the
    // call below is synchronous.
    VRX_Return* target = result ? result : &local;
    auto* message = new VRXLoopOutMessage9Bit(device, loop, address, command, "test", payload, length, type,
                                              VRX_PRIORITY_HIGH);
    message->SetUserReturn(target);
    device->ProcessSynchronousMessage(message);
    return target->error;
}

} // namespace SimTest
