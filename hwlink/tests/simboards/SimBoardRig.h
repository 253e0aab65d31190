// A board of a model built from its "board" element on loop 1 of a carrier
// that plays its device here, so the factory attaches the model's
// simulator; the test plays the carrying device's part by handing every
// command the board sends to the simulator and decoding the board's
// in-queue on its own thread. Subscribers of the models record the typed
// records their dispatch hands them.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/LoopbackTestSupport.h"

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/Q91/Q91Application.h"
#include "boards/VRXExternalBiasApplication.h"
#include "boards/QZ5/QZ5Application.h"
#include "boards/X84/X84Application.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/R58/R58.h"
#include "platform/XMLNode.h"
#include "sim/VRXBoard_Sim.h"
#include "system/VRXSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SimBoardTest {

using namespace HwLink;
using BoardTest::Completions;

inline std::vector<uint8_t> Bytes(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

template <class Record>
std::vector<uint8_t> Bytes(const Record& record)
{
    return Bytes(&record, sizeof record);
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline float F32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    float value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// What a subscriber was handed, by handler.
class Heard {
public:
    template <class Record>
    bool Add(const char* what, const Record* record)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _items.emplace_back(what, record ? Bytes(*record) : std::vector<uint8_t>());
        return true;
    }
    size_t Count(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(_lock);
        size_t n = 0;
        for (const auto& item : _items)
            n += item.first == what;
        return n;
    }
    std::vector<uint8_t> Last(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (auto it = _items.rbegin(); it != _items.rend(); ++it)
            if (it->first == what)
                return it->second;
        return {};
    }
    size_t Total()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _items.size();
    }

private:
    std::mutex _lock;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> _items;
};

// A model's subscriber that records what each of its typed handlers gets.
template <class App, class Data, class Configuration, class Calibration, class Value, class Output>
class TypedHeard : public App, public Heard {
public:
    bool ProcessData(Data* r) override { return Add("data", r); }
    bool ProcessConfiguration(Configuration* r) override { return Add("configuration", r); }
    bool ProcessCalibration(Calibration* r) override { return Add("calibration", r); }
    bool ProcessBoardValue(Value* r) override { return Add("value", r); }
    bool ProcessBoardOutput(Output* r) override { return Add("output", r); }
};

template <class App, class Board>
using BoardHeard = TypedHeard<App, typename Board::DataRecord, typename Board::ConfigurationRecord,
                              typename Board::CalibrationRecord, typename Board::ValueRecord,
                              typename Board::OutputRecord>;

template <class Board>
class IOHeard : public BoardHeard<VRXIOBoardApplication<Board>, Board> {
public:
    bool ProcessBoardTemperature(float* r) override { return this->Add("temperature", r); }
};

template <class Board>
using ExternalBiasHeard = BoardHeard<VRXExternalBiasApplication<Board>, Board>;

using X84Heard = TypedHeard<X84Application, X84::VRX_DataX84, X84::VRX_ConfigurationX84,
                            X84::VRX_CalibrationX84, X84::VRX_ValueX84, X84::VRX_OutputX84>;
using Q91Heard = TypedHeard<Q91Application, Q91::VRX_DataQ91, Q91::VRX_ConfigurationQ91,
                            Q91::VRX_CalibrationQ91, Q91::VRX_ValueQ91, Q91::VRX_OutputQ91>;
using QZ5Heard = TypedHeard<QZ5Application, QZ5::VRX_DataQZ5, QZ5::VRX_ConfigurationQZ5,
                            QZ5::VRX_CalibrationQZ5, QZ5::VRX_ValueQZ5, QZ5::VRX_OutputQZ5>;

// An unsolicited frame the board decoded.
struct Sample {
    uint8_t status = 0;
    int type = 0;
    VRX_Error code = VRX_SUCCESS;
    std::vector<uint8_t> data;
};

