// Shared pieces of the Q-series tests: a board of one model on a running
// controller against the fake one (commands go over loopback UDP), a bench
// where the test hands the board its replies itself, and the labels the
// board's commands carried.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/ModelTestBoard.h"

#include "boards/VRXBoardModel.h"
#include "hardware/VRXLoopOutMessage.h"
#include "loops/VRXLoop9Bit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QSeriesTest {

using namespace HwLink;
using Bytes = std::vector<uint8_t>;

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

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

template <class Record>
Bytes BytesOf(const Record& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

template <class Record>
Record RecordOf(const Bytes& bytes)
{
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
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

// A board whose loop keeps what it is handed; the test answers each command
// itself on its own thread (DoProcessInMessage), so decoding is seen at once.
template <class Board>
class Bench {
public:
    Bench() { BoardTest::Completions::Take(); }

    // Sends through command (asynchronously, to the completion recorder),
    // answers the message it put on the loop with the reply and returns the
    // completion. sent gets the command's payload.
    VRX_Return Answer(const std::function<bool()>& command, const Bytes& reply, Bytes* sent = nullptr)
    {
        EXPECT_TRUE(command());
        VRXLoopOutMessage* out = carrier.TakeOut();
        EXPECT_NE(out, nullptr);
        if (!out)
            return VRX_Return(-1);
        if (sent)
            sent->assign(out->GetData().data, out->GetData().data + out->GetData().length);
        board.DoProcessInMessage(BoardTest::ReplyTo(out, 0x01, reply));
        const auto results = BoardTest::Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(-1) : results.front();
    }
    // The board's own SENDIO message answered with the bytes.
    VRX_Return Sample(const Bytes& reply)
    {
        return Answer([this] { return board.GetData(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                      reply);
    }
    VRX_Return Output(const Bytes& reply)
    {
        return Answer([this] { return board.GetOutput(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                      reply);
    }
    VRX_Return Value(const Bytes& reply)
    {
        return Answer([this] { return board.GetValue(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                      reply);
    }
    VRX_Return Calibration(uint8_t set, const Bytes& reply)
    {
        return Answer([this, set] {
            return board.GetCalibration(set, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record);
        }, reply);
    }
    VRX_Return Configuration(const Bytes& reply)
    {
        return Answer([this] {
            return board.GetConfiguration(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record);
        }, reply);
    }
    VRX_Return Initiate()
    {
        return Answer([this] { return board.Initiate(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                      {});
    }
    // What the posting path hands out for the type.
    VRX_Error Post(VRX_DataTypes type, Bytes* bytes = nullptr)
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
};

} // namespace QSeriesTest
