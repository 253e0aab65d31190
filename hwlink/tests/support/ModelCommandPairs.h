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

} // namespace PairTest
