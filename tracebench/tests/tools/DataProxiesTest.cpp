// The analog-input table and the auxiliary plot model over the K27 and Q77
// data models: which source cells they show, how they look, that they take
// no edits, and that every change they pass on names their own cells.
#include "tools/VRXAnalogInProxyModel.h"
#include "tools/VRXAuxDataProxyModel.h"

#include "framework/K27BufferedDataModel.h"
#include "framework/Q77BufferedDataModel.h"

#include "models/VRXPlotColors.h"
#include "ToolsTestSupport.h"

#include <QBrush>
#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using ToolsTest::Checked;
using Tracebench::K27BufferedDataModel;
using Tracebench::K27Data;
using Tracebench::Q77BufferedDataModel;
using Tracebench::Q77Data;
using Tracebench::VRXAnalogInProxyModel;
using Tracebench::VRXAuxDataProxyModel;

namespace {

// The proxies answer this role with a plain number even where the display has none: a cell that
// reads "N/A" gives 0.0 here.
const int kDoubleRole = Qt::UserRole + 1;

// The pages' models answer their device's further quantities in columns
// behind the channels; this stand-in adds such columns to a buffered model,
// each with a header name and a reader of the stored record.
template <class Model>
class PageColumns : public Model
{
public:
    using Record = typename Model::Record;
    using Reader = std::function<double(const Record&)>;

    // The position in the list decides the column: entry 0 becomes column Channels + 1, the first
    // one behind the channels.
    explicit PageColumns(std::vector<std::pair<QString, Reader>> extra) : m_extra(std::move(extra)) {}

    // The one extra column counted besides the channels is the time in column 0. Q77 with 128
    // channels and six quantities has 135 columns, the last being 134. The table is flat, so a
    // valid parent has none.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Model::Channels + 1 + int(m_extra.size());
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // The base model builds the indexes of its own columns; it also gets the columns past the
        // end, which isExtra does not claim.
        if (!isExtra(column))
            return Model::index(row, column, parent);
        if (parent.isValid() || row < 0 || row >= this->rowCount())
            return QModelIndex();
        return this->createIndex(row, column);
    }
    // Row 0 is the header row and answers with the quantity's name; the rows below give the
    // sample's number as text. Other roles are left empty for the added columns.
    QVariant deviceSpecificData(const QModelIndex& index, int role) const override
    {
        if (!isExtra(index.column()))
            return Model::deviceSpecificData(index, role);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QVariant();
        if (index.row() == 0)
            return m_extra[size_t(index.column() - Model::Channels - 1)].first;
        return QString::number(doubleData(index.row(), index.column()));
    }
    double doubleData(int row, int column) const override
    {
        if (!isExtra(column))
            return Model::doubleData(row, column);
        // The header row answers with its column number instead of a measurement. A proxy that
        // took the last row as the newest sample without checking would show 131 as a voltage
        // while no sample has arrived.
        if (row == 0)
            return column;
        // Sample s is in row s + 1 because of the header row, so valid rows run from 1 to
        // SampleCount() and the rest read as 0.
        if (row < 1 || row > this->SampleCount())
            return 0.0;
        return m_extra[size_t(column - Model::Channels - 1)].second(*this->Sample(row - 1));
    }

private:
    // Both ends matter: the upper limit keeps deviceSpecificData and doubleData from indexing
    // m_extra past its end.
    bool isExtra(int column) const { return column > Model::Channels && column < columnCount(); }
    std::vector<std::pair<QString, Reader>> m_extra;
};

