// The real-time database model: samples through a full ring as views see
// them, map blocks, cells by channel type, memory-channel edits, the plot
// width and the CSV as read back.
#include "ToolsTestSupport.h"

#include "tools/RTChannelType.h"
#include "tools/RTDatabaseModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using Tracebench::RTDatabaseModel;
using Tracebench::RTDatabaseSample;

namespace {

quint32 Word(float value)
{
    quint32 word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

RTDatabaseSample Sample(qint32 timeslice, QVector<quint32> values, quint32 flags = 0, qint32 seconds = 0,
                        qint32 nanoseconds = 0)
{
    RTDatabaseSample sample;
    sample.seconds = seconds;
    sample.nanoseconds = nanoseconds;
    sample.timeslice = timeslice;
    sample.flags = flags;
    sample.values = std::move(values);
    return sample;
}

// An analog channel that is memory channel 5, an integer and a digital
// channel; a time slice of 1000 µs.
class RTDatabase : public ::testing::Test {
protected:
    RTDatabaseModel model{{Tracebench::RT_CHANNEL_ANALOG, Tracebench::RT_CHANNEL_INTEGER,
                           Tracebench::RT_CHANNEL_DIGITAL},
                          {"volts", "count", "gate"},
                          {5, 0, 0},
                          1000};

    QString Cell(int row, int column, int role = Qt::DisplayRole)
    {
        return model.data(model.index(row, column), role).toString();
    }
};

TEST_F(RTDatabase, ThroughAFullRingAsViewsSeeIt)
{
    for (const bool autoUpdate : {true, false}) {
        SCOPED_TRACE(autoUpdate ? "auto update on" : "auto update off");
        RTDatabaseModel ring({Tracebench::RT_CHANNEL_INTEGER}, {"n"}, {0}, 1000);
        ring.setAutoUpdate(autoUpdate);
        // Qt's checker walks every cell at each change the views are told
        // of: it watches from the last rows before the ring is full on.
        std::unique_ptr<ToolsTest::CheckedModel> checked;
        for (int i = 0; i < RTDatabaseModel::RING_SIZE + 1; ++i) {
            if (i == (autoUpdate ? RTDatabaseModel::RING_SIZE - 2 : 0))
                checked.reset(new ToolsTest::CheckedModel(&ring));
            ring.AddData(Sample(i, {quint32(i)}));
            // Shown rows never go below none, whatever the views were told.
            ASSERT_GE(ring.rowCount(), 1);
        }
        EXPECT_EQ(ring.SampleCount(), RTDatabaseModel::RING_SIZE);
        // With auto update off the views were shown nothing yet, so nothing
        // was taken from them.
        EXPECT_EQ(ring.rowCount(), autoUpdate ? RTDatabaseModel::RING_SIZE + 1 : 1);
        ring.SyncRows();
        EXPECT_EQ(ring.rowCount(), RTDatabaseModel::RING_SIZE + 1);
        // The oldest sample went; row 1 is the second one.
        EXPECT_EQ(ring.doubleData(1, 1), 1.0);
        EXPECT_EQ(ring.doubleData(RTDatabaseModel::RING_SIZE, 1), double(RTDatabaseModel::RING_SIZE));

        // Full, auto update off, views shown every row: each new sample
        // takes the oldest shown row with it.
        ring.setAutoUpdate(false);
        QSignalSpy removed(&ring, &QAbstractItemModel::rowsRemoved);
        ring.AddData(Sample(RTDatabaseModel::RING_SIZE + 1, {7}));
        EXPECT_EQ(removed.count(), 1);
        EXPECT_EQ(ring.rowCount(), RTDatabaseModel::RING_SIZE);
        EXPECT_EQ(ring.doubleData(1, 1), 2.0);
        ring.SyncRows();
        EXPECT_EQ(ring.rowCount(), RTDatabaseModel::RING_SIZE + 1);
        EXPECT_EQ(ring.doubleData(RTDatabaseModel::RING_SIZE, 1), 7.0);

        ring.Clear();
        EXPECT_EQ(ring.rowCount(), 1);
        EXPECT_EQ(ring.SampleCount(), 0);
    }
}

TEST_F(RTDatabase, WhichSamplesAreKept)
{
    ToolsTest::CheckedModel checked(&model);
    model.AddData(Sample(5, {0, 0}));       // one value short
    model.AddData(Sample(5, {0, 0, 0, 0})); // one too many
    EXPECT_EQ(model.SampleCount(), 0);

    model.AddData(Sample(5, {0, 1, 0}));
    model.AddData(Sample(5, {0, 2, 0})); // the same time slice again
    model.AddData(Sample(6, {0, 3, 0}));
    // The device restarted: its time-slice count starts again, and the new
    // run is kept beside the old one.
    model.AddData(Sample(1, {0, 4, 0}));
    model.AddData(Sample(2, {0, 5, 0}));
    model.AddData(Sample(2, {0, 6, 0}));
    ASSERT_EQ(model.SampleCount(), 4);
    EXPECT_EQ(model.rowCount(), 5);
    const double counts[] = {1, 3, 4, 5};
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(model.doubleData(r, 2), counts[r - 1]) << r;

    // Auto update off: new rows appear with the next SyncRows.
    model.setAutoUpdate(false);
    model.AddData(Sample(3, {0, 7, 0}));
    EXPECT_EQ(model.rowCount(), 5);
    model.SyncRows();
    EXPECT_EQ(model.rowCount(), 6);
}

TEST_F(RTDatabase, MapBlockRows)
{
    ToolsTest::CheckedModel checked(&model);
    model.AddData(Sample(40, {0, 9, 0}));
    HwLink::RTMap map;
    map.count = 10;
    map.values = new uint32_t[10];
    for (uint32_t i = 0; i < 10; ++i)
        map.values[i] = i;
    model.SetData(map); // frees the block (the sanitizer runs check it)
    ASSERT_EQ(model.SampleCount(), 3);
    EXPECT_EQ(model.rowCount(), 4);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.Sample(r).timeslice, r);
        EXPECT_EQ(model.Sample(r).seconds, 0);
        EXPECT_EQ(model.Sample(r).flags, 0u);
        EXPECT_EQ(model.Sample(r).values, (QVector<quint32>{quint32(3 * r), quint32(3 * r + 1), quint32(3 * r + 2)}));
    }

