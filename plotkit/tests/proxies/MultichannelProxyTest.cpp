/*
 * Checks a proxy that joins several sample models into one table: a shared time column 0, then one
 * column per source in the order of insertion. Each source is added with the number of its value
 * column, and the proxy has as many rows as its longest source. Sources come in directly or are
 * made by a replaceable factory from channel names, which may be set in code or dropped as drag
 * data. The tests change, clear, remove and delete sources under the proxy and compare the cells,
 * signals and ownership that result.
 */
#include "../models/FakeDeviceModel.h"

#include "models/SingleChannelModelFactory.h"
#include "models/VRXLatestPlotDataProxyModel.h"
#include "models/VRXMultichannelProxyModel.h"
#include "models/VRXPlotColors.h"
#include "models/VRXSingleChannelDataModel.h"
#include "units/Units.h"

#include <QBrush>
#include <QDataStream>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <memory>

using PlotKit::AbstractChannelModelFactory;
using PlotKit::SingleChannelModelFactory;
using PlotKit::VRXMultichannelProxyModel;
using PlotKit::VRXSingleChannelDataModel;

namespace {

// Writes the strings back to back with no count in front, the layout in which the latest-value
// table packs its dragged cells.
QByteArray listPayload(const QStringList& names)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const QString& n : names)
        out << n;
    return bytes;
}

// A file that cannot be opened reads as empty text. Text mode turns line ends into "\n", so one
// expected string fits every platform.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

// Channel models whose values sit in column 2 of a two-channel device model.
class SecondColumnFactory : public AbstractChannelModelFactory
{
public:
    explicit SecondColumnFactory(QObject* parent = nullptr) : AbstractChannelModelFactory(parent) {}
    QAbstractItemModel* createChannelModel(const QStringList& names, int* column,
                                           QObject* parent) override
    {
        // Kept so that a test can see which names reached the factory.
        lastNames = names;
        // The column is an optional result: a caller with no use for it may pass null.
        if (column)
            *column = 2;
        return new FakeDeviceModel(2, 1000, parent);
    }
    QStringList lastNames;
};

} // namespace

TEST(MultichannelProxy, EmptyProxyHasOnlyTheHeaderRow)
{
    VRXMultichannelProxyModel proxy;
    EXPECT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(proxy.columnCount(), 1);
    EXPECT_TRUE(proxy.channelNames().isEmpty());
    QTemporaryDir dir;
    // With no sources there is nothing to save, so the call fails before a file appears on disk.
    EXPECT_FALSE(proxy.SaveDataToFile(dir.filePath("empty.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.csv")));
    // Units exist even without a source to supply them: amperes that leave a number unscaled, and
    // seconds for the time axis.
    ASSERT_TRUE(proxy.units() && proxy.xUnits());
    EXPECT_EQ(proxy.units()->name(), "A");
    EXPECT_EQ(proxy.units()->scale(2.0), 2.0);
    EXPECT_EQ(proxy.xUnits()->name(), PlotKit::Units::S(1.0).name());
    EXPECT_EQ(proxy.PlotWidthHintPoints(), 256);
    EXPECT_EQ(proxy.MaxBufferSize(), 0);
    // This count is 1 although no source has been added, so it does not tell whether the proxy is
    // empty.
    EXPECT_EQ(proxy.NumberOfChannels(), 1);
    EXPECT_FALSE(proxy.mapToSource(proxy.index(0, 0)).isValid());
    // Reading a row or column that does not exist gives zero rather than an error.
    EXPECT_EQ(proxy.doubleData(1, 0), 0.0);
}