// Q77: HCC raw and processed in 129 and 130, the analog inputs in 131 and
// 132; 133 and 134 stand for the third and fourth inputs of the pages with
// four.
using Q77Page = PageColumns<Q77BufferedDataModel>;
// The tests address these columns by number, so the order of the list must stay: with 128 channels
// the first entry is column 129 and the sixth is 134.
std::unique_ptr<Q77Page> q77Page()
{
    return std::make_unique<Q77Page>(std::vector<std::pair<QString, Q77Page::Reader>>{
        {"HCC raw", [](const Q77Data& d) { return double(d.hccRaw); }},
        {"HCC proc", [](const Q77Data& d) { return double(d.hccProcessed); }},
        {"AI1", [](const Q77Data& d) { return double(d.analogIn[0]); }},
        {"AI2", [](const Q77Data& d) { return double(d.analogIn[1]); }},
        {"AI3", [](const Q77Data& d) { return double(d.analogOut[0]); }},
        {"AI4", [](const Q77Data& d) { return double(d.analogOut[1]); }}});
}

// K27: the position X and Y in 5 and 6, the analog inputs in 7 and 8.
using K27Page = PageColumns<K27BufferedDataModel>;
// K27 has four channels, so the first entry falls on column 5. The position is stored in
// thousandths as an integer: 1501 reads as 1.501.
std::unique_ptr<K27Page> k27Page()
{
    return std::make_unique<K27Page>(std::vector<std::pair<QString, K27Page::Reader>>{
        {"X", [](const K27Data& d) { return double(d.values1[0]) / 1000.0; }},
        {"Y", [](const K27Data& d) { return double(d.values1[1]) / 1000.0; }},
        {"AI1", [](const K27Data& d) { return double(d.analogIn[0]); }},
        {"AI2", [](const K27Data& d) { return double(d.analogIn[1]); }}});
}

// Builds sample k so that its time, first channel and HCC values all depend on k, which shows
// which sample a cell came from. Fields not set here are zero. Column 134 reads analogOut[1], so
// it gives 0.5 times k.
Q77Data q77Sample(int k, float input1, float input2)
{
    Q77Data d{};
    d.timestamp.tv_sec = 10 + k;
    d.status = uint32_t(k & 0xFF);
    d.channels[0] = float(k);
    d.hccRaw = 1e-9f * float(k);
    d.hccProcessed = 2e-9f * float(k);
    d.analogIn[0] = input1;
    d.analogIn[1] = input2;
    d.analogOut[0] = -input1;
    d.analogOut[1] = 0.5f * float(k);
    return d;
}

K27Data k27Sample(int k, float input1, float input2)
{
    K27Data d{};
    d.timestamp.tv_sec = 10 + k;
    d.status = uint32_t(k & 0xFF);
    d.channels[0] = float(k);
    d.values1[0] = uint32_t(1500 + k);
    d.values1[1] = uint32_t(250);
    d.analogIn[0] = input1;
    d.analogIn[1] = input2;
    return d;
}


QModelIndex at(const QAbstractItemModel& m, int row, int column)
{
    return m.index(row, column);
}

} // namespace

