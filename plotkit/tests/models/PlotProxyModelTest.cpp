/*
 * Exercises the plot proxy base through a small subclass whose hooks write each source change down
 * as text. The tests drive a fake source and compare three things: the recorded hook calls, the
 * signals the proxy sends to its own views, and the rows it then reports. Together they pin the
 * order (the insertion hook before the views' end signal), the refusal of unsuitable sources, and
 * the release of a source that is replaced or destroyed.
 */
#include "FakeDeviceModel.h"

#include "models/VRXPlotProxyModel.h"

#include <QItemSelection>
#include <QSignalSpy>
#include <QStandardItemModel>

using PlotKit::VRXPlotProxyModel;

namespace {

// Records each hook call with what views could see at that moment.
class RecordingProxy : public VRXPlotProxyModel
{
public:
    using VRXPlotProxyModel::VRXPlotProxyModel;
    // Cells map one to one to the source. The source pointer is used unchecked, so this may be
    // called only while a source is set.
    double doubleData(int row, int column) const override
    {
        return sourcePlotModel()->doubleData(row, column);
    }

    QStringList calls;
    // Counts modelAboutToBeReset, and only in a test that connects it. A 1 inside the reset hook
    // means the proxy had already opened its reset.
    int resetsSeenByViews = 0;
    bool insertionEndedBeforeHook = false;

protected:
    // The test counts rowsInserted in insertionsSeen, and this hook counts itself. At the third
    // call both must be 2; a 3 in insertionsSeen means the views heard first.
    void sourceRowsInserted(const QModelIndex& parent, int first, int last) override
    {
        calls << QString("inserted %1 %2 %3").arg(parent.isValid()).arg(first).arg(last);
        // Views must not have seen the end of this insertion yet.
        if (insertionsSeen != insertionHooks++)
            insertionEndedBeforeHook = true;
    }
    void sourceRowsRemoved(const QModelIndex&, int first, int last) override
    {
        calls << QString("removed %1 %2").arg(first).arg(last);
    }
    void sourceModelReset() override
    {
        calls << QString("reset inside=%1").arg(resetsSeenByViews);
    }
    void sourceDataChanged(const QModelIndex& tl, const QModelIndex& br) override
    {
        calls << QString("changed %1 %2 %3 %4").arg(tl.row()).arg(tl.column()).arg(br.row()).arg(br.column());
    }

public:
    int insertionsSeen = 0;
    int insertionHooks = 0;
};

} // namespace

TEST(PlotProxyModel, TakesOnlyPlotModels)
{
    RecordingProxy proxy;
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    QStandardItemModel plain(3, 3);
    // A model of another type is refused: the proxy stays without a source and sends no reset. The
    // queries below must also cope with having no source.
    proxy.setSourceModel(&plain);
    EXPECT_EQ(proxy.sourceModel(), nullptr);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_TRUE(proxy.match(QModelIndex(), Qt::DisplayRole, "x").isEmpty());
    EXPECT_TRUE(proxy.mapSelectionFromSource(QItemSelection()).isEmpty());

    FakeDeviceModel source(3);
    QObject::connect(&proxy, &QAbstractItemModel::modelAboutToBeReset,
                     [&] { ++proxy.resetsSeenByViews; });
    proxy.setSourceModel(&source);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(proxy.calls, QStringList{"reset inside=1"});
    EXPECT_EQ(proxy.sourcePlotModel(), &source);
    EXPECT_EQ(proxy.columnCount(), 4);
    EXPECT_EQ(proxy.NumberOfChannels(), 1);
    EXPECT_NE(qobject_cast<PlotKit::VRXAbstractPlotDataModel*>(&proxy), nullptr);

    // Neither the same source again nor null may cause a second reset or detach the current
    // source.
    proxy.setSourceModel(&source);
    proxy.setSourceModel(nullptr);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(proxy.sourceModel(), &source);
}