TEST(MultichannelProxy, ChannelsByNameAppend)
{
    VRXMultichannelProxyModel proxy;
    proxy.addChannel("A");
    proxy.addChannel("B");
    EXPECT_EQ(proxy.columnCount(), 3);
    EXPECT_EQ(proxy.channelNames(), (QStringList{"A", "B"}));
    // Writing the property appends to the channels already there instead of replacing them.
    // setProperty() returns true only for a declared property, so this also proves that "channels"
    // is one.
    EXPECT_TRUE(proxy.setProperty("channels", QStringList{"C"}));
    EXPECT_EQ(proxy.property("channels").toStringList(), (QStringList{"A", "B", "C"}));

    // Factory-made models are the proxy's children and plot column 1.
    auto* c = qobject_cast<VRXSingleChannelDataModel*>(
        const_cast<QAbstractItemModel*>(proxy.mapToSource(proxy.index(0, 3)).model()));
    ASSERT_TRUE(c);
    // The cast is needed because the item model's parent(index) hides QObject::parent().
    EXPECT_EQ(static_cast<QObject*>(c)->parent(), &proxy);
    EXPECT_EQ(proxy.mapToSource(proxy.index(0, 3)).column(), 1);

    // Sources without a "channel" property take a column but give no name.
    FakeDeviceModel unnamed(1);
    proxy.addSourceModel(&unnamed, 1);
    // Time, A, B, C and the unnamed source make five columns, against three names. A position in
    // channelNames() therefore need not match a column.
    EXPECT_EQ(proxy.columnCount(), 5);
    EXPECT_EQ(proxy.channelNames().size(), 3);
    // Item models that are no plot models are not taken.
    QStandardItemModel plain(2, 2);
    proxy.addSourceModel(&plain, 1);
    proxy.addSourceModel(nullptr, 1);
    EXPECT_EQ(proxy.columnCount(), 5);
}

TEST(MultichannelProxy, ShorterSourcesRepeatTheirNewestSample)
{
    VRXSingleChannelDataModel a, b;
    VRXMultichannelProxyModel proxy;
    CheckedModels check{&proxy};
    proxy.addSourceModel(&a, 1);
    proxy.addSourceModel(&b, 1);
    for (int i = 1; i <= 5; ++i)
        a.AddData(i, 10.0 * i);
    b.AddData(1.25, 1.0);
    b.AddData(2.5, 2.0);

    // The longer source sets the height: five samples and the header row make six.
    ASSERT_EQ(proxy.rowCount(), 6);
    // b ends at row 2, so row 4 of its column shows that last sample again. Header row 0 gives the
    // newest value too when read as a number, and column 3 has no source and reads as zero.
    EXPECT_EQ(proxy.data(proxy.index(4, 2)), b.data(b.index(2, 1)));
    EXPECT_EQ(proxy.doubleData(4, 2), 2.0);
    EXPECT_EQ(proxy.doubleData(4, 1), 40.0);
    EXPECT_EQ(proxy.doubleData(0, 2), 2.0);
    EXPECT_EQ(proxy.doubleData(1, 3), 0.0);
    // The time column comes from the first source that reaches the row...
    EXPECT_EQ(proxy.doubleData(2, 0), 2.0);
    EXPECT_EQ(proxy.mapToSource(proxy.index(4, 0)), a.index(4, 0));
    // ...and past every end it is the last time of the last source with samples.
    EXPECT_EQ(proxy.doubleData(9, 0), 2.5);

    // Colours go by source position: column 2 is the second source and takes colour 1.
    EXPECT_EQ(proxy.data(proxy.index(0, 2), Qt::BackgroundRole).value<QBrush>().color(),
              PlotKit::VRXPlotColors::color(1));
    EXPECT_EQ(proxy.mapFromSource(b.index(2, 1)), proxy.index(2, 2));
    // A source's time cell maps to the shared time column, even though the time shown in row 2 is
    // taken from a.
    EXPECT_EQ(proxy.mapFromSource(b.index(2, 0)), proxy.index(2, 0));
    FakeDeviceModel stranger(1);
    EXPECT_FALSE(proxy.mapFromSource(stranger.index(0, 1)).isValid());

    // The time column and a column without a source have no curve, so both give null.
    EXPECT_EQ(proxy.seriesData(0, 0, -1), nullptr);
    EXPECT_EQ(proxy.seriesData(3, 0, -1), nullptr);
    // The caller owns the series. It starts at row 1, and -1 leaves the end open; it holds b's two
    // real samples and none of the repeated ones.
    const std::unique_ptr<QwtSeriesData<QPointF>> series(proxy.seriesData(2, 1, -1));
    ASSERT_TRUE(series);
    EXPECT_EQ(series->size(), 2u);
    EXPECT_EQ(series->sample(1), QPointF(2.5, 2.0));

    // The search starts in column 1 but the value stands in column 2, so match() has to look
    // beyond its starting column. Row 2 is found ahead of the repeats in rows 3 to 5.
    const QModelIndexList hits = proxy.match(proxy.index(1, 1), Qt::DisplayRole,
                                             b.data(b.index(2, 1)), 1, Qt::MatchExactly);
    EXPECT_TRUE(hits.contains(proxy.index(2, 2)));
}

