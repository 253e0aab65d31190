// A board model of the tests' own, registered for every board type while a
// test runs, a carrier that keeps what its loop hands it, and a subscriber
// that records what it is told.
#pragma once

#include "boards/VRXBoard.h"
#include "boards/VRXBoardModels.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "system/VRXBoardChannel.h"
#include "system/VRXChannelFactory.h"

#include <stdexcept>
#include <string>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace BoardTest {

using namespace HwLink;

// Record types of the test model.
constexpr VRX_DataTypes kValueData = VRX_DataTypes(201);
constexpr VRX_DataTypes kOutputData = VRX_DataTypes(202);
constexpr VRX_DataTypes kCalibrationData = VRX_DataTypes(203);
constexpr VRX_DataTypes kConfigurationData = VRX_DataTypes(204);
constexpr VRX_DataTypes kDeviceData = VRX_DataTypes(205);
constexpr VRX_DataTypes kSampleData = VRX_DataTypes(206);

// Decodes every hook into a small record of fixed length, as the models do.
class TestBoard : public VRXBoard {
public:
    TestBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent)
        : VRXBoard(name, type, address, parent)
    {
    }
    ~TestBoard() override { Shutdown(); }

    void ProcessDeviceMessage(VRXLoopInMessage* message) override
    {
        const VRXLoopMessage::Message data = message->GetData();
        std::lock_guard<std::mutex> guard(lock);
        device.assign(data.data, data.data + data.length);
        CompleteReply(message, kDeviceData, device.data(), unsigned(device.size()));
    }
    void ProcessBoardValue(VRXLoopInMessage* message) override { Decode(message, value, kValueData); }
    VRX_Return ProcessBoardOutput(VRXLoopInMessage* message) override
    {
        Decode(message, output, kOutputData);
        return VRX_Return(message->GetErrorCode(), kOutputData, output, this);
    }
    void ProcessBoardCalibration(VRXLoopInMessage* message) override
    {
        Decode(message, calibration, kCalibrationData);
    }
    void ProcessBoardConfiguration(VRXLoopInMessage* message) override
    {
        Decode(message, configuration, kConfigurationData);
    }
    void ProcessSingleIO(VRXLoopInMessage* message) override
    {
        ++singleIO;
        if (!message->GetOutMessage()) {
            ++unsolicited;
            return;
        }
        if (message->GetErrorCode() != VRX_SUCCESS) {
            CompleteReply(message);
            return;
        }
        Decode(message, sample, kSampleData);
        NotifyInputChannels();
    }
    bool SendPresetParameters() override
    {
        ++presets;
        return true;
    }

    template <size_t N>
    void Decode(VRXLoopInMessage* message, uint8_t (&record)[N], VRX_DataTypes type)
    {
        const VRXLoopMessage::Message data = message->GetData();
        if (data.length != N) {
            ProcessCorruptMessage(message);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            std::memcpy(record, data.data, N);
        }
        CompleteReply(message, type, record, N);
    }

    using VRXBoard::NotifyInputChannels;
    using VRXBoard::NotifyOutputChannels;
    using VRXBoard::SendCommand;
    using VRXBoard::_bufferedMode;
    using VRXBoard::_collectionArmed;

    std::mutex lock;
    uint8_t value[2] = {};
    uint8_t output[4] = {};
    uint8_t calibration[8] = {};
    uint8_t configuration[2] = {};
    uint8_t sample[4] = {};
    std::vector<uint8_t> device;
    std::atomic<int> presets{0};
    std::atomic<int> singleIO{0};
    std::atomic<int> unsolicited{0};
};

template <VRXDeviceTypes Type>
VRXBoard* CreateTestBoard(const char* name, uint8_t address, VRXHardware* parent)
{
    return new TestBoard(name, Type, address, parent);
}

// What each model's attribute reader saw, keyed by board name.
inline std::vector<std::pair<std::string, std::string>>& attributesSeen()
{
    static std::vector<std::pair<std::string, std::string>> seen;
    return seen;
}

inline void ReadTestAttributes(VRXBoard* board, const XMLNode& element)
{
    if (const char* rate = element.getAttribute("ramp_rate"))
        attributesSeen().emplace_back(board->deviceName(), rate);
}

// Registers the test model for every board type for the life of the
// object, then puts back what was there.
class ScopedBoardModels {
public:
    ScopedBoardModels()
    {
        Register<V17_BOARD>();
        Register<V43_BOARD>();
        Register<J31_BOARD>();
        Register<Q91_BOARD>();
        Register<Q12_BOARD>();
        Register<Z66_BOARD>();
        Register<X84_BOARD>();
        Register<Y37_BOARD>();
        Register<K14_BOARD>();
        Register<K88_BOARD>();
        Register<Q45_BOARD>();
        Register<Q46_BOARD>();
        Register<W53_BOARD>();
        Register<J61_BOARD>();
        Register<QZ5_BOARD>();
        attributesSeen().clear();
    }
    ~ScopedBoardModels()
    {
        for (const auto& entry : _previous)
            VRXBoardModels::RegisterModel(entry.first, entry.second);
    }

private:
    template <VRXDeviceTypes Type>
    void Register()
    {
        VRXBoardModels::Model model;
        model.create = &CreateTestBoard<Type>;
        model.readAttributes = &ReadTestAttributes;
        VRXBoardModels::Model previous;
        VRXBoardModels::RegisterModel(Type, model, &previous);
        _previous.emplace_back(Type, previous);
    }
    std::vector<std::pair<VRXDeviceTypes, VRXBoardModels::Model>> _previous;
};

