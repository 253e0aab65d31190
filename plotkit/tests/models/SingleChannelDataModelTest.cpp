/*
 * Tests the single channel model, from adding samples through announcing them to views to saving
 * them as text. Row 0 is a header, so sample n is in row n and the row count is one above the
 * number of shown samples. With automatic update off, samples are stored but stay out of the row
 * count until UpdateView announces them. ChangeLog turns the model's signals into short text so
 * that their order and nesting can be compared as a list.
 */
#include "FakeDeviceModel.h"

#include "models/VRXAveragingProxyModel.h"
#include "models/VRXSingleChannelDataModel.h"
#include "models/VRXZeroingProxyModel.h"
#include "units/Units.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using PlotKit::VRXSingleChannelDataModel;

namespace {

// The capacity in samples; a full model shows kFull + 1 rows because of the header.
const int kFull = PlotKit::VRXAbstractDeviceDataModel::maxBufferSize;

// Fills the model to its capacity quietly, then shows everything in one step.
void fill(VRXSingleChannelDataModel& model, int count)
{
    // The caller's setting is restored at the end. Sample i gets time i and value i / 2, and the
    // times rise from 1, so no sample is dropped as a repeat.
    const bool wasOn = model.autoUpdate();
    model.setAutoUpdate(false);
    for (int i = 1; i <= count; ++i)
        model.AddData(i, i * 0.5);
    model.UpdateView();
    model.setAutoUpdate(wasOn);
}

// Logs model changes as begin/end pairs to show how they nest.
struct ChangeLog
{
    // The lambdas capture this and have no context object, so the connections last as long as the
    // model. The log must stay at its address, and the model must not change after the log is
    // gone.
    explicit ChangeLog(QAbstractItemModel* m)
    {
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeInserted,
                         [this](const QModelIndex&, int a, int b) { log << QString("+[%1,%2").arg(a).arg(b); });
        QObject::connect(m, &QAbstractItemModel::rowsInserted, [this] { log << "+]"; });
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex&, int a, int b) { log << QString("-[%1,%2").arg(a).arg(b); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this] { log << "-]"; });
        QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, [this] { log << "reset["; });
        QObject::connect(m, &QAbstractItemModel::modelReset, [this] { log << "reset]"; });
    }
    QStringList log;
};

} // namespace

TEST(SingleChannelModel, AddDataRules)
{
    VRXSingleChannelDataModel model;
    CheckedModels check{&model};
    ChangeLog changes(&model);

    model.AddData(0.0, 1.0); // a first sample at time 0 is kept
    EXPECT_EQ(model.rowCount(), 2);
    model.AddData(1.0, 2.0);
    model.AddData(1.0, 3.0); // repeated time: dropped
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.doubleData(2, 1), 2.0);

    changes.log.clear();
    model.AddData(0.0, 9.0); // a new acquisition: cleared, then this one sample
    // The reset closes before the insertion opens. Nested changes would break views, which expect
    // one finished change at a time.
    EXPECT_EQ(changes.log, (QStringList{"reset[", "reset]", "+[1,1", "+]"}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.doubleData(1, 1), 9.0);
    EXPECT_EQ(model.doubleData(1, 0), 0.0);

    model.Clear();
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(SingleChannelModel, CellTexts)
{
    PlotKit::Units::mA milli(1.0);
    VRXSingleChannelDataModel model;
    model.setChannelName("beam");
    model.SetUnits(&milli);
    model.AddData(1.5, 0.002);
    CheckedModels check{&model};

    EXPECT_EQ(model.property("channel").toString(), "beam");
    // The header row gives the channel number both as text and as a double, and has no tooltip.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "1");
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.doubleData(0, 1), 1.0);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "1.500e+00");
    // The unit scales values but not times: 0.002 reads as 2.000 in mA, while the time 1.5 stays
    // as it is. The tooltip adds the unit's name, and the role below returns the scaled number.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "2.000e+00");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "2.000e+00 mA");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::UserRole + 1).toDouble(), 2.0);
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(1, 2).isValid());
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.PlotWidthHintPoints(), 256);
    model.setPlotWidthHintPoints(40);
    EXPECT_EQ(model.PlotWidthHintPoints(), 40);
}