// Sees every in-message the board decodes (the board's message callback),
// keeps the unsolicited ones and counts the markers that Rig::Settle puts
// into the board's in-queue.
struct Tap {
    static constexpr uint8_t kMarker[4] = {'M', 'A', 'R', 'K'};
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Sample>& samples()
    {
        static std::vector<Sample> list;
        return list;
    }
    static std::atomic<unsigned>& markers()
    {
        static std::atomic<unsigned> n{0};
        return n;
    }
    static void Record(VRXLoopInMessage* message)
    {
        if (message->GetOutMessage())
            return;
        const VRXLoopMessage::Message data = message->GetData();
        if (data.length == sizeof kMarker && std::memcmp(data.data, kMarker, sizeof kMarker) == 0 &&
            message->GetErrorCode() == VRX_Error(-1)) {
            ++markers();
            return;
        }
        Sample sample;
        sample.status = message->GetStatus();
        sample.type = message->GetMessageType();
        sample.code = message->GetErrorCode();
        sample.data.assign(data.data, data.data + data.length);
        std::lock_guard<std::mutex> guard(lock());
        samples().push_back(sample);
    }
    static std::vector<Sample> Take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<Sample> taken;
        taken.swap(samples());
        return taken;
    }
};

// The device that carries the loop, played here: its own thread hands
// each command of its boards to the board's simulator, as the messaging
// thread of a played device does.
class PlayedDevice : public BoardTest::Carrier {
public:
    PlayedDevice() : BoardTest::Carrier(true)
    {
        _thread = std::thread([this] { Run(); });
    }
    ~PlayedDevice() override
    {
        Stop();
        for (VRXLoopOutMessage* message : _queue)
            delete message;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _stopping = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
    }

    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _queue.push_back(message);
        }
        _wake.notify_all();
        return true;
    }

    // Hands a command to its board's simulator, as the device's executor.
    static void Pass(VRXLoopOutMessage* out)
    {
        auto* frame = dynamic_cast<VRXLoopOutMessage9Bit*>(out);
        auto* board = dynamic_cast<VRXBoard*>(out->GetSource());
        VRXBoard_Sim* sim = board ? board->simulator() : nullptr;
        if (!frame || !sim) {
            ADD_FAILURE() << "a command without a simulated board";
            delete out;
            return;
        }
        if (frame->GetMessageType() == VRX_BOARD_SPECIFIC_MESSAGE)
            sim->ProcessDeviceSpecificCommand(frame);
        else
            sim->ProcessCommand(frame);
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(_lock);
        for (;;) {
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            VRXLoopOutMessage* out = _queue.front();
            _queue.pop_front();
            lock.unlock();
            Pass(out);
            lock.lock();
        }
    }

    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<VRXLoopOutMessage*> _queue;
    bool _stopping = false;
    std::thread _thread;
};

// What carries the board's loop: the stand-in above, which hands the
// board's commands straight to its simulator, or a played R58 with its
// command executor and worker. While the rig drives the samples itself the
// R58's worker is held off the boards (the controller state that means a
// rebuild).
enum class Carrier { StandIn, PlayedR58 };

inline const char* CarrierName(Carrier carrier)
{
    return carrier == Carrier::StandIn ? "StandIn" : "PlayedR58";
}

using LoopbackTest::PortmapperAvailable;

// The simulator tests run once on each carrier.
class CarrierTest : public ::testing::TestWithParam<Carrier> {
};

#define INSTANTIATE_ON_BOTH_CARRIERS(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Carriers, Suite,                                                       \
                             ::testing::Values(Carrier::StandIn, Carrier::PlayedR58),               \
                             [](const ::testing::TestParamInfo<Carrier>& info) {                    \
                                 return std::string(CarrierName(info.param));                       \
                             })