TEST(MultichannelProxy, CsvKeepsRawValuesAndFullTimes)
{
    VRXSingleChannelDataModel a, b;
    const PlotKit::Units::mA milliamps(1.0);
    // The unit must not affect the file: b's 0.002 is written unscaled below.
    b.SetUnits(&milliamps);
    VRXMultichannelProxyModel proxy;
    proxy.addSourceModel(&a, 1);
    proxy.addSourceModel(&b, 1);
    a.AddData(1.5, 0.0012345678901);
    a.AddData(2.0000000001, 0.002);
    a.AddData(3.0, -1e-12);
    a.AddData(4.0, 5.0);
    a.AddData(5.0, 6.0);
    b.AddData(1.25, 0.002);
    b.AddData(2.5, 0.003);
    // What the table shows is rounded for reading; the file must not be.
    ASSERT_EQ(proxy.data(proxy.index(2, 0)).toString(), "2.000e+00");

    QTemporaryDir dir;
    const QString path = dir.filePath("joint.csv");
    ASSERT_TRUE(proxy.SaveDataToFile(path));
    // Each source gets its own time and value column. Times carry at least nine decimals and more
    // where needed, as in 2.0000000001. Where b has run out, its fields stay blank instead of
    // repeating the last sample as the table does.
    EXPECT_EQ(readFile(path),
              "channel_1_timestamp(s),channel_1,channel_2_timestamp(s),channel_2,\n"
              "1.500000000,0.0012345678901,1.250000000,0.002,\n"
              "2.0000000001,0.002,2.500000000,0.003,\n"
              "3.000000000,-1e-12,,,\n"
              "4.000000000,5,,,\n"
              "5.000000000,6,,,\n");

    EXPECT_FALSE(proxy.SaveDataToFile(QString()));
    EXPECT_FALSE(proxy.SaveDataToFile(dir.filePath("no/such/folder/x.csv")));
}