    RTDatabaseModel empty({}, {}, {}, 1000);
    HwLink::RTMap ignored{4, new uint32_t[4]()};
    empty.SetData(ignored);
    EXPECT_EQ(empty.SampleCount(), 0);
}

TEST_F(RTDatabase, CellsByChannelType)
{
    model.AddData(Sample(1, {Word(1.0f), quint32(-12), 257}, 0, 1700000000, 250000000));
    model.AddData(Sample(2, {Word(0.1f), 7, 0x100}, 0, 1700000000, 500000000));
    EXPECT_EQ(Cell(0, 1), "volts");
    EXPECT_EQ(Cell(0, 3, Qt::ToolTipRole), "gate");
    EXPECT_EQ(Cell(1, 0), "1700000000.250000");
    EXPECT_EQ(Cell(1, 1), "1");
    EXPECT_EQ(Cell(1, 2), "-12");
    EXPECT_EQ(Cell(1, 3), "1"); // the low byte of 257
    EXPECT_EQ(Cell(2, 1), "0.1");
    EXPECT_EQ(Cell(2, 3), "0");
    EXPECT_EQ(Cell(1, 1, Qt::ToolTipRole), "");
    EXPECT_EQ(model.data(model.index(1, 2), Qt::UserRole + 1).toDouble(), -12.0);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::UserRole + 1).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(model.doubleData(2, 0), 1700000000.5);
    EXPECT_EQ(model.doubleData(2, 1), double(0.1f));
    EXPECT_EQ(model.doubleData(2, 4), 0.0);
    EXPECT_EQ(model.doubleData(0, 0), 0.0);
    EXPECT_FALSE(model.index(3, 1).isValid());
    EXPECT_FALSE(model.index(1, 4).isValid());

    EXPECT_EQ(model.LatestValue("count").toString(), "7");
    EXPECT_FALSE(model.LatestValue("nothing").isValid());
    RTDatabaseModel fresh({Tracebench::RT_CHANNEL_ANALOG}, {"volts"}, {0}, 1000);
    EXPECT_EQ(fresh.LatestValue("volts").toString(), "volts");

    RTDatabaseModel untyped({0, 7}, {"a", "b"}, {0, 0}, 1000);
    untyped.AddData(Sample(1, {5, 5}));
    EXPECT_FALSE(untyped.data(untyped.index(1, 1)).isValid());
    EXPECT_EQ(untyped.doubleData(1, 2), 0.0);
}