// Skips where the played R58 cannot be served, else the rig must be whole.
#define ASSERT_RIG_READY(rig)                                                                       \
    do {                                                                                            \
        if ((rig).carrier == Carrier::PlayedR58 && !PortmapperAvailable())                          \
            GTEST_SKIP() << "no port mapper on 127.0.0.1";                                          \
        ASSERT_TRUE((rig).Ready());                                                                 \
        ASSERT_TRUE((rig).started);                                                                 \
    } while (0)

// A started board of the model at address 3 of loop 1 of a played device,
// built from its "board" element. Its start-up queries are answered by
// the time the constructor returns.
template <class Board, class Sim, class Subscriber>
class Rig {
public:
    explicit Rig(const char* type, Carrier carrier = Carrier::StandIn, bool workerRuns = false)
        : carrier(carrier)
    {
        if (carrier == Carrier::PlayedR58 && !PortmapperAvailable())
            return;
        VRXHardware* parent = &standIn;
        if (carrier == Carrier::PlayedR58) {
            system.reset(new VRXSystem());
            device = new R58("127.0.0.1", "played", R58_DEVICE, nullptr, system.get());
            device->setSerialNumber("0000005801");
            device->setThisDevice(true);
            parent = device;
        }
        loop = new VRXLoop9Bit("loop_1", 1, parent);
        const std::string text = std::string("<board type='") + type + "' name='sim' address='3'/>";
        VRXHardware* made = VRXBoard::CreateBoardFromXML(XMLNode::parseString(text.c_str(), "board"), loop);
        board = dynamic_cast<Board*>(made);
        sim = board ? dynamic_cast<Sim*>(board->simulator()) : nullptr;
        if (carrier == Carrier::PlayedR58) {
            device->AddSubDevice(loop, 0);
            if (made)
                loop->PlaceInSlot(made, 3);
        } else {
            ownedLoop.reset(loop);
            ownedBoard.reset(made);
        }
        Tap::Take();
        if (!Ready())
            return;
        board->setApplicationSubscriber(&heard);
        board->SetMessageCallback(&Tap::Record);
        if (device) {
            started = device->StartUp();
            if (!workerRuns)
                device->setControllerState(CONTROLLER_REBUILDING);
        } else {
            started = board->StartUp();
        }
        Settle();
        Tap::Take();
    }
    ~Rig()
    {
        if (device) {
            device->Shutdown();
            delete device; // with its loop and board
            system.reset();
        } else {
            standIn.Stop();
            ownedBoard.reset();
            ownedLoop.reset();
        }
        Tap::Take();
    }

    // False when the board, its simulator or its carrier is missing (the
    // played R58 also when no port mapper serves here).
    bool Ready() const { return board && sim && (carrier == Carrier::StandIn || device); }

