/*
 * Checks a proxy that turns a growing sample table into a two-column list with one row per
 * channel: its name and its newest value. In the source, row 0 holds the channel headers, later
 * rows hold samples and column 0 holds the time, so proxy row r stands for source column r + 1.
 * Name cells map to source row 0, value cells to the source's last row, which moves on as samples
 * arrive. The tests drive a fake device model, then read the proxy's cells or inspect the signals
 * it sent.
 */
#include "../models/FakeDeviceModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "models/VRXPlotColors.h"
#include "units/Units.h"

#include <QBrush>
#include <QDataStream>
#include <QItemSelection>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>
#include <utility>

using PlotKit::VRXLatestPlotDataProxyModel;

namespace {

// Role that yields a value as a number rather than as display text. It has to equal the role
// number the proxy answers to.
const int kDoubleRole = Qt::UserRole + 1;

using Range = std::pair<int, int>; // first and last proxy row of a column-1 refresh

// Turns recorded dataChanged signals into row pairs, one per signal and in the order sent. A
// signal that touches another column fails the checks here but is still listed, because EXPECT
// does not stop the function.
std::vector<Range> valueRanges(const QSignalSpy& spy)
{
    std::vector<Range> out;
    for (const QList<QVariant>& args : spy) {
        const auto from = args.at(0).value<QModelIndex>();
        const auto to = args.at(1).value<QModelIndex>();
        EXPECT_EQ(from.column(), 1);
        EXPECT_EQ(to.column(), 1);
        out.emplace_back(from.row(), to.row());
    }
    return out;
}

// The strings follow one another with no count in front, so the end of the bytes is what stops the
// loop.
QStringList readList(const QByteArray& bytes)
{
    QStringList out;
    QDataStream in(bytes);
    while (!in.atEnd()) {
        QString s;
        in >> s;
        out << s;
    }
    return out;
}

} // namespace

TEST(LatestProxy, HeaderRowOnlyShowsPlaceholders)
{
    FakeDeviceModel source(3);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);

    ASSERT_EQ(proxy.rowCount(), 3);
    EXPECT_EQ(proxy.columnCount(), 2);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const QModelIndex value = proxy.index(r, 1);
        // Without a sample the display text is a placeholder, while the edit and number roles
        // still give zero, so a reader of numbers needs no special case.
        EXPECT_EQ(proxy.data(value).toString(), "N/A");
        EXPECT_EQ(proxy.data(value, Qt::EditRole).toString(), "0");
        EXPECT_EQ(proxy.data(value, Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::black));
        EXPECT_EQ(proxy.data(value, Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 255, 0));
        EXPECT_EQ(proxy.data(value, kDoubleRole), QVariant(0));
        EXPECT_FALSE(proxy.data(value, Qt::ToolTipRole).isValid());

        const QModelIndex name = proxy.index(r, 0);
        EXPECT_EQ(proxy.data(name).toString(), QString("ch%1").arg(r + 1));
        EXPECT_EQ(proxy.data(name, Qt::BackgroundRole).value<QBrush>().color(),
                  PlotKit::VRXPlotColors::color(r).lighter(140));
        EXPECT_EQ(proxy.flags(name), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                                         | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
    // Valid cells are rows 0 to 2 and columns 0 to 1; these two lie one step outside.
    EXPECT_FALSE(proxy.index(3, 0).isValid());
    EXPECT_FALSE(proxy.index(0, 2).isValid());
    // The table is flat: a cell reports no rows, columns or children of its own.
    EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), 0);
    EXPECT_EQ(proxy.columnCount(proxy.index(0, 0)), 0);
    EXPECT_FALSE(proxy.hasChildren(proxy.index(0, 0)));
}

TEST(LatestProxy, ValuesFollowTheNewestSample)
{
    FakeDeviceModel source(2);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);
    source.append(1.0, {1.5, -2.0});
    source.append(2.0, {2.5, -3.0});
    EXPECT_EQ(proxy.data(proxy.index(0, 1)).toString(), "2.5");
    EXPECT_EQ(proxy.data(proxy.index(1, 1), kDoubleRole).toDouble(), -3.0);
    // Two samples make source row 2 the newest, and proxy row 1 is source column 2, since column 0
    // is the time. The name cell below stays on header row 0 however many samples arrive.
    EXPECT_EQ(proxy.mapToSource(proxy.index(1, 1)), source.index(2, 2));
    EXPECT_EQ(proxy.mapToSource(proxy.index(1, 0)), source.index(0, 2));
}