// The proxy turns the source on its side: each input column becomes a row, with the name from the
// header row in column 0 and the newest sample's value in column 1.
TEST(AnalogInProxy, NotAvailableUntilTheFirstSampleThenVolts)
{
    // Both pages' layouts: Q77 inputs from column 131, K27 inputs from column 7.
    auto q77 = q77Page();
    auto k27 = k27Page();
    struct Case
    {
        const char* page;
        QAbstractItemModel* source;
        int first;
        std::function<void()> addSample;
    };
    // The layouts differ in nothing but the first input column and the way a sample is added, so
    // one loop checks both.
    const Case cases[] = {
        {"Q77", q77.get(), 131, [&] { q77->AddData(q77Sample(1, 1.25f, -0.5f)); }},
        {"K27", k27.get(), 7, [&] { k27->AddData(k27Sample(1, 1.25f, -0.5f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        VRXAnalogInProxyModel proxy(c.first, 2);
        Checked checked(&proxy);
        EXPECT_EQ(proxy.rowCount(), 0) << "no source, no rows";
        proxy.setSourceModel(c.source);
        ASSERT_EQ(proxy.rowCount(), 2);
        ASSERT_EQ(proxy.columnCount(), 2);
        // The source already has its header row at this point, and the proxy must not mistake it
        // for a sample.
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(proxy.data(at(proxy, r, 1)).toString(), "N/A");
            EXPECT_EQ(proxy.data(at(proxy, r, 1), kDoubleRole).toDouble(), 0.0);
            EXPECT_EQ(proxy.LatestValue(r, 1), 0.0) << "no sample: no value, not the header row's column number";
        }
        EXPECT_EQ(proxy.data(at(proxy, 0, 0)).toString(), "AI1");
        EXPECT_EQ(proxy.data(at(proxy, 1, 0)).toString(), "AI2");

        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
        c.addSample();
        // The source may raise more than one change for a sample, so the last is examined: it must
        // cover the value cells of both inputs and leave out the names.
        ASSERT_GE(changed.count(), 1);
        EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), at(proxy, 0, 1));
        EXPECT_EQ(changed.last().at(1).value<QModelIndex>(), at(proxy, 1, 1));

        const QModelIndex value = at(proxy, 0, 1);
        EXPECT_EQ(proxy.data(value).toString(), "1.250");
        EXPECT_EQ(proxy.data(value, Qt::EditRole).toString(), "1.250");
        EXPECT_EQ(proxy.data(value, Qt::ToolTipRole).toString(), "1.250 V");
        EXPECT_DOUBLE_EQ(proxy.data(value, kDoubleRole).toDouble(), 1.25);
        EXPECT_EQ(proxy.data(at(proxy, 1, 1)).toString(), "-0.500");
        // Column 0 holds names, so it has no latest value and gives 0.
        EXPECT_EQ(proxy.LatestValue(0, 0), 0.0);
        EXPECT_EQ(proxy.data(value, Qt::FontRole).value<QFont>(), QFont("Arial", 13));
        EXPECT_EQ(proxy.data(value, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_EQ(proxy.data(value, Qt::BackgroundRole).value<QBrush>(), QBrush(Qt::black));
        EXPECT_EQ(proxy.data(value, Qt::ForegroundRole).value<QBrush>(), QBrush(QColor(0, 255, 0)));
        EXPECT_FALSE(proxy.data(at(proxy, 0, 0), Qt::CheckStateRole).isValid()) << "no check box";
    }
}

// The table is for reading alone: cells are enabled but neither selectable nor editable, and
// setData refuses names and values alike.
TEST(AnalogInProxy, HeadersFlagsAndNoEdits)
{
    auto q77 = q77Page();
    q77->AddData(q77Sample(1, 1.0f, 2.0f));
    VRXAnalogInProxyModel proxy(131, 2);
    proxy.setSourceModel(q77.get());
    EXPECT_EQ(proxy.headerData(0, Qt::Horizontal).toString(), "Analog");
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Data (V)");
    EXPECT_FALSE(proxy.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(proxy.headerData(0, Qt::Vertical).isValid());
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(proxy.flags(at(proxy, r, c)), Qt::ItemIsEnabled) << r << "," << c;
            EXPECT_FALSE(proxy.setData(at(proxy, r, c), 5.0, Qt::EditRole));
        }
    }
    // After the refused edits the second input still shows the 2.0 of the sample, not the 5.0 that
    // was offered.
    EXPECT_DOUBLE_EQ(proxy.LatestValue(1, 1), 2.0);
}

// With four inputs, source column 131 + r is proxy row r. The mapping must hold in both
// directions, and source cells that are neither header nor newest sample have no counterpart.
TEST(AnalogInProxy, FourInputsFromColumn131)
{
    auto q77 = q77Page();
    VRXAnalogInProxyModel proxy(131, 4);
    Checked checked(&proxy);
    proxy.setSourceModel(q77.get());
    for (int k = 1; k <= 3; ++k)
        q77->AddData(q77Sample(k, 0.1f * float(k), 0.2f));
    // The header row plus three samples make four rows, so the newest sample is in row 3.
    const int last = q77->rowCount() - 1;
    ASSERT_EQ(last, 3);
    // Proxy row 3 is source column 134: the newest sample's value there.
    EXPECT_DOUBLE_EQ(proxy.LatestValue(3, 1), q77->doubleData(last, 134));
    // Column 134 holds half the sample number, and 0.5 times 3 gives 1.5.
    EXPECT_EQ(proxy.data(at(proxy, 3, 1)).toString(), "1.500");

    struct Map
    {
        int sourceRow, sourceColumn;
        int row, column; // -1: no proxy cell
    };
    // Row 0 of the source maps to the names in column 0 and the last row to the values in column
    // 1. Row 1 holds the oldest of three samples and so has no cell, even in a column of the
    // block.
    const Map fromSource[] = {
        {0, 131, 0, 0}, {0, 132, 1, 0}, {0, 134, 3, 0}, {last, 131, 0, 1}, {last, 134, 3, 1},
        {1, 132, -1, -1},   // an older sample has no cell
        {last, 130, -1, -1}, // before the block
        {0, 0, -1, -1},     // the time column
        {last, 5, -1, -1},
    };
    for (const Map& m : fromSource) {
        SCOPED_TRACE(testing::Message() << "source " << m.sourceRow << "," << m.sourceColumn);
        const QModelIndex source = q77->index(m.sourceRow, m.sourceColumn);
        // Makes sure that an invalid result below comes from the proxy's mapping and not from an
        // index that was invalid to begin with.
        ASSERT_TRUE(source.isValid());
        const QModelIndex proxied = proxy.mapFromSource(source);
        if (m.row < 0) {
            EXPECT_FALSE(proxied.isValid());
            continue;
        }
        EXPECT_EQ(proxied, at(proxy, m.row, m.column));
        // Mapping back must lead to the very cell it started from.
        EXPECT_EQ(proxy.mapToSource(proxied), source);
    }
    EXPECT_FALSE(proxy.mapToSource(QModelIndex()).isValid());

    // A header change of source column 132 is proxy cell (1, 0).
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    // Unchecking a channel changes the source's header row, but column 2 lies before the block, so
    // the proxy must stay silent.
    ASSERT_TRUE(q77->setData(q77->index(0, 2), Qt::Unchecked, Qt::CheckStateRole)) << "outside the block";
    EXPECT_EQ(changed.count(), 0);
    // The signal is raised by hand: no data changes, which leaves the translation of the cell
    // range as the thing under test.
    emit q77->dataChanged(q77->index(0, 132), q77->index(0, 132));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), at(proxy, 1, 0));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), at(proxy, 1, 0));
}

