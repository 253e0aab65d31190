// Two ways to drive the boards of these tests: a bench, where a board's
// commands stay with a carrier and the test answers them on its own thread
// (no threads, so timing is the test's), and a wire rig, where a running
// controller talks to the fake loop controller over loopback.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"

#include "hardware/VRXCallback.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace IOBoardTest {

using namespace HwLink;
using BoardTest::Completions;

// A member of a packed record, read by value: gtest's checks bind their
// arguments to references, which a member off its alignment must not take.
template <class T>
T Packed(T value)
{
    return value;
}

template <class Record>
std::vector<uint8_t> Bytes(const Record& record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

inline std::vector<uint8_t> FloatBytes(float value)
{
    return Bytes(value);
}

// What a command put on the loop.
struct Sent {
    uint8_t command = 0;
    int type = 0;
    int priority = -1;
    bool alwaysProcess = false;
    std::string label;
    std::vector<uint8_t> data;
};

inline Sent Describe(VRXLoopOutMessage* out)
{
    Sent sent;
    sent.command = out->GetCommand();
    sent.type = out->GetMessageType();
    sent.priority = out->GetPriority();
    sent.alwaysProcess = out->GetAlwaysProcess();
    sent.label = out->GetCommandString();
    const VRXLoopMessage::Message data = out->GetData();
    sent.data.assign(data.data, data.data + data.length);
    return sent;
}

// A board on a loop whose carrier keeps every command; replies are fed to
// the board's decoding by the test.
template <class Board>
class Bench {
public:
    Bench() { Completions::Take(); }
    ~Bench()
    {
        // Commands still queued end as a stopping queue ends them, while the
        // board exists: their callback objects go with them.
        while (VRXLoopOutMessage* out = carrier.TakeOut())
            Unanswered(out);
        Completions::Take();
    }

    // Ends a command the test took without answering it.
    static void Unanswered(VRXLoopOutMessage* out)
    {
        out->CompleteUnanswered(VRX_TIMEOUT);
        delete out;
    }

    // Takes the oldest command the board sent, or null.
    VRXLoopOutMessage* Take()
    {
        VRXLoopOutMessage* out = carrier.TakeOut();
        if (out)
            last = Describe(out);
        return out;
    }
    // Decodes a reply to out with the payload (and an error code).
    void Reply(VRXLoopOutMessage* out, const std::vector<uint8_t>& payload, int16_t error = 0,
               uint8_t status = VRXLoopInMessage9Bit::STATUS_CONNECTED)
    {
        VRXLoopInMessage9Bit* in = BoardTest::ReplyTo(out, status, payload);
        if (error)
            in->SetError(error);
        board.DoProcessInMessage(in);
    }
    // Runs an asynchronous command (it must queue), answers what it sent
    // and returns the one completion it got.
    VRX_Return Answer(const std::function<bool()>& command, const std::vector<uint8_t>& payload = {},
                      int16_t error = 0)
    {
        EXPECT_TRUE(command());
        VRXLoopOutMessage* out = Take();
        EXPECT_NE(out, nullptr);
        if (!out)
            return VRX_Return(VRX_Error(-1));
        Reply(out, payload, error);
        const std::vector<VRX_Return> results = Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(VRX_Error(-1)) : results.front();
    }
    template <class Record>
    VRX_Return AnswerWith(const std::function<bool()>& command, const Record& record)
    {
        return Answer(command, Bytes(record));
    }
    // An unsolicited data message of the board.
    void Unsolicited(const std::vector<uint8_t>& payload)
    {
        auto* in = new VRXLoopInMessage9Bit(1, board.address(), true, false, false, false,
                                            payload.data(), uint32_t(payload.size()));
        in->SetMessageType(VRX_SINGLE_IO_MESSAGE);
        board.DoProcessInMessage(in);
    }
    // Each generic read, answered with the payload.
    VRX_Return AnswerOutput(const std::vector<uint8_t>& payload)
    {
        return Answer([&] { return board.GetOutput(VRX_PRIORITY_NORMAL, &Completions::Record); }, payload);
    }
    VRX_Return AnswerSample(const std::vector<uint8_t>& payload)
    {
        return Answer([&] { return board.GetData(VRX_PRIORITY_NORMAL, &Completions::Record); }, payload);
    }
    VRX_Return AnswerValue(const std::vector<uint8_t>& payload)
    {
        return Answer([&] { return board.GetValue(VRX_PRIORITY_NORMAL, &Completions::Record); }, payload);
    }
    VRX_Return AnswerConfiguration(const std::vector<uint8_t>& payload)
    {
        return Answer([&] { return board.GetConfiguration(VRX_PRIORITY_NORMAL, &Completions::Record); },
                      payload);
    }
    VRX_Return AnswerCalibration(const std::vector<uint8_t>& payload)
    {
        return Answer([&] { return board.GetCalibration(0, VRX_PRIORITY_NORMAL, &Completions::Record); },
                      payload);
    }
    // A reply to the generic command 219 (fast I/O), which nothing sends.
    VRX_Return AnswerFastIO(const std::vector<uint8_t>& payload)
    {
        static const uint8_t none[2] = {0, 0};
        VRXLoopOutMessage* out = board.GetLoopOutMessage(&board, board.address(), VRXBoard::FAST_IO,
                                                         "FASTIO", none, 2, VRX_GENERIC_BOARD_MESSAGE,
                                                         VRX_PRIORITY_NORMAL);
        out->SetCallback(&Completions::Record);
        Reply(out, payload);
        const std::vector<VRX_Return> results = Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(VRX_Error(-1)) : results.front();
    }
    // The posting path's answer for a type, with the entry's bytes.
    VRX_Error Post(VRX_DataTypes type, std::vector<uint8_t>* bytes = nullptr)
    {
        DeviceData entry{};
        entry.type = type;
        unsigned size = 0;
        const VRX_Error code = board.dataByType(&entry, &size);
        if (bytes && (code == VRX_SUCCESS || code == VRX_MORE_DATA)) {
            EXPECT_EQ(size, entry.opaque.length);
            bytes->assign(entry.opaque.bytes, entry.opaque.bytes + entry.opaque.length);
        }
        return code;
    }

    BoardTest::Carrier carrier;
    VRXLoop9Bit loop{"loop_1", 1, &carrier};
    Board board{"board", 3, &loop};
    Sent last;
};

// A running controller on the fake one with one board at address 3 of
// loop 1. The fake answers generic reads with records of the sizes the
// test gives and every other command with what the test scripts (by
// default its data echoed, as the fake does).
template <class Board>
class WireRig {
public:
    WireRig() : _fake(new LoopsTest::FakeLoopController), fake(*_fake)
    {
        controller.reset(new LoopsTest::TestLoopController(
            "lc", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port())));
        controller->SetTimeout(200);
        loop = new VRXLoop9Bit("loop_1", 1, controller.get());
        controller->PlaceInSlot(loop, 0);
        board = new Board("board", 3, loop);
        loop->PlaceInSlot(board, 3);
        fake.SetHandler([this](const LoopsTest::Frame& frame) { return Answer(frame); });
    }
    ~WireRig()
    {
        _fake.reset();
        controller.reset();
    }

    bool Start()
    {
        return controller->StartUp() && BoardTest::WaitFor([this] { return board->isConnected(); });
    }
    // The payload the fake answers the command byte with.
    void Script(uint8_t command, const std::vector<uint8_t>& payload, int16_t error = 0)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _scripts[command] = {payload, error};
    }
    // The last frame of that command byte the fake received.
    bool LastFrame(uint8_t command, LoopsTest::Frame* frame)
    {
        const std::vector<LoopsTest::Frame> frames = fake.Received();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (it->command == command && it->address == 3) {
                *frame = *it;
                return true;
            }
        }
        return false;
    }

private:
    LoopsTest::Reply Answer(const LoopsTest::Frame& frame)
    {
        LoopsTest::Reply reply = fake.Answer(frame);
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _scripts.find(frame.command);
        if (frame.address == 3 && it != _scripts.end()) {
            reply.data = it->second.first;
            reply.errorCode = it->second.second;
        }
        return reply;
    }

    std::unique_ptr<LoopsTest::FakeLoopController> _fake;
    std::mutex _lock;
    std::map<uint8_t, std::pair<std::vector<uint8_t>, int16_t>> _scripts;

public:
    LoopsTest::FakeLoopController& fake;
    std::unique_ptr<LoopsTest::TestLoopController> controller;
    VRXLoop9Bit* loop = nullptr;
    Board* board = nullptr;
};

// A callback object that records its one result.
class RecordingCallback : public VRXCallback {
public:
    void Callback(VRXLoopInMessage*, VRX_Return result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        results.push_back(result);
    }
    std::mutex lock;
    std::vector<VRX_Return> results;
};

} // namespace IOBoardTest
