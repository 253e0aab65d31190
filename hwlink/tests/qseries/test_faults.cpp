// Faults the boards must not have: set-points whose upper bytes mislead,
// posted calibrations the subscriber cannot take, a calibration of an unknown set
// stored somewhere, synchronous calls that report success on a time-out,
// and commands reported queued while an upload holds the board.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45Application.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91Application.h"
#include "boards/QZ5/QZ5.h"

#include <string>

using namespace QSeriesTest;
using LoopsTest::Frame;
using LoopsTest::Reply;

// A 16-bit set-point in the 4-byte payloads of the Q91 and the Q12 is the
// value sign-extended to 32 bits, so a board that reads all four bytes sees
// -500 as -500, not as 65,036; in both forms of both commands.
template <class Board>
void ExpectSignExtendedSetPoints()
{
    Rig<Board> rig;
    ASSERT_TRUE(rig.Start());
    struct Case {
        int16_t volts;
        Bytes bytes;
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {1, 0, 0, 0}},
        {500, {0xF4, 0x01, 0, 0}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-500, {0x0C, 0xFE, 0xFF, 0xFF}},
        {32767, {0xFF, 0x7F, 0, 0}},
        {-32768, {0, 0x80, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        rig.fake.ClearReceived();
        VRX_Return result;
        EXPECT_TRUE(rig.board->SetExternalBias(c.volts, &result));
        EXPECT_TRUE(rig.board->SetExternalBiasMax(c.volts, VRX_PRIORITY_NORMAL, nullptr));
        EXPECT_TRUE(rig.board->SetExternalBiasMax(c.volts, &result));
        // The queued form may leave after the waited ones.
        ASSERT_TRUE(rig.fake.WaitForCount(3));
        const auto bias = rig.Sent(Board::CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS);
        const auto limit = rig.Sent(Board::CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE);
        ASSERT_EQ(bias.size(), 1u);
        ASSERT_EQ(limit.size(), 2u);
        EXPECT_EQ(bias[0].data, c.bytes);
        EXPECT_EQ(limit[0].data, c.bytes);
        EXPECT_EQ(limit[1].data, c.bytes);
    }
}

TEST(QSeriesFaults, WideSetPointsCarryTheValueSignExtended)
{
    {
        SCOPED_TRACE("Q91");
        ExpectSignExtendedSetPoints<Q91>();
    }
    {
        SCOPED_TRACE("Q12");
        ExpectSignExtendedSetPoints<Q12>();
    }
}

namespace {

struct CalibrationCalls : Q91Application {
    std::vector<const void*> sets;
    bool ProcessCalibration(Q91::VRX_CalibrationQ91* set) override
    {
        sets.push_back(set);
        return true;
    }
};
struct Q45CalibrationCalls : Q45Application {
    std::vector<const void*> sets;
    bool ProcessCalibration(Q45::VRX_CalibrationQ45* set) override
    {
        sets.push_back(set);
        return true;
    }
};

// The board posts both sets as one entry; the subscriber takes it as its
// two sets, set 0 first, and counts it once. One set alone still goes.
template <class Board, class Subscriber>
void PostedCalibrationsReachTheSubscriber(VRX_DataTypes type, uint32_t setSize)
{
    Bench<Board> bench;
    bench.Calibration(0, Bytes(setSize, 0x10));
    bench.Calibration(1, Bytes(setSize, 0x11));
    EXPECT_TRUE(bench.board.dataTypeChanged(type));
    DeviceData entry{};
    entry.type = type;
    unsigned size = 0;
    ASSERT_EQ(bench.board.dataByType(&entry, &size), VRX_SUCCESS);
    ASSERT_EQ(size, 2 * setSize);
    Subscriber subscriber;
    VRX_Return update(VRX_SUCCESS, type, &entry);
    EXPECT_TRUE(subscriber.ProcessUpdates(&update));
    ASSERT_EQ(subscriber.sets.size(), 2u);
    EXPECT_EQ(subscriber.sets[0], entry.opaque.bytes);
    EXPECT_EQ(subscriber.sets[1], entry.opaque.bytes + setSize);
    EXPECT_EQ(static_cast<const uint8_t*>(subscriber.sets[1])[0], 0x11);
    EXPECT_EQ(subscriber.GetUpdateCount(), 1);
    entry.opaque.length = setSize;
    EXPECT_TRUE(subscriber.ProcessUpdates(&update));
    EXPECT_EQ(subscriber.sets.size(), 3u);
}

// A set index other than 0 and 1 has no place: -230, nothing stored.
template <class Board>
void AnUnknownCalibrationSetIsRefused(VRX_DataTypes type, uint32_t setSize)
{
    Bench<Board> bench;
    bench.Calibration(0, Bytes(setSize, 0x10));
    bench.Calibration(1, Bytes(setSize, 0x11));
    bench.board.dataTypeChanged(type);
    for (uint8_t set : {2, 255}) {
        SCOPED_TRACE(int(set));
        const VRX_Return refused = bench.Calibration(set, Bytes(setSize, 0x99));
        EXPECT_EQ(refused.error, VRX_CORRUPT_MESSAGE);
        EXPECT_EQ(refused.type, VRX_NO_DATA_TYPE);
        EXPECT_FALSE(bench.board.dataTypeChanged(type));
        const uint8_t* kept = bench.board.calibrationRecord().bytes();
        for (uint32_t i = 0; i < 2 * setSize; ++i)
            ASSERT_EQ(kept[i], i < setSize ? 0x10 : 0x11) << "byte " << i;
    }
}

} // namespace

TEST(QSeriesFaults, PostedCalibrationsReachTheSubscriber)
{
    PostedCalibrationsReachTheSubscriber<Q91, CalibrationCalls>(Q91::CALIBRATION_TYPE, 132);
    PostedCalibrationsReachTheSubscriber<Q45, Q45CalibrationCalls>(Q45::CALIBRATION_TYPE, 66);
}

TEST(QSeriesFaults, AnUnknownCalibrationSetIsRefused)
{
    AnUnknownCalibrationSetIsRefused<Q91>(Q91::CALIBRATION_TYPE, 132);
    AnUnknownCalibrationSetIsRefused<Q45>(Q45::CALIBRATION_TYPE, 66);
}

namespace {

using Sync = std::function<bool(VRX_Return*)>;

// The fake answers none of the board's model commands: each synchronous
// form then ends with the loop's time-out and must say it did not go
// through. A reply with an error code did go through.
template <class Board>
void TimeOutsAreNoSuccess(const std::vector<std::pair<const char*, std::function<bool(Board&, VRX_Return*)>>>& calls)
{
    Rig<Board> rig;
    ASSERT_TRUE(rig.Start());
    std::atomic<bool> answer{false};
    rig.fake.SetHandler([&](const Frame& frame) {
        Reply reply = rig.fake.Answer(frame);
        if (frame.command < 177) {
            reply.send = answer.load();
            reply.errorCode = -203;
        }
        return reply;
    });
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        answer = false;
        VRX_Return result;
        EXPECT_FALSE(call.second(*rig.board, &result));
        EXPECT_EQ(result.error, VRX_TIMEOUT);
        answer = true;
        EXPECT_TRUE(call.second(*rig.board, &result));
        EXPECT_EQ(result.error, -203);
    }
}

} // namespace

