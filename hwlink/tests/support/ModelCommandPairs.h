// Command pairs of a board model against the fake loop controller: a rig
// of one board at address 3 of loop 1 under a running controller, the
// labels of the commands its replies answered, and a runner that sends each
// pair's forms and checks the code, the payload on the wire, the label each
// form carried and the completion.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/ModelTestBoard.h"

#include "hardware/VRXLoopOutMessage.h"
#include "loops/VRXLoop9Bit.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace PairTest {

using namespace HwLink;
using Bytes = std::vector<uint8_t>;
using LoopsTest::Frame;
using LoopsTest::Reply;

// Bytes written as hex pairs, spaces between them ignored: "01 a0 ff".
inline Bytes Hex(const char* text)
{
    Bytes bytes;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

// The (command, label) of every reply the board decoded, in order.
struct Labels {
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<uint8_t, std::string>>& list()
    {
        static std::vector<std::pair<uint8_t, std::string>> labels;
        return labels;
    }
    static void Record(VRXLoopInMessage* message)
    {
        if (VRXLoopOutMessage* out = message->GetOutMessage()) {
            std::lock_guard<std::mutex> guard(lock());
            list().emplace_back(out->GetCommand(), out->GetCommandString());
        }
    }
    static std::vector<std::pair<uint8_t, std::string>> Take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<std::pair<uint8_t, std::string>> taken;
        taken.swap(list());
        return taken;
    }
};

// One board at address 3 of loop 1 under a running controller that talks to
// the fake controller (the model tests' rig, with this board on its loop).
template <class Board>
class Rig {
public:
    Rig() : _rig(0), fake(_rig.fake), controller(*_rig.controller), loop(_rig.loop)
    {
        board = new Board("board", 3, loop);
        loop->PlaceInSlot(board, 3);
        board->SetMessageCallback(&Labels::Record);
    }
    // Starts everything and waits for the board's first CONNECT answer.
    bool Start()
    {
        return _rig.Start() && BoardTest::WaitFor([this] { return board->isConnected(); });
    }
    // The frames of that command the fake received.
    std::vector<LoopsTest::Frame> Sent(uint8_t command)
    {
        std::vector<LoopsTest::Frame> frames;
        for (const LoopsTest::Frame& frame : fake.Received())
            if (frame.command == command && frame.address == 3)
                frames.push_back(frame);
        return frames;
    }

private:
    ModelTest::Rig _rig;

public:
    LoopsTest::FakeLoopController& fake;
    LoopsTest::TestLoopController& controller;
    VRXLoop9Bit* loop;
    Board* board = nullptr;
};

using Async = std::function<bool(VRXMessagePriority, VRXCompletionFunction)>;
using Sync = std::function<bool(VRX_Return*)>;

struct Pair {
    const char* what;
    Async async; // null: the command has no asynchronous form
    Sync sync;
    uint8_t command;
    const char* label;
    Bytes payload;
    Bytes reply;
    VRX_DataTypes type; // of the completion
    const char* syncLabel = nullptr; // when the synchronous form's differs
};

// Each form of each pair goes to the fake, which answers its command with
// the pair's reply; the completion, the frames and the labels are checked.
template <class Board>
inline void RunPairs(Rig<Board>& rig, const std::vector<Pair>& pairs)
{
    for (const Pair& c : pairs) {
        SCOPED_TRACE(c.what);
        rig.fake.SetHandler([&rig, &c](const Frame& frame) {
            Reply reply = rig.fake.Answer(frame);
            if (frame.command == c.command && frame.address == 3)
                reply.data = c.reply;
            return reply;
        });
        rig.fake.ClearReceived();
        BoardTest::Completions::Take();
        Labels::Take();
        std::vector<std::string> labels;
        if (c.async) {
            ASSERT_TRUE(c.async(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
            ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() == 1; }));
            const VRX_Return done = BoardTest::Completions::Take().front();
            EXPECT_EQ(done.error, VRX_SUCCESS);
            EXPECT_EQ(done.type, c.type);
            labels.push_back(c.label);
        }
        VRX_Return result;
        EXPECT_TRUE(c.sync(&result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.type, c.type);
        labels.push_back(c.syncLabel ? c.syncLabel : c.label);

        const std::vector<Frame> frames = rig.Sent(c.command);
        ASSERT_EQ(frames.size(), labels.size());
        for (const Frame& frame : frames)
            EXPECT_EQ(frame.data, c.payload);
        std::vector<std::string> carried;
        for (const auto& entry : Labels::Take())
            if (entry.first == c.command)
                carried.push_back(entry.second);
        EXPECT_EQ(carried, labels);
    }
    rig.fake.SetHandler(nullptr);
}

// The generic reads of the records, answered with records of these types
// and sizes (zeros, so that no output record asks for a ring); a size of 0
// leaves the read out. GETCALIBRATION asks for set 0.
struct RecordReply {
    VRX_DataTypes type;
    size_t size;
};
inline std::vector<Pair> RecordReads(VRXBoard& b, RecordReply output, RecordReply value, RecordReply calibration,
                                     RecordReply configuration, RecordReply sample = {VRX_NO_DATA_TYPE, 0})
{
    using P = VRXMessagePriority;
    using C = VRXCompletionFunction;
    const Pair all[] = {
        {"GETOUTPUT", [&b](P p, C c) { return b.GetOutput(p, c); }, [&b](VRX_Return* r) { return b.GetOutput(r); },
         VRXBoard::GET_OUTPUT, "GETOUTPUT", {0, 0}, Bytes(output.size, 0), output.type},
        {"GETVALUE", [&b](P p, C c) { return b.GetValue(p, c); }, [&b](VRX_Return* r) { return b.GetValue(r); },
         VRXBoard::GET_VALUE, "GETVALUE", {0, 0}, Bytes(value.size, 0), value.type},
        {"GETCALIBRATION", [&b](P p, C c) { return b.GetCalibration(0, p, c); },
         [&b](VRX_Return* r) { return b.GetCalibration(0, r); }, VRXBoard::GET_CALIBRATION, "GETCALIBRATION",
         {0, 0}, Bytes(calibration.size, 0), calibration.type},
        {"GETCONFIGURATION", [&b](P p, C c) { return b.GetConfiguration(p, c); },
         [&b](VRX_Return* r) { return b.GetConfiguration(r); }, VRXBoard::GET_CONFIGURATION, "GETCONFIGURATION",
         {0, 0}, Bytes(configuration.size, 0), configuration.type},
        {"SENDIO", [&b](P p, C c) { return b.GetData(p, c); }, [&b](VRX_Return* r) { return b.GetData(r); },
         VRXBoard::SEND_IO, "SENDIO", {0, 0}, Bytes(sample.size, 0), sample.type},
    };
    const size_t sizes[] = {output.size, value.size, calibration.size, configuration.size, sample.size};
    std::vector<Pair> reads;
    for (size_t i = 0; i < 5; ++i)
        if (sizes[i])
            reads.push_back(all[i]);
    return reads;
}

} // namespace PairTest