    // Returns once everything the board sent has been answered and every
    // answer and sample queued on the board has been decoded: two round
    // trips through the carrier behind everything queued (a reply decoded
    // in the first may have made the board send more), then a marker on
    // the board's in-queue behind the last reply.
    void Settle()
    {
        for (int round = 0; round < 2; ++round) {
            VRX_Return result;
            VRXLoopOutMessage* out = board->GetLoopOutMessage(board, board->address(),
                                                              VRXBoard::GET_CONFIGURATION_SYSTEM, "SETTLE",
                                                              VRXHardware::emptyArg, 2,
                                                              VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_LOW);
            out->SetUserReturn(&result);
            if (!board->ProcessSynchronousMessage(out)) {
                ADD_FAILURE() << "the board and its simulator never came to rest";
                return;
            }
        }
        Mark();
    }
    // A synchronous command of the board; its result once all has settled.
    VRX_Return Sync(const std::function<bool(VRX_Return*)>& command)
    {
        VRX_Return result;
        command(&result);
        Settle();
        return result;
    }
    // A command of the board's address that no operation of the board
    // sends as such (any code, any payload).
    VRX_Return Raw(uint8_t command, const std::vector<uint8_t>& payload,
                   VRXMessageType type = VRX_GENERIC_BOARD_MESSAGE)
    {
        VRX_Return result;
        VRXLoopOutMessage* out = board->GetLoopOutMessage(board, board->address(), command, "RAW",
                                                          payload.data(), uint32_t(payload.size()),
                                                          type, VRX_PRIORITY_NORMAL);
        out->SetUserReturn(&result);
        EXPECT_TRUE(board->ProcessSynchronousMessage(out)) << "command " << int(command);
        Settle();
        return result;
    }
    VRX_Return Model(uint8_t command, const std::vector<uint8_t>& payload)
    {
        return Raw(command, payload, VRX_BOARD_SPECIFIC_MESSAGE);
    }
    // n passes of the worker; the frames the board decoded.
    std::vector<Sample> Generate(unsigned n)
    {
        Tap::Take();
        for (unsigned i = 0; i < n; ++i)
            sim->GenerateData();
        Settle();
        return Tap::Take();
    }
    VRX_Return Initiate()
    {
        return Sync([this](VRX_Return* r) { return board->Initiate(r); });
    }
    VRX_Return Abort()
    {
        return Sync([this](VRX_Return* r) { return board->Abort(r); });
    }
    VRX_Return Connect()
    {
        return Sync([this](VRX_Return* r) { return board->Connect(r); });
    }
    VRX_Return Output()
    {
        return Sync([this](VRX_Return* r) { return board->GetOutput(r); });
    }
    VRX_Return Value()
    {
        return Sync([this](VRX_Return* r) { return board->GetValue(r); });
    }
    VRX_Return Configuration()
    {
        return Sync([this](VRX_Return* r) { return board->GetConfiguration(r); });
    }
    VRX_Return Calibration()
    {
        return Sync([this](VRX_Return* r) { return board->GetCalibration(0, r); });
    }
    VRX_Return SystemConfiguration()
    {
        return Sync([this](VRX_Return* r) { return board->GetConfigurationSystem(r); });
    }
    VRX_Return SingleSample()
    {
        return Sync([this](VRX_Return* r) { return board->GetData(r); });
    }
    // The record a generic read ("configuration", "output", "calibration",
    // "value") hands the subscriber.
    std::vector<uint8_t> Read(const std::string& record)
    {
        if (record == "configuration")
            Configuration();
        else if (record == "output")
            Output();
        else if (record == "calibration")
            Calibration();
        else if (record == "value")
            Value();
        else
            ADD_FAILURE() << "no generic read of " << record;
        return heard.Last(record);
    }

    const Carrier carrier;
    Subscriber heard;
    bool started = false;
    Board* board = nullptr;
    Sim* sim = nullptr;
    VRXLoop9Bit* loop = nullptr;
    // The played R58 and its system, or the stand-in with the loop and
    // board it owns.
    std::unique_ptr<VRXSystem> system;
    R58* device = nullptr;
    PlayedDevice standIn;
    std::unique_ptr<VRXLoop9Bit> ownedLoop;
    std::unique_ptr<VRXHardware> ownedBoard;

private:
    // Queues a marker behind everything on the board's in-queue and waits
    // until the board thread reaches it. It carries an error code, so the
    // board only completes it, which without a command does nothing.
    void Mark()
    {
        const unsigned before = Tap::markers().load();
        auto* marker = new VRXLoopInMessage9Bit(1, board->address(), true, false, false, false,
                                                Tap::kMarker, sizeof Tap::kMarker);
        marker->SetError(-1);
        board->ProcessInMessage(marker);
        if (!BoardTest::WaitFor([&] { return Tap::markers().load() != before; }))
            ADD_FAILURE() << "the board thread never reached the marker";
    }
};

// The bytes a completion points at (the board's cached record).
inline std::vector<uint8_t> DataOf(const VRX_Return& result, size_t length)
{
    return result.data ? Bytes(result.data, length) : std::vector<uint8_t>();
}

} // namespace SimBoardTest