TEST(QSeriesFaults, SynchronousFormsAreFalseOnATimeOut)
{
    testing::internal::CaptureStdout();
    TimeOutsAreNoSuccess<QZ5>({
        {"SetResetTime", [](QZ5& b, VRX_Return* r) { return b.SetResetTime(1, 2, 3, 4, r); }},
        {"SetExternalBiasMax", [](QZ5& b, VRX_Return* r) { return b.SetExternalBiasMax(10, r); }},
        {"SetExternalBias", [](QZ5& b, VRX_Return* r) { return b.SetExternalBias(10, r); }},
        {"ReadExternalBias", [](QZ5& b, VRX_Return* r) { return b.ReadExternalBias(r); }},
        {"SetMonitorGain", [](QZ5& b, VRX_Return* r) { return b.SetMonitorGain(1, r); }},
        {"SetResolution", [](QZ5& b, VRX_Return* r) { return b.SetResolution(8, r); }},
    });
    TimeOutsAreNoSuccess<Q91>({
        {"SetExternalBiasMax", [](Q91& b, VRX_Return* r) { return b.SetExternalBiasMax(10, r); }},
        {"SetExternalBias", [](Q91& b, VRX_Return* r) { return b.SetExternalBias(10, r); }},
        {"SetResetTime", [](Q91& b, VRX_Return* r) { return b.SetResetTime(1, 2, 3, 4, 5, r); }},
        {"SetTriggerConnector", [](Q91& b, VRX_Return* r) { return b.SetTriggerConnector(1, r); }},
        {"ReadExternalBias", [](Q91& b, VRX_Return* r) { return b.ReadExternalBias(r); }},
    });
    TimeOutsAreNoSuccess<Q45>({
        {"SetResetTime (three values)", [](Q45& b, VRX_Return* r) { return b.SetResetTime(1, 2, 3, r); }},
        {"Calibrate", [](Q45& b, VRX_Return* r) { return b.Calibrate(0, r); }},
    });
    TimeOutsAreNoSuccess<Q46>({
        {"SetResetTime", [](Q46& b, VRX_Return* r) { return b.SetResetTime(1, 2, 3, 4, 5, r); }},
        {"SetMonitor", [](Q46& b, VRX_Return* r) { return b.SetMonitor(1, r); }},
    });
    testing::internal::GetCapturedStdout();
}

// While a firmware upload holds the board, commands are refused with -311:
// the asynchronous forms say they were not queued, and the caller hears the
// code once.
TEST(QSeriesFaults, CommandsRefusedDuringAnUploadAreNotReportedQueued)
{
    Bench<QZ5> qz5;
    Bench<Q91> q91;
    Bench<Q46> q46;
    struct Case {
        const char* what;
        VRXBoard* board;
        std::function<bool()> async;
        std::function<bool(VRX_Return*)> sync;
    } cases[] = {
        {"QZ5 SetExternalBias", &qz5.board,
         [&] { return qz5.board.SetExternalBias(1, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
         [&](VRX_Return* r) { return qz5.board.SetExternalBias(1, r); }},
        {"Q91 family SetRange", &q91.board,
         [&] { return q91.board.SetRange(1.0f, 2, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
         [&](VRX_Return* r) { return q91.board.SetRange(1.0f, 2, r); }},
        {"Q46 SetMonitor", &q46.board,
         [&] { return q46.board.SetMonitor(1, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
         [&](VRX_Return* r) { return q46.board.SetMonitor(1, r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.board->AcquireCriticalLock());
        BoardTest::Completions::Take();
        EXPECT_FALSE(c.async());
        const auto heard = BoardTest::Completions::Take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].error, VRX_BUSY);
        VRX_Return result;
        EXPECT_FALSE(c.sync(&result));
        EXPECT_EQ(result.error, VRX_BUSY);
        c.board->ReleaseCriticalLock();
    }
    EXPECT_EQ(qz5.carrier.OutCount() + q91.carrier.OutCount() + q46.carrier.OutCount(), 0u);
}
