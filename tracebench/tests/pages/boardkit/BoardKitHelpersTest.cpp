// The small rules every board page repeats: sample times behind an R22,
// the fuzzy float compare, buffered acquisition, the sample-period rule,
// gate pairing and the record mailbox.
#include "pages/boards/common/BufferedAcquisition.h"
#include "pages/boards/common/FuzzyFloat.h"
#include "pages/boards/common/GatePairing.h"
#include "pages/boards/common/Mailbox.h"
#include "pages/boards/common/R22SampleTime.h"
#include "pages/boards/common/SamplePeriodRule.h"

#include <QApplication>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Tracebench;

// A tick is 100 microseconds, so 10000 make a second. 67890 ticks are 6 seconds and 7890 ticks
// over, and 7890 * 100000 gives 789000000 nanoseconds. 0xFFFFFFFE is still a time, the largest
// one; one more is the mark for no sample.
TEST(R22SampleTime, TicksBecomeSecondsAndNanosecondsAndAllOnesIsNoSample)
{
    const struct {
        uint32_t ticks;
        bool kept;
        uint32_t seconds, nanoseconds;
    } cases[] = {
        {67890, true, 6, 789000000},
        {0, true, 0, 0},
        {1, true, 0, 100000},
        {9999, true, 0, 999900000},
        {10000, true, 1, 0},
        {0xFFFFFFFEu, true, 429496, 729400000},
        {0xFFFFFFFFu, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        uint32_t seconds = 0, nanoseconds = 0;
        EXPECT_EQ(R22SampleTime::FromTicks(c.ticks, &seconds, &nanoseconds), c.kept);
        // For a dropped sample just the return value counts, so the two outputs are not looked at.
        if (c.kept) {
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_EQ(nanoseconds, c.nanoseconds);
        }
    }
}

TEST(R22SampleTime, ConvertRewritesOnlyTheTimeWordsAndLeavesADroppedRecordAlone)
{
    struct Sample {
        uint32_t seconds, nanoseconds, spare, trigger;
        float value;
    };
    // The tick count arrives in the seconds word. The 12345 beside it plays no part in the result
    // and is overwritten with the nanoseconds.
    Sample sample{67890, 12345, 7, 42, 1.5f};
    ASSERT_TRUE(R22SampleTime::Convert(&sample));
    EXPECT_EQ(sample.seconds, 6u);
    EXPECT_EQ(sample.nanoseconds, 789000000u);
    EXPECT_EQ(sample.spare, 7u);
    EXPECT_EQ(sample.trigger, 42u);
    EXPECT_EQ(sample.value, 1.5f);

    Sample none{0xFFFFFFFFu, 12345, 7, 42, 1.5f};
    const Sample before = none;
    EXPECT_FALSE(R22SampleTime::Convert(&none));
    // The record is five four-byte fields without padding, so comparing the bytes compares exactly
    // the fields.
    EXPECT_EQ(std::memcmp(&none, &before, sizeof none), 0);

    // 240 and 245 lie directly outside the family, so a limit that is off by one fails here.
    for (int type : {240, 241, 242, 243, 244, 245, 248})
        EXPECT_EQ(R22SampleTime::IsR22Family(type), type >= 241 && type <= 244) << type;
    // A board with no loop above it is behind nothing.
    EXPECT_FALSE(R22SampleTime::BehindR22(nullptr));
}

// The tolerance scales with the values. Near 1.0 it is 0.00001, so a difference of 0.000009 passes
// and 0.0000101 does not. Near 0.001 it is a thousand times smaller. Against zero it shrinks to
// nothing.
TEST(FuzzyFloat, EqualWithinAHundredThousandthOfTheSmallerMagnitude)
{
    const struct {
        double a, b;
        bool equal;
    } cases[] = {
        {1.0, 1.0, true},
        {1.0, 1.000009, true},
        {1.0, 1.0000101, false},
        {1e-3, 1.000009e-3, true},
        {1e-3, 1.00002e-3, false},
        {0.0, 0.0, true},
        {0.0, 1e-30, false}, // nothing is near zero but zero
        {-2.0, -2.00001, true},
        {-2.0, 2.0, false},
        {float(0.1), 0.1, true}, // a value through the board's float and back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(FuzzyFloat::Equal(c.a, c.b), c.equal);
        // The smaller magnitude is the same in either order, so swapping the two must not change
        // the answer.
        EXPECT_EQ(FuzzyFloat::Equal(c.b, c.a), c.equal);
    }
}

// The columns are the box, the count field, what the board holds, the points to send and whether
// to send them. An unticked box sends -1 even when the board already holds -1. A ticked one with
// 2000 stays quiet when the board holds 2000. Zero is an ordinary count and not a second way to
// say off.
TEST(BufferedAcquisition, UncheckedAlwaysSendsMinusOneAndACountOnlyWhenItDiffers)
{
    const struct {
        bool checked;
        int count;
        int32_t board;
        int32_t points;
        bool send;
    } cases[] = {
        {false, 2000, -1, -1, true}, {false, 2000, 2000, -1, true}, {true, 2000, 2000, 2000, false},
        {true, 2000, -1, 2000, true}, {true, 0, 5, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checked << " " << c.count << " " << c.board);
        EXPECT_EQ(BufferedAcquisition::TriggerPoints(c.checked, c.count), c.points);
        EXPECT_EQ(BufferedAcquisition::ShouldSend(c.checked, c.count, c.board), c.send);
    }
}

TEST(BufferedAcquisition, RefreshChecksForACountUnchecksForMinusOneAndSparesTheFocusedField)
{
    QWidget window;
    auto* group = new QGroupBox(&window);
    group->setCheckable(true);
    auto* count = new QSpinBox(group);
    // A spin box stops at 99 by default, which would cut the counts used below.
    count->setRange(0, 100000);
    count->setValue(2000);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(group);
    int toggles = 0;
    // Show() changes the box twice below. If it let the signal through, a page listening to it
    // would take the refresh for a click and send the setting back to the board.
    QObject::connect(group, &QGroupBox::toggled, [&] { ++toggles; });

    BufferedAcquisition::Show(500, group, count);
    EXPECT_TRUE(group->isChecked());
    EXPECT_EQ(count->value(), 500);
    BufferedAcquisition::Show(-1, group, count);
    EXPECT_FALSE(group->isChecked());
    EXPECT_EQ(count->value(), 500) << "the count stays for the next check";
    EXPECT_EQ(toggles, 0) << "a refresh is no edit";

    window.show();
    count->setFocus();
    QApplication::processEvents();
    if (count->hasFocus()) {
        count->setValue(777); // the user types
        BufferedAcquisition::Show(900, group, count);
        EXPECT_EQ(count->value(), 777);
    }
}

TEST(SamplePeriodRule, PeriodWhenAtLeastTheIntervalOrBufferedElseTheInterval)
{
    const struct {
        double period;
        int32_t points;
        double interval;
        double expected;
    } cases[] = {
        {0.1, -1, 0.05, 0.1},   {0.05, -1, 0.05, 0.05}, {0.001, -1, 0.05, 0.05},
        {0.001, 0, 0.05, 0.05}, {0.001, 200, 0.05, 0.001}, {0.001, 1, 0.05, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.points << " " << c.interval);
        EXPECT_DOUBLE_EQ(SamplePeriodRule::Period(c.period, c.points, c.interval), c.expected);
    }
    // The interval is one over the rate, so 20 gives 0.05. Zero and negative rates have no usable
    // reciprocal and fall back to 0.001.
    EXPECT_DOUBLE_EQ(SamplePeriodRule::UpdateInterval(20.0f), 0.05);
    EXPECT_DOUBLE_EQ(SamplePeriodRule::UpdateInterval(0.0f), 0.001);
    EXPECT_DOUBLE_EQ(SamplePeriodRule::UpdateInterval(-3.0f), 0.001);
}

// The two edges, 0 and 1, swap with each other. Any other index tried, such as the -1 of an empty
// selection, gives -1.
TEST(GatePairing, PauseAndStopTakeTheOtherEdge)
{
    EXPECT_EQ(GatePairing::PartnerEdge(0), 1);
    EXPECT_EQ(GatePairing::PartnerEdge(1), 0);
    EXPECT_EQ(GatePairing::StartEdgeFor(0), 1);
    EXPECT_EQ(GatePairing::StartEdgeFor(1), 0);
    for (int index : {-1, 2, 7})
        EXPECT_EQ(GatePairing::StartEdgeFor(index), -1) << index;
}

namespace {

// At 32 words the record is too large to be copied in one step, so a reader without protection
// could catch it half written.
struct Record {
    uint32_t sequence;
    uint32_t copies[31]; // each a copy of sequence: a torn copy shows
};

} // namespace

TEST(Mailbox, PostFlagsKeepDoesNotAndTakeLowersTheFlag)
{
    Mailbox<Record> box;
    Record out{};
    EXPECT_FALSE(box.Take(&out)) << "nothing came yet";
    Record r{};
    r.sequence = 5;
    // Keep() stores the record for Read() but does not announce it, while Post() below does both.
    // Take() succeeds once for each announcement.
    box.Keep(r);
    EXPECT_FALSE(box.IsNew());
    EXPECT_EQ(box.Read().sequence, 5u);
    r.sequence = 6;
    box.Post(r);
    ASSERT_TRUE(box.Take(&out));
    EXPECT_EQ(out.sequence, 6u);
    EXPECT_FALSE(box.Take(&out));
}

TEST(Mailbox, AReaderNeverSeesATornRecordAndSeesTheLastOne)
{
    Mailbox<Record> box;
    constexpr uint32_t kLast = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t s = 1; s <= kLast; ++s) {
            Record r;
            r.sequence = s;
            for (uint32_t& c : r.copies)
                c = s;
            box.Post(r);
        }
        // Set after the last Post(), so a reader that sees it knows that the last record is
        // already in the box.
        done = true;
    });
    uint32_t seen = 0;
    bool torn = false;
    bool backwards = false;
    Record out{};
    // The flag has to be read before the box is asked. If the box were found empty first, the
    // writer could post record 20000 and finish in between, and the loop would end without it.
    while (!done.load() || box.IsNew()) {
        if (!box.Take(&out))
            continue;
        for (uint32_t c : out.copies)
            torn = torn || c != out.sequence;
        // The reader may miss records that are overwritten before it comes round, so gaps are fine
        // and just a step back counts as an error.
        backwards = backwards || out.sequence < seen;
        seen = out.sequence;
    }
    // The loop gathers its findings in flags, and they are tested after the join. A fatal check
    // inside the loop would return with the thread still running, and destroying a running
    // std::thread ends the program.
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(seen, kLast) << "the last record is never lost";
}
