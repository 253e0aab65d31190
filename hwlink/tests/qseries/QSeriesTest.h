// Shared pieces of the Q-series tests: a board of one model on a running
// controller against the fake one (commands go over loopback UDP, the rig
// of tests/support/ModelCommandPairs.h), a bench where the test hands the
// board its replies itself, and the labels the board's commands carried.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/ModelCommandPairs.h"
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
using PairTest::Hex;
using PairTest::Labels;
using PairTest::Rig;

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