TEST(SingleChannelModel, FullRingRemovesBeforeItInserts)
{
    VRXSingleChannelDataModel model;
    fill(model, kFull);
    ASSERT_EQ(model.rowCount(), kFull + 1);

    PlotKit::VRXAveragingProxyModel averaging;
    PlotKit::VRXZeroingProxyModel zeroing;
    averaging.setSourceModel(&model);
    zeroing.setSourceModel(&averaging);
    averaging.setAveraging(2);
    CheckedModels check{&model, &averaging, &zeroing};
    ChangeLog changes(&zeroing);

    // Read before the new sample arrives, because the removal then moves this average up to row
    // kFull - 1. With averaging over 2, the new value is half the previous average plus half of
    // -1.
    const double previousAverage = zeroing.doubleData(kFull, 1);
    model.AddData(kFull + 1, -1.0);
    // Once row 1 is gone the last row is kFull - 1, so the new row goes in at kFull. Both proxies
    // must pass the two steps on in this order.
    EXPECT_EQ(changes.log, (QStringList{"-[1,1", "-]", QString("+[%1,%1").arg(kFull), "+]"}));
    EXPECT_EQ(model.rowCount(), kFull + 1);
    EXPECT_EQ(model.doubleData(1, 0), 2.0); // the first sample is gone
    EXPECT_EQ(model.doubleData(kFull, 0), kFull + 1.0);
    EXPECT_EQ(zeroing.doubleData(kFull, 0), kFull + 1.0);
    // The average continues from the previous one.
    EXPECT_DOUBLE_EQ(zeroing.doubleData(kFull, 1), 0.5 * previousAverage - 0.5);
    EXPECT_DOUBLE_EQ(zeroing.doubleData(kFull - 1, 1), previousAverage);
}

TEST(SingleChannelModel, AutoUpdateOffAnnouncesInOneStep)
{
    VRXSingleChannelDataModel model;
    CheckedModels check{&model};
    model.setAutoUpdate(false);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 1; i <= 5; ++i)
        model.AddData(i, i);
    // Only the header counts until UpdateView. That call announces rows 1 to 5 as one insertion,
    // and a second call with nothing new must stay silent.
    EXPECT_EQ(model.rowCount(), 1);
    model.UpdateView();
    EXPECT_EQ(model.rowCount(), 6);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 5);
    model.UpdateView();
    EXPECT_EQ(inserted.count(), 1);
}

TEST(SingleChannelModel, FullRingWithNothingShownNeverGoesNegative)
{
    VRXSingleChannelDataModel model;
    model.setAutoUpdate(false);
    // Three samples too many push out times 1 to 3, and the next one pushes out time 4, so the
    // oldest time left is 5. No row was shown, so no removal may be announced.
    for (int i = 1; i <= kFull + 3; ++i)
        model.AddData(i, i);
    CheckedModels check{&model};
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.AddData(kFull + 10, 0.0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model.rowCount(), 1);
    model.UpdateView();
    EXPECT_EQ(model.rowCount(), kFull + 1);
    EXPECT_EQ(model.doubleData(1, 0), 5.0);

    // Once shown, a quiet model still tells views of each dropped row.
    model.AddData(kFull + 11, 0.0);
    EXPECT_EQ(removed.count(), 1);
    // One shown row has gone and the new sample is still hidden, so the count is one short until
    // UpdateView.
    EXPECT_EQ(model.rowCount(), kFull);
    model.UpdateView();
    EXPECT_EQ(model.rowCount(), kFull + 1);
}

TEST(SingleChannelModel, CsvKeepsFullPrecision)
{
    QTemporaryDir dir;
    PlotKit::Units::mA milli(1.0);
    VRXSingleChannelDataModel model;
    model.SetUnits(&milli);
    // The last time lies below the one before it, yet all five samples must be saved: such a step
    // back does not clear the model, unlike the return to 0 tested above.
    const struct { double t, v; } samples[] = {
        {1.5, 0.002}, {2.0, 0.003}, {2.123456789012, 0.1234567890123}, {1.0e9 + 0.25, -1.0e-13},
        {3.0000000000001, 6.02214076e23},
    };
    for (const auto& s : samples)
        model.AddData(s.t, s.v);

    const QString file = dir.filePath("one.csv");
    ASSERT_TRUE(model.SaveDataToFile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // One heading and five samples. Values are written as they were added, 0.002 and not 2,
    // although the unit is mA.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "timestamp(s),channel_1,");
    EXPECT_EQ(lines[1], "1.500000000,0.002,");
    EXPECT_EQ(lines[2], "2.000000000,0.003,");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Each line ends in a comma, so the split gives a third, empty cell. The numbers must read
        // back exactly equal, not just close.
        const QStringList cells = lines[i + 1].split(',');
        ASSERT_EQ(cells.size(), 3);
        EXPECT_EQ(cells[2], "");
        EXPECT_EQ(cells[0].toDouble(), samples[i].t);
        EXPECT_EQ(cells[1].toDouble(), samples[i].v);
    }

    // An empty name and a folder that does not exist must both be reported as failure.
    EXPECT_FALSE(model.SaveDataToFile(QString()));
    EXPECT_FALSE(model.SaveDataToFile(dir.filePath("missing/dir/x.csv")));
}