TEST(MultichannelProxy, RemovedSourceIsForgotten)
{
    VRXMultichannelProxyModel proxy;
    proxy.setChannelNames({"A", "B", "C"});
    // An index hands out its model as const, hence the cast. mapToSource() is used here to reach
    // the models that the proxy made itself.
    auto* first = qobject_cast<VRXSingleChannelDataModel*>(
        const_cast<QAbstractItemModel*>(proxy.mapToSource(proxy.index(0, 1)).model()));
    auto* second = qobject_cast<VRXSingleChannelDataModel*>(
        const_cast<QAbstractItemModel*>(proxy.mapToSource(proxy.index(0, 2)).model()));
    ASSERT_TRUE(first && second);

    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.removeSourceModel(first);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(proxy.columnCount(), 3);
    EXPECT_EQ(proxy.channelNames(), (QStringList{"B", "C"}));
    // The remaining sources move up, so B's model now feeds column 1.
    EXPECT_EQ(proxy.mapToSource(proxy.index(0, 1)).model(), second);
    EXPECT_EQ(static_cast<QObject*>(first)->parent(), &proxy); // not deleted: it dies with the proxy

    QSignalSpy units(&proxy, &VRXMultichannelProxyModel::unitsChanged);
    QSignalSpy rows(&proxy, &QAbstractItemModel::rowsInserted);
    const PlotKit::Units::mA milliamps(1.0);
    // A removed model lives on and still sends signals. Neither its unit nor its sample may reach
    // the proxy, whose row count stays at the header alone.
    first->SetUnits(&milliamps);
    first->AddData(1.0, 1.0);
    EXPECT_EQ(units.count(), 0);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(proxy.rowCount(), 1);
    second->SetUnits(&milliamps);
    ASSERT_EQ(units.count(), 1);
    // The signal passes on the very pointer given to SetUnits(), so the address is compared.
    EXPECT_EQ(units.at(0).at(0).value<const PlotKit::Units::MeasurementUnit*>(), &milliamps);

    proxy.removeSourceModel(first); // not a source any more
    EXPECT_EQ(resets.count(), 1);
}

TEST(MultichannelProxy, PassesModelChecksWhileSourcesChange)
{
    FakeDeviceModel shortRing(2, /*capacity*/ 2);
    VRXSingleChannelDataModel longer;
    VRXMultichannelProxyModel proxy;
    CheckedModels check{&proxy};
    proxy.addSourceModel(&longer, 1);
    proxy.addSourceModel(&shortRing, 2);
    proxy.addChannel("X");
    for (int i = 1; i <= 5; ++i)
        longer.AddData(i, i);

    // The short ring drops its oldest row for each new one. The longer source
    // still holds those rows, so the proxy keeps them and only refreshes the
    // cells whose contents moved.
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    for (int i = 1; i <= 4; ++i)
        shortRing.append(i, {0.0, double(i)});
    EXPECT_EQ(removed.count(), 0);
    ASSERT_FALSE(changed.isEmpty());
    // The last sample landed in ring row 2. Rows 3 to 5 repeat it, so the refresh runs from there
    // to the end, across all four columns.
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), proxy.index(2, 0));
    EXPECT_EQ(changed.last().at(1).value<QModelIndex>(), proxy.index(5, 3));
    EXPECT_EQ(proxy.rowCount(), 6);
    // After four samples the ring holds 3 and 4: row 1 shows 3, and row 5 repeats the newest, 4.
    EXPECT_EQ(proxy.doubleData(5, 2), 4.0);
    EXPECT_EQ(proxy.doubleData(1, 2), 3.0);

    shortRing.swapRows(1, 2);
    shortRing.emitChanged(1, 0, 2, 2);
    const PlotKit::Units::mA milliamps(1.0);
    longer.SetUnits(&milliamps);

    // Resets: one source cleared, then every source through the proxy.
    longer.Clear();
    // With longer empty, the short ring's two samples and the header decide the height.
    EXPECT_EQ(proxy.rowCount(), 3);
    // The longest source's ring turning: the proxy shrinks and grows at its end.
    FakeDeviceModel ring(1, /*capacity*/ 4);
    proxy.addSourceModel(&ring, 1);
    for (int i = 1; i <= 7; ++i)
        ring.append(i, {double(i)});
    // Of seven samples the ring keeps 4 to 7, which gives five rows. Row 1 starts at 4, and only
    // this source reaches row 4, so the time there is its 7.
    EXPECT_EQ(proxy.rowCount(), 5);
    EXPECT_EQ(proxy.doubleData(1, 4), 4.0);
    EXPECT_EQ(proxy.doubleData(4, 0), 7.0);
    proxy.removeSourceModel(&ring);
    longer.AddData(1.0, 1.0);
    // Clearing the proxy empties the sources themselves, longer's new sample and the short ring
    // included.
    proxy.Clear();
    EXPECT_EQ(proxy.rowCount(), 1);

    // A source that already holds samples counts at once, so that its next
    // sample is announced in range.
    VRXSingleChannelDataModel filled;
    for (int i = 1; i <= 4; ++i)
        filled.AddData(i, i);
    // Four samples and the header make five rows straight after the insertion. If they were not
    // counted until later, the next sample would be announced at a row the proxy does not have.
    proxy.insertSourceModel(0, &filled, 1);
    EXPECT_EQ(proxy.rowCount(), 5);
    filled.AddData(5.0, 5.0);
    EXPECT_EQ(proxy.rowCount(), 6);
    proxy.removeSourceModel(&filled);
    EXPECT_EQ(proxy.rowCount(), 1);

    // A source deleted under the proxy leaves it.
    auto* doomed = new VRXSingleChannelDataModel;
    doomed->AddData(1.0, 1.0);
    proxy.addSourceModel(doomed, 1);
    // Time, longer, shortRing, X and the new source make five columns; the deletion takes one away
    // and its only sample with it.
    EXPECT_EQ(proxy.columnCount(), 5);
    delete doomed;
    EXPECT_EQ(proxy.columnCount(), 4);
    EXPECT_EQ(proxy.rowCount(), 1);
}