// The parent of a loop in unit tests: keeps every message the loop hands
// it (the test decides what becomes of them).
class Carrier : public VRXHardware {
public:
    explicit Carrier(bool thisDevice = false) : VRXHardware("carrier", R22_LOOP_CONTROLLER, 10)
    {
        setThisDevice(thisDevice);
    }
    ~Carrier() override
    {
        for (VRXLoopOutMessage* message : out)
            delete message;
        for (VRXLoopInMessage* message : in)
            delete message;
    }
    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        out.push_back(message);
        return true;
    }
    bool ProcessInMessage(VRXLoopInMessage* message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        in.push_back(message);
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

    // Takes the oldest kept out-message.
    VRXLoopOutMessage* TakeOut()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (out.empty())
            return nullptr;
        VRXLoopOutMessage* message = out.front();
        out.erase(out.begin());
        return message;
    }
    size_t OutCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return out.size();
    }

    std::mutex lock;
    std::vector<VRXLoopOutMessage*> out;
    std::vector<VRXLoopInMessage*> in;
};

class RecordingSubscriber : public VRXApplication {
public:
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        single.push_back(*result);
        return true;
    }
    bool ProcessUpdates(VRX_Return* result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        updates.push_back(*result);
        return true;
    }
    bool ProcessStatus(DeviceStatus status) override
    {
        std::lock_guard<std::mutex> guard(lock);
        statuses.push_back(status.status);
        return true;
    }
    std::mutex lock;
    std::vector<VRX_Return> single;
    std::vector<VRX_Return> updates;
    std::vector<uint32_t> statuses;
};

// A board channel: "..._in..." is an input, any other wire an output, and
// a wire "bad" is refused by throwing, as the models' parsers do.
class TestChannel : public VRXBoardChannel {
public:
    TestChannel(const char* name, const char* wire) : VRXBoardChannel(name, wire) {}
    void ResolveDataTypeAndDirection() override
    {
        const std::string wire = GetWireName();
        if (wire == "bad")
            throw std::runtime_error("Invalid wire assignment in test channel");
        setDataType(VRX_CHANNEL_ANALOG);
        setDataDirection(wire.find("_in") != std::string::npos ? VRX_CHANNEL_IN : VRX_CHANNEL_OUT);
    }
    bool SetValue(const VRXChannelData&) override { return false; }
    static VRXChannel* Make(const char* name, const char* wire) { return new TestChannel(name, wire); }
};

// X84 boards get test channels for the life of the object.
class ScopedX84Channels {
public:
    ScopedX84Channels() { VRXChannelFactory::Register(X84_BOARD, &TestChannel::Make, &_previous); }
    ~ScopedX84Channels()
    {
        VRXChannel::ClearVRXChannelCollection();
        VRXChannelFactory::Register(X84_BOARD, _previous);
    }

private:
    VRXChannelFactory::Creator _previous = nullptr;
};

// The fast-update hand-over bound for the life of the object, then the
// one there was. Tests that look at a decoded record at once give the board
// thread far longer than the few milliseconds of the default, which a
// loaded machine can take.
class ScopedHandOverWait {
public:
    explicit ScopedHandOverWait(unsigned milliseconds) : _previous(VRXBoard::GetFastUpdateHandOverWait())
    {
        VRXBoard::SetFastUpdateHandOverWait(milliseconds);
    }
    ~ScopedHandOverWait() { VRXBoard::SetFastUpdateHandOverWait(_previous); }
    ScopedHandOverWait(const ScopedHandOverWait&) = delete;
    ScopedHandOverWait& operator=(const ScopedHandOverWait&) = delete;

private:
    unsigned _previous;
};

// The completions the asynchronous forms receive.
struct Completions {
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<VRX_Return>& list()
    {
        static std::vector<VRX_Return> results;
        return results;
    }
    static void Record(VRX_Return result)
    {
        std::lock_guard<std::mutex> guard(lock());
        list().push_back(result);
    }
    static size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock());
        return list().size();
    }
    static std::vector<VRX_Return> Take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<VRX_Return> taken;
        taken.swap(list());
        return taken;
    }
};

// A reply to out with that status byte and payload.
inline VRXLoopInMessage9Bit* ReplyTo(VRXLoopOutMessage* out, uint8_t status,
                                     const std::vector<uint8_t>& data = {})
{
    return new VRXLoopInMessage9Bit(status, data.data(), uint32_t(data.size()), out);
}

// A reply to the generic command 219 (fast I/O), which nothing sends,
// decoded by the board at once: the code it completed with, or 12 (pending)
// when it completed nothing.
inline VRX_Error FastIOReply(VRXBoard& board, const std::vector<uint8_t>& message)
{
    static const uint8_t none[2] = {0, 0};
    VRXLoopOutMessage* out = board.GetLoopOutMessage(&board, board.address(), VRXBoard::FAST_IO, "FASTIO", none,
                                                     sizeof none, VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
    if (!out)
        return VRX_CLIENT_NOT_INITIALISED;
    VRX_Return result(VRX_PENDING);
    out->SetUserReturn(&result);
    board.DoProcessInMessage(ReplyTo(out, 0x01, message));
    return result.error;
}

// Polls a condition up to the limit; for threads of the library.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace BoardTest