// The proxy does not own its source and may outlive it. Once the source is destroyed it has to
// behave as if none had been set, without touching the old pointer.
TEST(AnalogInProxy, ForgetsASourceThatGoesAway)
{
    auto q77 = q77Page();
    VRXAnalogInProxyModel proxy(131, 2);
    Checked checked(&proxy);
    proxy.setSourceModel(q77.get());
    q77->AddData(q77Sample(1, 1.0f, 1.0f));
    q77.reset();
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.LatestValue(0, 1), 0.0);
    // Without a source there is nothing to save, so the call reports failure.
    EXPECT_FALSE(proxy.SaveDataToFile(QStringLiteral("/nonexistent/never.csv")));
}

// This proxy keeps the source's rows and picks columns: time in column 0, then the block's two
// columns. Its header names come from the constructor and not from the source, which calls the
// first Q77 column "HCC raw".
TEST(AuxDataProxy, HccAndPositionBlocks)
{
    auto q77 = q77Page();
    auto k27 = k27Page();
    struct Case
    {
        const char* page;
        PlotKit::VRXAbstractDeviceDataModel* source;
        int first;
        QStringList names;
        std::function<void(int)> addSample;
        std::function<double(int)> column1; // the value of proxy column 1 in sample k
        int palette1;                        // the palette entry of proxy column 1
    };
    // The colours follow the source column: the K27 block at column 5 starts with palette entry 4,
    // the Q77 block at 129 with entry 0. The expected Q77 value repeats the float arithmetic of
    // q77Sample, as a product computed in double would differ in the last digits.
    const Case cases[] = {
        {"Q77", q77.get(), 129, {"HCC", "HCC Processed"}, [&](int k) { q77->AddData(q77Sample(k, 0, 0)); },
         [](int k) { return double(1e-9f * float(k)); }, 0},
        {"K27", k27.get(), 5, {"X", "Y"}, [&](int k) { k27->AddData(k27Sample(k, 0, 0)); },
         [](int k) { return (1500 + k) / 1000.0; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        VRXAuxDataProxyModel proxy(c.first, 2, c.names);
        Checked checked(&proxy);
        proxy.setSourceModel(c.source);
        // The samples arrive after the source was set, so the proxy has to follow the inserted
        // rows.
        for (int k = 1; k <= 3; ++k)
            c.addSample(k);
        ASSERT_EQ(proxy.columnCount(), 3);
        // One header row and three samples.
        ASSERT_EQ(proxy.rowCount(), 4);

        for (int col = 1; col <= 2; ++col) {
            SCOPED_TRACE(col);
            const QModelIndex header = at(proxy, 0, col);
            EXPECT_EQ(proxy.data(header).toString(), c.names.at(col - 1));
            EXPECT_EQ(proxy.data(header, Qt::BackgroundRole).value<QBrush>(),
                      QBrush(PlotKit::VRXPlotColors::colors[c.palette1 + col - 1]));
            EXPECT_EQ(proxy.data(header, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        }
        // The time column has no header text of its own.
        EXPECT_FALSE(proxy.data(at(proxy, 0, 0)).isValid());

        // Row 2 is sample 2, since rows are the same in source and proxy. For K27 that is 1502 /
        // 1000 = 1.502.
        EXPECT_DOUBLE_EQ(proxy.doubleData(2, 1), c.column1(2));
        // Samples are stamped 10 + k seconds, so sample 2 lies at 12.
        EXPECT_DOUBLE_EQ(proxy.doubleData(2, 0), 12.0) << "the time";
        EXPECT_EQ(proxy.data(at(proxy, 2, 0)).toString(), "1.200e+01");
        EXPECT_EQ(proxy.doubleData(2, 3), 0.0) << "past the block";
        EXPECT_DOUBLE_EQ(proxy.data(at(proxy, 2, 1), kDoubleRole).toDouble(), c.column1(2));
        // Values are shown in the model's unit as they are, without its scale.
        const PlotKit::Units::MeasurementUnit* unit = proxy.units();
        ASSERT_NE(unit, nullptr);
        // The proxy passes on the source's unit object itself, so the pointers are compared.
        EXPECT_EQ(unit, c.source->units());
        EXPECT_EQ(proxy.data(at(proxy, 2, 1)).toString(), unit->formatUnscaled(c.column1(2)));
        EXPECT_EQ(proxy.data(at(proxy, 2, 1), Qt::ToolTipRole).toString(),
                  unit->formatSuffixUnscaled(c.column1(2)));

        for (int col = 0; col < 3; ++col) {
            EXPECT_FALSE(proxy.setData(at(proxy, 0, col), Qt::Unchecked, Qt::CheckStateRole));
            EXPECT_FALSE(proxy.setData(at(proxy, 2, col), 1.0, Qt::EditRole));
        }
        // The refused call must not have changed the box that is shown.
        EXPECT_EQ(proxy.data(at(proxy, 0, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
}

// Proxy column c normally stands for source column 129 + c - 1. The plain model ends at column
// 128, so there the count goes on at column 1, skipping the time: 129 becomes 1 and 130 becomes 2.
TEST(AuxDataProxy, ColumnMappingWrapsBehindTheTimeColumn)
{
    // The plain Q77 model has 129 columns (time and 128 channels); the HCC
    // block starts behind its last column, so its cells continue at column 1.
    Q77BufferedDataModel plain;
    plain.AddData(q77Sample(1, 0, 0));
    auto page = q77Page();
    page->AddData(q77Sample(1, 0, 0));
    struct Case
    {
        const char* source;
        QAbstractItemModel* model;
        int column;       // proxy column
        int sourceColumn; // -1: none
    };
    const Case toSource[] = {
        {"plain", &plain, 0, 0}, {"plain", &plain, 1, 1}, {"plain", &plain, 2, 2},
        {"page", page.get(), 0, 0}, {"page", page.get(), 1, 129}, {"page", page.get(), 2, 130},
    };
    for (const Case& c : toSource) {
        SCOPED_TRACE(testing::Message() << c.source << " column " << c.column);
        VRXAuxDataProxyModel proxy(129, 2, {"HCC", "HCC Processed"});
        proxy.setSourceModel(c.model);
        // The row passes through unchanged; the column alone is translated.
        EXPECT_EQ(proxy.mapToSource(at(proxy, 1, c.column)), c.model->index(1, c.sourceColumn));
    }

    VRXAuxDataProxyModel proxy(129, 2, {"HCC", "HCC Processed"});
    proxy.setSourceModel(page.get());
    // Columns 128 and 131 are the direct neighbours of the block and catch a limit that is off by
    // one; column 1 is an ordinary channel. On this page nothing wraps, so it has no proxy cell.
    const std::pair<int, int> fromSource[] = {{0, 0}, {129, 1}, {130, 2}, {128, -1}, {131, -1}, {1, -1}};
    for (const auto& m : fromSource) {
        SCOPED_TRACE(m.first);
        const QModelIndex proxied = proxy.mapFromSource(page->index(1, m.first));
        if (m.second < 0) {
            EXPECT_FALSE(proxied.isValid());
            continue;
        }
        EXPECT_EQ(proxied.row(), 1);
        EXPECT_EQ(proxied.column(), m.second);
        // The proxy's index carries the same internal pointer as the source's.
        EXPECT_EQ(proxied.internalPointer(), page->index(1, m.first).internalPointer());
    }
    EXPECT_FALSE(proxy.mapToSource(QModelIndex()).isValid());
    // The header row's tool tip is the mapped source cell's.
    EXPECT_EQ(proxy.data(at(proxy, 0, 1), Qt::ToolTipRole), page->data(page->index(0, 129), Qt::ToolTipRole));
}

TEST(AuxDataProxy, PassesOnOnlyChangesOfItsOwnCells)
{
    auto q77 = q77Page();
    VRXAuxDataProxyModel proxy(129, 2, {"HCC", "HCC Processed"});
    Checked checked(&proxy);
    proxy.setSourceModel(q77.get());
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    q77->AddData(q77Sample(1, 0, 0));
    // Adding a sample is passed on as one inserted row; the check further down also shows that it
    // raises no dataChanged.
    EXPECT_EQ(inserted.count(), 1);

    // A channel outside the block is hidden: nothing of the proxy changed.
    ASSERT_TRUE(q77->setData(q77->index(0, 3), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 0);
    // A change over the whole source row names the proxy's whole row.
    emit q77->dataChanged(q77->index(1, 0), q77->index(1, 134));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), at(proxy, 1, 0));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), at(proxy, 1, 2));
    // Header changes name the proxy's own sections.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headers(&proxy, &QAbstractItemModel::headerDataChanged);
    // Sections 100 to 130 include the block's 129 and 130, and the proxy answers by naming all its
    // sections, 0 to 2, the time column included.
    emit q77->headerDataChanged(Qt::Horizontal, 100, 130);
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers.at(0).at(1).toInt(), 0);
    EXPECT_EQ(headers.at(0).at(2).toInt(), 2);

    q77->Clear();
    // Clearing removes the samples but not the header row.
    EXPECT_EQ(proxy.rowCount(), 1);
}