TEST(MultichannelProxy, DropsAddChannelsFromNameLists)
{
    const QString list = QStringLiteral("application/vnd.text.list");
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << QString("n%1").arg(i);
    // The literal is split because a hex escape takes in every hex digit that follows, and "abcd"
    // would become part of the last byte. Only four bytes follow the claimed length.
    QByteArray corrupt("\x7f\xff\xff\xf0" "abcd", 8); // claims 2 GB of text

    // When both formats are present the list wins, as in "list, link", where the text adds no
    // channel. Plain text is one name even across two lines. A list that is too long is cut at the
    // limit, and a corrupt one is accepted but adds nothing.
    const struct {
        const char* what;
        QByteArray payload; // for the list format; empty: no list
        QString text;       // for text/plain; empty: none
        Qt::DropAction action;
        bool accepted;
        QStringList added;
    } cases[] = {
        {"list, copy", listPayload({"A", "B"}), {}, Qt::CopyAction, true, {"A", "B"}},
        {"list, link", listPayload({"A"}), "text", Qt::LinkAction, true, {"A"}},
        {"list, move", listPayload({"A"}), {}, Qt::MoveAction, false, {}},
        {"ignore", listPayload({"A"}), {}, Qt::IgnoreAction, true, {}},
        {"text only", {}, "A", Qt::CopyAction, true, {"A"}},
        {"text of two lines", {}, "A\nB", Qt::LinkAction, true, {"A\nB"}},
        {"text, move", {}, "A", Qt::MoveAction, false, {}},
        {"nothing", {}, {}, Qt::CopyAction, false, {}},
        {"too many names", listPayload(many), {}, Qt::CopyAction, true,
         many.mid(0, VRXMultichannelProxyModel::maxChannelsPerDrop)},
        {"corrupt list", corrupt, {}, Qt::CopyAction, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VRXMultichannelProxyModel proxy;
        CheckedModels check{&proxy};
        QMimeData mime;
        if (!c.payload.isEmpty())
            mime.setData(list, c.payload);
        if (!c.text.isEmpty())
            mime.setText(c.text);
        // The two calls differ for IgnoreAction: canDropMimeData() refuses it, while
        // dropMimeData() reports success without adding anything.
        EXPECT_EQ(proxy.canDropMimeData(&mime, c.action, -1, -1, QModelIndex()),
                  c.accepted && c.action != Qt::IgnoreAction);
        // Row 3 and column 4 do not exist here. The position is ignored and new channels go to the
        // end.
        EXPECT_EQ(proxy.dropMimeData(&mime, c.action, 3, 4, QModelIndex()), c.accepted);
        EXPECT_EQ(proxy.channelNames(), c.added);
        EXPECT_EQ(proxy.columnCount(), 1 + c.added.size());
    }
}

TEST(MultichannelProxy, TakesRowsDraggedFromALatestValueTable)
{
    FakeDeviceModel device(2);
    device.append(1.0, {1.5, 2.0});
    PlotKit::VRXLatestPlotDataProxyModel latest;
    latest.setSourceModel(&device);
    const std::unique_ptr<QMimeData> mime(latest.mimeData({latest.index(0, 0), latest.index(0, 1)}));

    VRXMultichannelProxyModel proxy;
    // A drop on a view's empty area arrives with an invalid index, so that index has to accept
    // drops as well.
    EXPECT_TRUE(proxy.flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    EXPECT_EQ(proxy.supportedDropActions(), Qt::CopyAction | Qt::LinkAction);
    EXPECT_EQ(proxy.mimeTypes(), (QStringList{"application/vnd.text.list", "text/plain"}));
    ASSERT_TRUE(proxy.dropMimeData(mime.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    // Every dragged cell's text becomes a channel name, the value "1.5" included.
    EXPECT_EQ(proxy.channelNames(), (QStringList{"ch1", "1.5"}));
}

TEST(MultichannelProxy, DeletesOnlyFactoriesItOwns)
{
    QObject owner;
    // QPointer turns null once its object is deleted, which lets the checks below see whether a
    // factory is still alive.
    QPointer<AbstractChannelModelFactory> held = new SecondColumnFactory(&owner);
    QPointer<AbstractChannelModelFactory> loose = new SecondColumnFactory;
    {
        VRXMultichannelProxyModel proxy;
        proxy.setChannelModelFactory(held);
        proxy.addChannel("A");
        ASSERT_EQ(proxy.columnCount(), 2);
        EXPECT_EQ(static_cast<SecondColumnFactory*>(held.data())->lastNames, QStringList{"A"});
        // The factory's column result decides which source column is plotted, here 2 instead of
        // the usual 1.
        EXPECT_EQ(proxy.mapToSource(proxy.index(0, 1)).column(), 2);

        proxy.setChannelModelFactory(loose);
        EXPECT_TRUE(held) << "a factory with a parent belongs to that parent";
        proxy.setChannelModelFactory(loose);
        EXPECT_TRUE(loose) << "setting the same factory again keeps it";
        proxy.setChannelModelFactory(held);
        EXPECT_FALSE(loose) << "a parentless factory is handed over";
    }
    EXPECT_TRUE(held) << "the proxy's end leaves a parented factory alone";

    // No factory, or one deleted by its owner: names create nothing.
    VRXMultichannelProxyModel proxy;
    proxy.setChannelModelFactory(nullptr);
    proxy.addChannel("A");
    EXPECT_EQ(proxy.columnCount(), 1);
    proxy.setChannelModelFactory(held);
    // The owner deletes the factory while the proxy still refers to it. The proxy has to notice,
    // since the next line would otherwise call a dead object.
    delete held.data();
    proxy.setChannelNames({"B"});
    EXPECT_EQ(proxy.columnCount(), 1);
}

TEST(MultichannelProxy, SingleChannelFactoryMakesNamedModels)
{
    SingleChannelModelFactory factory;
    QObject parent;
    int column = 7;
    // Without a name no model is made, yet the column result is still written.
    EXPECT_EQ(factory.createChannelModel({}, &column, &parent), nullptr);
    EXPECT_EQ(column, 1);

    column = 7;
    QAbstractItemModel* model = factory.createModel("beam", &column, &parent);
    auto* single = qobject_cast<VRXSingleChannelDataModel*>(model);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->channelName(), "beam");
    EXPECT_EQ(static_cast<QObject*>(single)->parent(), &parent);
    EXPECT_EQ(column, 1);

    // The column pointer may be null, and of several names the first one is used.
    auto* second = factory.createChannelModel({"x", "y"}, nullptr, &parent);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->property("channel").toString(), "x");
}