TEST(LatestProxy, NewSampleSkipsTheEditedRow)
{
    // An edited value cell is left out of the refresh, because a view reloads an open editor when
    // dataChanged covers its cell. Skipping a row in the middle splits the refresh: with row 1 of
    // three edited, rows 0 and 2 are announced separately. At either end one shorter range is
    // enough, and -1 stands for no edit.
    const struct { int edited; std::vector<Range> refreshed; } cases[] = {
        {-1, {{0, 2}}},
        {0, {{1, 2}}},
        {1, {{0, 0}, {2, 2}}},
        {2, {{0, 1}}},
        {7, {{0, 2}}}, // a stale row beyond the table: everything refreshes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited);
        FakeDeviceModel source(3);
        VRXLatestPlotDataProxyModel proxy;
        proxy.setSourceModel(&source);
        CheckedModels check{&proxy};
        // A stale index has no valid proxy cell; a foreign model can carry its row.
        QStandardItemModel other(10, 2);
        if (c.edited >= 0) {
            proxy.edit(c.edited < proxy.rowCount() ? proxy.index(c.edited, 1)
                                                   : other.index(c.edited, 1));
        }
        // Attached after edit(), so the spy holds just what the new sample causes.
        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
        source.append(1.0, {1, 2, 3});
        EXPECT_EQ(valueRanges(changed), c.refreshed);

        // Ending the edit lifts the skip, so the next sample refreshes rows 0 to 2 in one range
        // again. The spy is cleared afterwards to measure that sample alone.
        proxy.editingFinished();
        changed.clear();
        source.append(2.0, {1, 2, 3});
        EXPECT_EQ(valueRanges(changed), (std::vector<Range>{{0, 2}}));
    }
}

TEST(LatestProxy, SourceChangesReachOnlyTheCellsShown)
{
    struct Cell { int row, column; };
    // from and to are source cells, proxyFrom and proxyTo the proxy cells expected in the signal.
    // Header columns 1 to 3 become name rows 0 to 2, and newest-row columns 1 to 2 become value
    // rows 0 to 1. Older samples and the time column are not shown, so a change there must stay
    // silent.
    const struct { const char* what; Cell from, to; bool emitted; Cell proxyFrom, proxyTo; } cases[] = {
        {"header row", {0, 1}, {0, 3}, true, {0, 0}, {2, 0}},
        {"newest row", {3, 1}, {3, 2}, true, {0, 1}, {1, 1}},
        {"middle row", {2, 1}, {2, 3}, false, {}, {}},
        {"whole table", {0, 0}, {3, 3}, true, {0, 0}, {2, 1}},
        {"newest time only", {3, 0}, {3, 0}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeviceModel source(3);
        // Three samples fill rows 1 to 3, which makes row 3 the newest and row 2 a hidden one.
        for (int i = 1; i <= 3; ++i)
            source.append(i, {1, 2, 3});
        VRXLatestPlotDataProxyModel proxy;
        proxy.setSourceModel(&source);
        CheckedModels check{&proxy};
        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
        source.emitChanged(c.from.row, c.from.column, c.to.row, c.to.column);
        // This has to stop the test on a mismatch, since the reads below need a recorded signal.
        ASSERT_EQ(changed.count(), c.emitted ? 1 : 0);
        if (!c.emitted)
            continue;
        const auto from = changed.at(0).at(0).value<QModelIndex>();
        const auto to = changed.at(0).at(1).value<QModelIndex>();
        EXPECT_EQ(from, proxy.index(c.proxyFrom.row, c.proxyFrom.column));
        EXPECT_EQ(to, proxy.index(c.proxyTo.row, c.proxyTo.column));
    }
}

TEST(LatestProxy, MapFromSourceKnowsOnlyHeaderAndNewestCells)
{
    FakeDeviceModel source(2);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);
    // Header row only: row 0 is both header and newest row, and maps as header.
    EXPECT_EQ(proxy.mapFromSource(source.index(0, 2)), proxy.index(1, 0));
    EXPECT_FALSE(proxy.mapFromSource(source.index(0, 0)).isValid());

    source.append(1.0, {1, 2});
    source.append(2.0, {1, 2});
    // Row 2 is now the newest, so its channel cells map to value cells. Its time cell and the
    // older row 1 have no place in the proxy.
    EXPECT_EQ(proxy.mapFromSource(source.index(2, 1)), proxy.index(0, 1));
    EXPECT_FALSE(proxy.mapFromSource(source.index(2, 0)).isValid());
    EXPECT_FALSE(proxy.mapFromSource(source.index(1, 1)).isValid());
    // Same shape and a plausible position, so only comparing the model itself can reject this
    // index.
    FakeDeviceModel stranger(2);
    EXPECT_FALSE(proxy.mapFromSource(stranger.index(0, 1)).isValid());

    // Selecting only newest values picks whole proxy rows: source cells (2,1) to (2,2) become rows
    // 0 to 1 across both columns.
    QItemSelection picked;
    picked.select(source.index(2, 1), source.index(2, 2));
    const QItemSelection rows = proxy.mapSelectionFromSource(picked);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().topLeft(), proxy.index(0, 0));
    EXPECT_EQ(rows.first().bottomRight(), proxy.index(1, 1));

    // On the way back, names lie in source row 0 and values in row 2, so the single resulting
    // rectangle also spans the older row 1 between them.
    QItemSelection cells;
    cells.select(proxy.index(0, 0), proxy.index(1, 1));
    const QItemSelection back = proxy.mapSelectionToSource(cells);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.first().topLeft(), source.index(0, 1));
    EXPECT_EQ(back.first().bottomRight(), source.index(2, 2));
}