TEST_F(RTDatabase, OnlyMemoryChannelsAreEditedAndOnlyWithNumbers)
{
    model.AddData(Sample(1, {Word(1.0f), 2, 1}));
    EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(int(model.flags(QModelIndex())), int(Qt::ItemIsEnabled));

    QSignalSpy asked(&model, &RTDatabaseModel::SetMemoryChannelValue);
    struct Case {
        int column;
        QVariant value;
        bool taken;
    };
    const Case cases[] = {
        {1, "2.5", true},
        {1, "abc", false},
        {1, "nan", false},
        {1, "inf", false},
        {1, "1e39", false}, // beyond a float
        {0, "2.5", false},
        {2, "2.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " in column " + std::to_string(c.column));
        const int before = asked.count();
        EXPECT_EQ(model.setData(model.index(1, c.column), c.value, Qt::EditRole), c.taken);
        EXPECT_EQ(asked.count(), before + (c.taken ? 1 : 0));
    }
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toInt(), 5);
    EXPECT_EQ(asked[0][1].userType(), int(QMetaType::Float));
    EXPECT_EQ(asked[0][1].toFloat(), 2.5f);
    // The samples keep what the device sent.
    EXPECT_EQ(model.doubleData(1, 1), 1.0);
    EXPECT_FALSE(model.setData(model.index(1, 1), 2.5, Qt::ToolTipRole));
    EXPECT_TRUE(model.setData(model.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

TEST_F(RTDatabase, PlotWidthFollowsTheTimeSliceAndTheIdleRate)
{
    EXPECT_DOUBLE_EQ(model.PlotWidthHint(), 0.256);
    model.SetUpdateRate(10);
    model.AddData(Sample(1, {0, 0, 0}));
    EXPECT_DOUBLE_EQ(model.PlotWidthHint(), 0.256);
    model.AddData(Sample(2, {0, 0, 0}, RTDatabaseSample::IDLE));
    EXPECT_DOUBLE_EQ(model.PlotWidthHint(), 2.56);
    EXPECT_EQ(model.PlotWidthHintPoints(), 256);
}

// Every value as the device sent it: times that 6 significant digits would
// round to the same 1.7e+09, floats that need all their digits.
TEST_F(RTDatabase, CsvReadsBackValueForValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty.csv");
    ASSERT_TRUE(model.SaveDataToFile(empty));
    EXPECT_EQ(TestSupport::ReadFile(empty), "timestamp(s),timeslice,volts,count,gate,\n");
    EXPECT_FALSE(model.SaveDataToFile(QString()));
    EXPECT_FALSE(model.SaveDataToFile(dir.filePath("no/such/folder/x.csv")));

    const float floats[] = {0.1f, 1.0f / 3.0f, -2.5e-30f, std::numeric_limits<float>::max(), 16777217.0f};
    for (int i = 0; i < 5; ++i)
        model.AddData(Sample(i + 1, {Word(floats[i]), quint32(-7 * i - 1), 0x1F0u + quint32(i)}, 0,
                             1700000000 + i, 123456789 + i));
    const QString path = dir.filePath("rt.csv");
    ASSERT_TRUE(model.SaveDataToFile(path));
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    ASSERT_EQ(lines.size(), 7); // the header, five samples, the final line feed
    EXPECT_EQ(lines[0], "timestamp(s),timeslice,volts,count,gate,");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QList<QByteArray> fields = lines[i + 1].split(',');
        ASSERT_EQ(fields.size(), 6);
        EXPECT_EQ(fields[5], "");
        EXPECT_EQ(std::strtod(fields[0].constData(), nullptr), model.Sample(i).time());
        EXPECT_EQ(fields[1].toInt(), i + 1);
        EXPECT_EQ(Word(std::strtof(fields[2].constData(), nullptr)), Word(floats[i]));
        EXPECT_EQ(fields[3].toInt(), -7 * i - 1);
        EXPECT_EQ(fields[4].toUInt(), 0xF0u + quint32(i));
    }
}

// The page hands samples over from the library's update thread through a
// queued signal naming the type in full.
TEST_F(RTDatabase, SamplesArriveQueuedFromAnotherThread)
{
    QThread sender;
    QObject source;
    source.moveToThread(&sender);
    sender.start();
    QMetaObject::invokeMethod(
        &source,
        [this] {
            QMetaObject::invokeMethod(&model, "AddData", Qt::QueuedConnection,
                                      Q_ARG(Tracebench::RTDatabaseSample, Sample(1, {0, 3, 0})));
        },
        Qt::BlockingQueuedConnection);
    sender.quit();
    sender.wait();
    EXPECT_TRUE(ToolsTest::WaitFor([this] { return model.SampleCount() == 1; }));
    EXPECT_EQ(QMetaType::type("Tracebench::RTDatabaseSample"), qMetaTypeId<RTDatabaseSample>());
}

} // namespace
