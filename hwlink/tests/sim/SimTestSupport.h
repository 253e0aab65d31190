// Fixtures of the simulated device side: a system with played devices of
// the real models, a subscriber that records what a device tells it, the
// in-messages a device processes, an injectable clock and small waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/VRXApplication.h"
#include "nx/VRXDeviceNX.h"
#include "sim/VRXDeviceNX_Server.h"
#include "system/VRXSystem.h"
#include "tests/support/LoopbackTestSupport.h"

namespace SimTest {

using namespace HwLink;

using LoopbackTest::Address;
using LoopbackTest::Image;
using LoopbackTest::PortmapperAvailable;

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    return LoopbackTest::WaitFor(condition, bound, std::chrono::milliseconds(2));
}
IPConfiguration Configuration(const char* dotted, const char* name, uint16_t portNetworkOrder = 0);

// What a device hands its subscriber, in order: "status", "update <type>",
// "event <text>", "single <code>".
class Recorder : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessSingleUpdate(const VRX_Return* result) override;
    bool ProcessStatus(DeviceStatus status) override;
    bool ProcessDeviceEvent(DeviceEvent* event) override;
    std::vector<std::string> lines() const;
    std::vector<std::string> events() const;
    void clear();
    bool WaitForLine(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

private:
    void add(const std::string& line);
    mutable std::mutex _lock;
    std::vector<std::string> _lines;
};

// The in-messages a device processed: the command each answers (0 for an
// unsolicited one), its type, code, text and data. One device at a time.
struct Processed {
    int command;
    bool busy; // the device's busy bit as the reply came
    int messageType;
    int32_t code;
    std::string text;
    std::vector<uint8_t> data;
};
class MessageLog {
public:
    static void Attach(VRXHardware* device);
    static void Detach(VRXHardware* device);
    static std::vector<Processed> Take();
    // The replies only (what answers a command).
    static std::vector<Processed> TakeReplies();
    static void Clear();
};

// A clock the test moves (microseconds); installed while the object lives.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    static void Set(int64_t microseconds);
    static void AdvanceMs(int64_t milliseconds);
    static int64_t Now();
};

// A played device's side that records the tier of every post instead of
// posting (register it with VRXDeviceNX::RegisterThisDeviceFactory).
class TierServer : public VRXDeviceNX_Server {
public:
    explicit TierServer(VRXDeviceNX* device) : VRXDeviceNX_Server(device) {}
    static AbstractDeviceNX* Create(VRXDeviceNX* device) { return new TierServer(device); }
    std::vector<int32_t> tiers() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _tiers;
    }

protected:
    bool PostUpdate(UpdateRates tier) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _tiers.push_back(tier);
        return true;
    }

private:
    mutable std::mutex _lock;
    std::vector<int32_t> _tiers;
};

// A TCP listener on 127.0.0.1 that accepts every connection and reads
// what arrives, but never answers.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // Network order; 0 when it could not listen.
    uint16_t port() const { return _port; }
    // The bytes read so far, over every connection.
    size_t bytes() const { return _bytes.load(); }

private:
    void Serve();
    int _socket = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<size_t> _bytes{0};
    std::thread _thread;
};

// A system with played devices, stopped and freed at the end.
class PlayedSystem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A played device of the model (R58 or R47), in the system, with the
    // serial, started unless said otherwise.
    VRXDeviceNX* Play(VRXDeviceTypes type, const char* serial, bool start = true);
    // A started R47 played by a TierServer.
    TierServer* PlayRecordingTiers(const char* serial);
    // A synchronous out-message to the device; the result's code.
    VRX_Error Send(VRXDeviceNX* device, uint8_t command, VRXMessageType type, const void* payload = nullptr,
                   uint32_t length = 0, uint8_t loop = 0, uint8_t address = 0, VRX_Return* result = nullptr);

    std::unique_ptr<VRXSystem> system;
    std::vector<VRXDeviceNX*> devices;
    Recorder recorder;
};

} // namespace SimTest