TEST(PlotProxyModel, ForwardsSourceChangesAfterItsHooks)
{
    FakeDeviceModel source(3, 8);
    RecordingProxy proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&source, &proxy};
    proxy.calls.clear();
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, [&] { ++proxy.insertionsSeen; });
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);

    // The source holds 8 samples below its header row. The ninth append therefore removes row 1
    // before it inserts, which leaves 9 rows, and the last row shows 3 * 9 = 27.
    for (int i = 1; i <= 9; ++i)
        source.append(i, {1.0 * i, 2.0 * i, 3.0 * i});
    EXPECT_FALSE(proxy.insertionEndedBeforeHook);
    EXPECT_EQ(proxy.insertionHooks, 9);
    EXPECT_EQ(proxy.calls.first(), "inserted 0 1 1");
    EXPECT_EQ(proxy.calls.at(proxy.calls.size() - 2), "removed 1 1");
    EXPECT_EQ(proxy.rowCount(), 9);
    EXPECT_EQ(proxy.data(proxy.index(8, 3)).toString(), "27");

    source.emitChanged(1, 1, 5, 3);
    EXPECT_EQ(proxy.calls.last(), "changed 1 1 5 3");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), proxy.index(1, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), proxy.index(5, 3));

    // Sample 1 was dropped, so row r holds sample r + 1. Column 2 is twice the sample number, so
    // "12" is sample 6 in row 5.
    const QModelIndexList hits = proxy.match(proxy.index(1, 2), Qt::DisplayRole, "12");
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0], proxy.index(5, 2));

    const QItemSelection sel(proxy.index(1, 1), proxy.index(2, 2));
    const QItemSelection back = proxy.mapSelectionFromSource(proxy.mapSelectionToSource(sel));
    EXPECT_EQ(back, sel);

    source.Clear();
    // This test never connects the reset counter, so it reads 0 whatever the order of signals.
    EXPECT_EQ(proxy.calls.last(), "reset inside=0");
    EXPECT_EQ(proxy.rowCount(), 1);
}

TEST(PlotProxyModel, ReplacedSourceNoLongerReachesTheProxy)
{
    FakeDeviceModel first(2), second(3);
    RecordingProxy proxy;
    proxy.setSourceModel(&first);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.setSourceModel(&second);
    CheckedModels check{&proxy};
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(proxy.sourcePlotModel(), &second);
    EXPECT_EQ(proxy.columnCount(), 4);

    proxy.calls.clear();
    // Changes to the old source must reach neither the hooks nor the row count, which stays at the
    // header row of the new source.
    first.append(1.0, {1.0, 2.0});
    first.Clear();
    EXPECT_TRUE(proxy.calls.isEmpty());
    EXPECT_EQ(proxy.rowCount(), 1);
    second.append(1.0, {1.0, 2.0, 3.0});
    EXPECT_EQ(proxy.calls, QStringList{"inserted 0 1 1"});
    EXPECT_EQ(proxy.rowCount(), 2);
}

TEST(PlotProxyModel, ForgetsADestroyedSource)
{
    RecordingProxy proxy;
    {
        FakeDeviceModel source(2);
        proxy.setSourceModel(&source);
        source.append(1.0, {1.0, 2.0});
        EXPECT_EQ(proxy.rowCount(), 2);
    }
    // A live but empty source still gives one header row; 0 rows means there is no source at all.
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.sourcePlotModel(), nullptr);
}

TEST(PlotProxyModel, PersistentIndexesFollowALayoutChange)
{
    FakeDeviceModel source(2);
    RecordingProxy proxy;
    proxy.setSourceModel(&source);
    source.append(1.0, {10.0, 11.0});
    source.append(2.0, {20.0, 21.0});
    CheckedModels check{&source, &proxy};
    // The index is taken before the swap on the cell with "11". It must move to row 2 with that
    // sample and not stay on row 1.
    const QPersistentModelIndex first(proxy.index(1, 2));
    source.swapRows(1, 2);
    EXPECT_EQ(first.row(), 2);
    EXPECT_EQ(first.column(), 2);
    EXPECT_EQ(first.data().toString(), "11");
}