TEST(LatestProxy, HeaderNamesTheSourceUnit)
{
    FakeDeviceModel source(2);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);
    EXPECT_EQ(proxy.headerData(0, Qt::Horizontal).toString(), "Channel");
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Data (A)");
    EXPECT_FALSE(proxy.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(proxy.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));

    // QSignalSpy can store an argument only if its type is known to the meta-type system.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headers(&proxy, &QAbstractItemModel::headerDataChanged);
    const PlotKit::Units::mA milliamps(1.0);
    source.SetUnits(&milliamps);
    // One signal covers sections 0 to 1, the whole header, although only the text of section 1
    // changes.
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    EXPECT_EQ(headers.at(0).at(1).toInt(), 0);
    EXPECT_EQ(headers.at(0).at(2).toInt(), 1);
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Data (mA)");

    // A source that is no plot model still works: three columns less the time give two rows, and
    // with no unit to name the header drops the brackets.
    QStandardItemModel plain(3, 3);
    proxy.setSourceModel(&plain);
    EXPECT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Data");
}

TEST(LatestProxy, CheckBoxesAreTheChannelsShownBits)
{
    FakeDeviceModel source(3);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&proxy};
    EXPECT_EQ(proxy.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    // The box is stored in the source: proxy row 1 writes to header cell (0, 2), and the change
    // comes back as one signal for the name cell.
    EXPECT_TRUE(proxy.setData(proxy.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(source.data(source.index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), proxy.index(1, 0));
    // One channel off and two on gives the mixed state. Only the name column's header carries a
    // box.
    EXPECT_EQ(proxy.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(),
              int(Qt::PartiallyChecked));
    EXPECT_FALSE(proxy.headerData(1, Qt::Horizontal, Qt::CheckStateRole).isValid());
}

TEST(LatestProxy, DragCarriesNameAndValueTexts)
{
    FakeDeviceModel source(2);
    VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);
    source.append(1.0, {1.5, 7});
    EXPECT_EQ(proxy.mimeTypes(), QStringList{"application/vnd.text.list"});

    // The caller owns the returned object. The invalid index in the middle is skipped and leaves
    // no empty string in the list.
    const std::unique_ptr<QMimeData> mime(
        proxy.mimeData({proxy.index(0, 0), QModelIndex(), proxy.index(0, 1)}));
    ASSERT_TRUE(mime);
    const QByteArray bytes = mime->data("application/vnd.text.list");
    EXPECT_EQ(readList(bytes), (QStringList{"ch1", "1.5"}));
    // Stream strings: a 32-bit big-endian byte count, then UTF-16 code units.
    EXPECT_EQ(bytes.left(4), QByteArray("\0\0\0\x06", 4));
}

TEST(LatestProxy, SourceSwitchesResetTheTable)
{
    FakeDeviceModel source(2);
    VRXLatestPlotDataProxyModel proxy;
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.setSourceModel(&source);
    // Resets are counted through the whole test: the first source makes 1, the same source again
    // adds none, nullptr makes 2, the next source 3 and its deletion 4.
    EXPECT_EQ(resets.count(), 1);
    proxy.setSourceModel(&source);
    EXPECT_EQ(resets.count(), 1);

    proxy.setSourceModel(nullptr);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_FALSE(proxy.index(0, 0).isValid());
    source.append(1.0, {1, 2}); // no longer followed

    // A source deleted under the proxy leaves it empty, not dangling.
    auto* doomed = new FakeDeviceModel(4);
    proxy.setSourceModel(doomed);
    EXPECT_EQ(proxy.rowCount(), 4);
    delete doomed;
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_FALSE(proxy.data(proxy.index(0, 1)).isValid());
    EXPECT_EQ(resets.count(), 4);
}

TEST(LatestProxy, PassesModelChecksWhileTheSourceChanges)
{
    // The ring keeps three samples, so samples 4 to 6 each push out an old row. The newest is then
    // i = 6, whose third channel holds 3 * 6 = 18.
    FakeDeviceModel source(3, /*capacity*/ 3);
    VRXLatestPlotDataProxyModel proxy;
    CheckedModels check{&proxy};
    proxy.setSourceModel(&source);
    for (int i = 1; i <= 6; ++i) // the ring overflows: rows leave and arrive
        source.append(i, {double(i), 2.0 * i, 3.0 * i});
    EXPECT_EQ(proxy.data(proxy.index(2, 1)).toString(), "18");
    const PlotKit::Units::mA milliamps(1.0);
    source.SetUnits(&milliamps);
    source.swapRows(1, 2);
    proxy.setData(proxy.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    // The source is cleared while a row is marked as edited; the edited cell must still fall back
    // to the placeholder.
    proxy.edit(proxy.index(1, 1));
    source.Clear();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(proxy.data(proxy.index(1, 1)).toString(), "N/A");
    source.append(7.0, {1, 2, 3});
    // Declared after the proxy and its checker, so it is destroyed before them: the proxy loses
    // its source once more while still being checked.
    FakeDeviceModel wider(5);
    proxy.setSourceModel(&wider);
    EXPECT_EQ(proxy.rowCount(), 5);
}
