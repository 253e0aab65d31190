// The device data models of every device page: a golden record of each
// device turned into cells, plot numbers, overrange colours and a CSV line;
// the arrival rule; the full ring with the views told at once and in blocks;
// the data CSV and its failures.

#include "ModelTestSupport.h"

#include "../support/EventLoopAndFiles.h"

#include "units/Units.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace Tracebench;
using ModelTests::CheckedModel;
using ModelTests::PlacesOf;
using ModelTests::RecordBuilder;
using ModelTests::RecordPlaces;

namespace {

// Typed and plain tests push hand-built records through AddData and check what comes back as table
// cells, plot numbers, model signals and CSV text. The fixture runs one set of tests for each
// listed model and looks up the record's byte places by the model's name. Row 0 of a model holds
// the headings and column 0 the time, so the first stored record is row 1 and the first channel
// column 1. Behaviour of single devices, the sampling period and the full ring have tests of their
// own. Failures that need process limits run in a child process.
template <class Model>
class DeviceDataModelTest : public ::testing::Test
{
protected:
    using Record = typename Model::Record;
    static constexpr int N = Model::Channels;

    DeviceDataModelTest() : places(PlacesOf(Model::Layout.model)) {}

    // Each call starts a new builder on this device's places. Its setters chain, and the result
    // converts to Record where one is expected.
    RecordBuilder<Record> build() const { return RecordBuilder<Record>(places); }

    // The golden record: 12 s + 500,000,000 ns, trigger count 7, channel
    // values 0.5, -1, 1.5, -2, ... (counts 1, 2, 3, 4), channels 1 and 3 over
    // range.
    Record golden() const
    {
        RecordBuilder<Record> b = build();
        // over() counts channels from 0, so over(0) and over(2) mark channels 1 and 3. A device
        // with one or two channels gets only the first mark.
        b.time(12, 500000000).trigger(7).golden().over(0);
        if (N > 2)
            b.over(2);
        return b;
    }

    // A record that differs from the one before it in its trigger count.
    Record numbered(int i) const { return build().time(100 + i, 0).trigger(uint32_t(i + 1)).value(0, i); }

    // Lines count from 0. Text ending in a newline splits into a last empty piece, and a line past
    // the end also answers an empty string, so comparing with "" checks that no further row was
    // written.
    static QString csvLines(const QString& path, int line)
    {
        const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
        return line < lines.size() ? QString::fromLatin1(lines[line]) : QString();
    }

    // A reference into what PlacesOf returns, so that has to outlive the fixture.
    const RecordPlaces& places;
    // GoogleTest builds a new fixture for each test, so equal file names in different tests never
    // meet. The folder is removed with the fixture.
    QTemporaryDir dir;
};

using AllBufferedModels =
    ::testing::Types<K88SBufferedDataModel, Q77BufferedDataModel, Q99BufferedDataModel, K27BufferedDataModel,
                     T73BufferedDataModel, V17BufferedDataModel, J61BufferedDataModel, Q91BufferedDataModel,
                     QZ5BufferedDataModel, K14BufferedDataModel, V43BufferedDataModel, J31BufferedDataModel,
                     Q45BufferedDataModel, Q12BufferedDataModel, Q46BufferedDataModel>;

// GoogleTest calls GetName for each type in the list and puts the answer in the test name, so a
// failure shows the device model instead of an index.
class ModelNames
{
public:
    template <class Model>
    static std::string GetName(int)
    {
        return Model::Layout.model;
    }
};

// A model added to the list gets all five typed tests, and needs its own places in PlacesOf for
// them.
TYPED_TEST_SUITE(DeviceDataModelTest, AllBufferedModels, ModelNames);

TYPED_TEST(DeviceDataModelTest, GoldenRecordGivesCellsPlotNumbersOverrangeAndCsvLine)
{
    constexpr int N = TestFixture::N;
    // Declared before the model and therefore destroyed after it, so the pointer given to SetUnits
    // is good for the model's whole life.
    const PlotKit::Units::mV millivolts(1.0); // scales by 1000, 'e' with 3 decimals
    TypeParam model;
    CheckedModel check(&model);
    model.SetUnits(&millivolts);
    model.AddData(this->golden());

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), N + 1);
    EXPECT_EQ(model.NumberOfChannels(), N);
    // The time takes the units' number format but not their factor or symbol: 12.5 s shows as
    // 1.250e+01, not 1.250e+04, and its tooltip has no mV.
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "1.250e+01");
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ToolTipRole).toString(), "1.250e+01");
    EXPECT_EQ(model.data(model.index(1, 0), Qt::UserRole + 1).toDouble(), 12.5);
    EXPECT_EQ(model.doubleData(1, 0), 12.5);
    for (int c = 0; c < N; ++c) {
        SCOPED_TRACE(c + 1);
        // Devices that send counts hold 1, 2, 3, ... where the others hold the golden values. For
        // channel 2 that is 2 or -1, shown as 2.000e+03 or -1.000e+03.
        const double raw = this->places.counts ? c + 1 : ModelTests::GoldenValue(c);
        const QString label = this->places.letters ? QString(QChar('A' + c)) : QString::number(c + 1);
        EXPECT_EQ(model.data(model.index(0, c + 1)).toString(), label);
        EXPECT_FALSE(model.data(model.index(0, c + 1), Qt::ToolTipRole).isValid());
        // The heading row answers the channel number as its plot number, even where the label
        // shown is a letter.
        EXPECT_EQ(model.doubleData(0, c + 1), c + 1);
        const QString shown = QString::number(raw * 1000.0, 'e', 3);
        EXPECT_EQ(model.data(model.index(1, c + 1)).toString(), shown);
        EXPECT_EQ(model.data(model.index(1, c + 1), Qt::EditRole).toString(), shown);
        EXPECT_EQ(model.data(model.index(1, c + 1), Qt::ToolTipRole).toString(), shown + " mV");
        EXPECT_DOUBLE_EQ(model.data(model.index(1, c + 1), Qt::UserRole + 1).toDouble(), raw * 1000.0);
        EXPECT_DOUBLE_EQ(model.doubleData(1, c + 1), raw * 1000.0);
        // isOverrange takes channel and record counted from 0, unlike the cells, where both are
        // one higher.
        EXPECT_EQ(model.isOverrange(c, 0), c == 0 || c == 2) << "overrange bit";
    }
    // Numbers for plotting come under UserRole + 1. UserRole itself and other roles that are not
    // served answer an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::UserRole).isValid());
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::StatusTipRole).isValid());

    const QString path = this->dir.filePath("data.csv");
    // A model without a data writer refuses to save and must not leave an empty file behind.
    if (TypeParam::Layout.writer == DataCsvWriter::Nothing) {
        EXPECT_FALSE(model.SaveDataToFile(path));
        EXPECT_FALSE(QFile::exists(path));
        return;
    }
    ASSERT_TRUE(model.SaveDataToFile(path));
    // The V43 file has no heading lines and ends each line with the digital inputs.
    const bool headless = this->places.model == "V43";
    // Only the date line stands before the header here, because no device name or address was set.
    const int first = headless ? 0 : 1;
    if (!headless)
        EXPECT_TRUE(this->csvLines(path, 0).startsWith("Date: "));
    QString header = "timestamp(s),triggercount,overrange,";
    QString line = "12.500000000,7,";
    const bool maskOnly = this->places.model == "Q77" || this->places.model == "Q99";
    // The overrange column is a decimal bit mask: channels 1 and 3 give 1 + 4 = 5, channel 1 alone
    // gives 1. The Q77 and Q99 files hold 0 here, although isOverrange answered true for the same
    // record.
    line += maskOnly ? "0," : (N > 2 ? "5," : "1,");
    for (int c = 0; c < N; ++c) {
        header += QString("channel_%1,").arg(c + 1);
        // The file holds the values as received, without the factor 1000 of the units, and a comma
        // follows each one. With two channels the whole line is 12.500000000,7,1,0.5,-1,
        line += QString::number(double(ModelTests::GoldenValue(c)), 'g', 10) + ",";
    }
    EXPECT_EQ(this->csvLines(path, first), headless ? header + "digitals" : header);
    // Only the start is compared, since the digital inputs follow the last channel.
    if (headless)
        EXPECT_TRUE(this->csvLines(path, first + 1).startsWith(line)) << this->csvLines(path, first + 1).toStdString();
    else
        EXPECT_EQ(this->csvLines(path, first + 1), line);
    EXPECT_EQ(this->csvLines(path, first + 2), "");
}

TYPED_TEST(DeviceDataModelTest, PositionsOutsideTheTableAnswerNothing)
{
    constexpr int N = TestFixture::N;
    TypeParam model;
    model.AddData(this->golden());
    // Indexes of another, wider model reach past this one's channels and rows.
    QStandardItemModel wide(8, 2100);
    // deviceSpecificData is called directly because the model's own index() would not hand out
    // such positions. With one record stored, row 2 is the first past the end and N + 1 the first
    // column past it.
    for (const QModelIndex& i : {wide.index(1, N + 1), wide.index(1, 2000), wide.index(2, 1), wide.index(7, 0)}) {
        // The factor is larger than the 2100 columns, so each position gets its own number: row 2,
        // column 1 traces as 20001.
        SCOPED_TRACE(i.row() * 10000 + i.column());
        EXPECT_FALSE(model.deviceSpecificData(i, Qt::DisplayRole).isValid());
        EXPECT_FALSE(model.deviceSpecificData(i, Qt::UserRole + 1).isValid());
    }
    EXPECT_FALSE(model.deviceSpecificData(QModelIndex(), Qt::DisplayRole).isValid());
    for (int column : {N + 1, 2000, 2004, -1})
        EXPECT_EQ(model.doubleData(1, column), 0.0) << column;
    // Row 100001 is the first that a full ring of 100000 records does not reach, as its last
    // record sits in row 100000.
    for (int row : {2, 100001, -1})
        EXPECT_EQ(model.doubleData(row, 1), 0.0) << row;
    EXPECT_FALSE(model.index(1, N + 1).isValid());
    EXPECT_FALSE(model.index(2, 1).isValid());
    // The table is flat: a cell has no children, so an index below one is invalid and its row
    // count is 0.
    EXPECT_FALSE(model.index(0, 0, model.index(1, 1)).isValid());
    EXPECT_EQ(model.rowCount(model.index(1, 1)), 0);
    // Record 1 is the second one, which does not exist. The next two checks go past the last
    // channel and before the first record.
    EXPECT_FALSE(model.isOverrange(0, 1));
    EXPECT_FALSE(model.isOverrange(N, 0));
    EXPECT_FALSE(model.isOverrange(0, -1));
}

TYPED_TEST(DeviceDataModelTest, ArrivalRuleAcceptsRepeatsAndTimeZero)
{
    const RecordPlaces& p = this->places;
    TypeParam model;
    CheckedModel check(&model);

    // The record each device's acceptance test refuses, where there is one.
    bool refusable = true;
    // Starts as a record that would be accepted, then one thing is spoiled for the device at hand,
    // so a refusal can only come from that.
    auto refused = this->build().time(5, 0).trigger(3).value(0, 1.0);
    if (p.model == "T73")
        refused.u32At(12, 0);
    else if (p.model == "Q91" || p.model == "Q45" || p.model == "Q12")
        refused.floatAt(p.acceptAt, 0.0f);
    else if (p.model == "QZ5" || p.model == "J31")
        refused.trigger(0);
    else if (p.model == "K14")
        refused.byteAt(17, 16);
    else if (p.nx)
        refused.time(0, 0); // bit 30 clear
    else
        refusable = false;
    model.AddData(refused);
    EXPECT_EQ(model.rowCount(), refusable ? 1 : 2);
    // Devices without an acceptance test have stored the record, so the model is emptied to let
    // the counts below start from the heading row alone.
    model.Clear();

    // Same trigger count and channel 1: dropped, whatever the other channels.
    model.AddData(this->build().time(1, 0).trigger(4).value(0, 2.0));
    // The time differs too, and channel 2 where there is one, which shows that neither takes part
    // in the comparison.
    auto repeat = this->build().time(2, 0).trigger(4).value(0, 2.0);
    if (TestFixture::N > 1)
        repeat.value(1, 9.0);
    model.AddData(repeat);
    EXPECT_EQ(model.rowCount(), 2);
    model.AddData(this->build().time(3, 0).trigger(4).value(0, 3.0)); // channel 1 differs
    model.AddData(this->build().time(4, 0).trigger(5).value(0, 3.0)); // trigger differs
    // The heading row and three records: the first, the one with a new channel 1 value and the one
    // with a new trigger count.
    EXPECT_EQ(model.rowCount(), 4);

    // Time 0 starts a new acquisition: the model empties and keeps the record.
    auto zero = this->build().time(0, 0).trigger(6).value(0, 4.0);
    if (p.nx) {
        model.AddData(zero); // an NX record needs bit 30 for it
        EXPECT_EQ(model.rowCount(), 4);
        zero.newAcquisition();
    }
    // Attached after the refused NX record, so it counts only the reset made by the accepted one.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.AddData(zero);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.doubleData(1, 0), 0.0);
    // Missing rows answer 0.0 as well, so the time alone would prove little; the 4.0 shows that
    // the new record itself was kept.
    EXPECT_EQ(model.doubleData(1, 1), 4.0);
}

TYPED_TEST(DeviceDataModelTest, CsvHoldsOnlyTheRowsTheViewsKnow)
{
    TypeParam model;
    const QString empty = this->dir.filePath("empty.csv");
    if (TypeParam::Layout.writer == DataCsvWriter::Nothing) { // the page writes its own file
        EXPECT_FALSE(model.SaveDataToFile(empty));
        EXPECT_FALSE(QFile::exists(empty));
        return;
    }
    const bool headless = this->places.model == "V43"; // no date, name or address lines
    ASSERT_TRUE(model.SaveDataToFile(empty));
    // Counts newlines: the date line and the header, or the header alone for V43.
    EXPECT_EQ(TestSupport::ReadFile(empty).count('\n'), headless ? 1 : 2) << "head and header only";
    EXPECT_EQ(model.rowCount(), 1);

    // With automatic updates off, added records stay unknown to the views until SyncRows, which is
    // the state this test needs for its third record.
    model.setAutoUpdate(false);
    model.setDeviceName("sim-1");
    model.setIPAddress("127.0.0.1");
    // A count at the top of its range, then the next: 8-bit counts wrap to 0.
    const bool byte = this->places.triggerBytes == 1;
    // 4000000000 is above 2147483647, so a count written as a signed 32-bit number would come out
    // negative.
    const uint32_t top = byte ? 255u : 4000000000u;
    const uint32_t next = byte ? 0u : top + 1;
    model.AddData(this->build().time(1, 0).trigger(top).value(0, 1.0));
    model.AddData(this->build().time(2, 0).trigger(next).value(0, 2.0));
    model.SyncRows();
    model.AddData(this->build().time(3, 0).trigger(1).value(0, 3.0)); // not yet announced
    const QString path = this->dir.filePath("data.csv");
    ASSERT_TRUE(model.SaveDataToFile(path));
    const int first = headless ? 1 : 4;
    if (!headless) {
        EXPECT_EQ(this->csvLines(path, 1), "Device Name: sim-1");
        EXPECT_EQ(this->csvLines(path, 2), "IP Address: 127.0.0.1");
    }
    EXPECT_TRUE(this->csvLines(path, first).startsWith(QString("1.000000000,%1,0,1,").arg(top)));
    EXPECT_TRUE(this->csvLines(path, first + 1).startsWith(QString("2.000000000,%1,0,2,").arg(next)));
    EXPECT_EQ(this->csvLines(path, first + 2), "");
}

TYPED_TEST(DeviceDataModelTest, RecordsCrossThreadsUnderTheSignalsTypeName)
{
    TypeParam model;
    const char* name = TypeParam::Layout.typeName;
    // QMetaType::type answers 0 for a name that was never registered, and a queued call cannot
    // copy an argument of such a type.
    EXPECT_NE(QMetaType::type(name), 0) << name;
    const auto record = this->golden();
    std::thread library([&] {
        // What a queued DataAdded(T) does: the slot found by its signature.
        EXPECT_TRUE(QMetaObject::invokeMethod(&model, "AddData", Qt::QueuedConnection,
                                              QGenericArgument(name, &record)));
    });
    // The thread uses the model and the record by reference, so it has to end before they go. The
    // queued call itself runs only once this thread handles events, hence the wait afterwards.
    library.join();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return model.rowCount() == 2; }));
}

TEST(DeviceDataModel, PlotWidthHintFallsBackTo256AndLabelsRunAToD)
{
    V17BufferedDataModel v17;
    EXPECT_EQ(v17.PlotWidthHintPoints(), 256);
    v17.setPlotWidthHintPoints(1000);
    EXPECT_EQ(v17.PlotWidthHintPoints(), 1000);
    EXPECT_EQ(v17.PlotWidthHint(), 0.0);
    EXPECT_EQ(v17.MaxBufferSize(), 100000);
    // Day, month word, year, hours and minutes. The month is matched loosely so that its language
    // does not matter.
    EXPECT_TRUE(QRegularExpression("^\\d\\d \\S+ \\d{4} \\d\\d:\\d\\d$")
                    .match(V17BufferedDataModel::CurrentDateText())
                    .hasMatch())
        << V17BufferedDataModel::CurrentDateText().toStdString();
}

TEST(DeviceDataModel, K14DropsRangeBytes16To254)
{
    const RecordPlaces& p = PlacesOf("K14");
    // The values sit on both sides of each edge: 15 and 16, 254 and 255.
    const struct { int range; bool stored; } cases[] = {{0, true}, {15, true}, {16, false}, {100, false},
                                                         {254, false}, {255, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // A new model for each case, because the trigger count and channel 1 stay the same and a
        // second record would be dropped as a repeat.
        K14BufferedDataModel model;
        model.AddData(RecordBuilder<K14::VRX_DataK14>(p).time(1, 0).trigger(1).byteAt(17, uint8_t(c.range)));
        EXPECT_EQ(model.rowCount(), c.stored ? 2 : 1);
    }
}

TEST(DeviceDataModel, SamplingPeriodTakesTheFirstRecordAfterEachTick)
{
    const RecordPlaces& p = PlacesOf("V17");
    V17BufferedDataModel model;
    model.setPeriod(1000); // its timer never fires here: no event loop runs
    int trigger = 0;
    // The trigger count grows with each call, so no record is dropped as a repeat and only the
    // sampling period decides what is stored.
    auto add = [&] { model.AddData(RecordBuilder<V17::VRX_DataV17>(p).time(1, 0).trigger(uint32_t(++trigger))); };
    add();
    EXPECT_EQ(model.rowCount(), 1) << "nothing is due before the first tick";
    for (int tick = 1; tick <= 3; ++tick) {
        // Calls by hand, through its name, the slot that stands for a timer tick. The call answers
        // false if no such slot can be invoked.
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "collectSample", Qt::DirectConnection));
        for (int i = 0; i < 10; ++i)
            add();
        EXPECT_EQ(model.rowCount(), tick + 1);
        // Ten records follow each tick, so the first has the latest count minus 9. After tick 1
        // the count is 11 and the stored record has 2.
        EXPECT_EQ(model.Sample(tick - 1)->triggerCount, uint32_t(trigger - 9)) << "the first after the tick";
    }
    model.setPeriod(0);
    add();
    add();
    // Four rows stood after the three ticks. Both new records are kept at once, without a tick.
    EXPECT_EQ(model.rowCount(), 6);
    model.setPeriod(-5); // "0 or less" keeps every record due
    add();
    add();
    EXPECT_EQ(model.rowCount(), 8);
}

// Record i carries i as its time, trigger count and channel 1, so the time column tells which
// records are left in the ring. Numbering has to start at 1, since time 0 would empty the model.
class FullRing : public ::testing::Test
{
protected:
    static constexpr int kCapacity = 100000;
    V17::VRX_DataV17 record(int i) const
    {
        return RecordBuilder<V17::VRX_DataV17>(PlacesOf("V17")).time(i, 0).trigger(uint32_t(i)).value(0, i);
    }
    void fill(V17BufferedDataModel& model, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            model.AddData(record(i));
    }
};

TEST_F(FullRing, RecordPastTheCapacityWithAutoUpdateOn)
{
    V17BufferedDataModel model;
    fill(model, 1, kCapacity);
    ASSERT_EQ(model.rowCount(), kCapacity + 1);
    CheckedModel check(&model); // only now: it walks every row on each change
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    fill(model, kCapacity + 1, 1);
    EXPECT_EQ(model.rowCount(), kCapacity + 1);
    ASSERT_EQ(removed.count(), 1);
    // Argument 0 of these signals is the parent, 1 the first row and 2 the last. The oldest record
    // is row 1, below the headings.
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    // The removal comes first and leaves rows 0 to 99999, so the new record goes in as row 100000.
    EXPECT_EQ(inserted[0][1].toInt(), kCapacity);
    EXPECT_EQ(model.doubleData(1, 0), 2.0);
    EXPECT_EQ(model.doubleData(kCapacity, 0), double(kCapacity + 1));
}

TEST_F(FullRing, RecordPastTheCapacityWithAutoUpdateOff)
{
    V17BufferedDataModel model;
    CheckedModel check(&model);
    model.setAutoUpdate(false);
    fill(model, 1, kCapacity);
    model.SyncRows();
    ASSERT_EQ(model.rowCount(), kCapacity + 1);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    fill(model, kCapacity + 1, 1);
    EXPECT_EQ(model.rowCount(), kCapacity + 1);
    EXPECT_EQ(removed.count() + inserted.count(), 0) << "views hear nothing before SyncRows";
    // One removal and one insertion now bring the views up to date, the same pair that automatic
    // updates send at once.
    model.SyncRows();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), kCapacity);
    EXPECT_EQ(inserted[0][2].toInt(), kCapacity);
    EXPECT_EQ(model.doubleData(kCapacity, 0), double(kCapacity + 1));
}

TEST_F(FullRing, MoreRecordsDroppedThanTheViewsHadRemoveOnlyThoseRows)
{
    V17BufferedDataModel model;
    CheckedModel check(&model);
    model.setAutoUpdate(false);
    fill(model, 1, 5);
    model.SyncRows(); // the views know 5 rows
    // Adds records 6 to 100010, so the ring ends up holding 11 to 100010.
    fill(model, 6, kCapacity + 5); // 10 records pushed out at the top
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.SyncRows();
    ASSERT_EQ(removed.count(), 1);
    // Ten records are gone, but the views had only heard of the first five. Announcing ten removed
    // rows would name rows they never had.
    EXPECT_EQ(removed[0][2].toInt(), 5);
    EXPECT_EQ(model.rowCount(), kCapacity + 1);
    EXPECT_EQ(model.doubleData(1, 0), 11.0);
}

TEST_F(FullRing, AutoUpdateSwitchedOnAnnouncesThePendingRowsFirst)
{
    V17BufferedDataModel model;
    CheckedModel check(&model);
    model.setAutoUpdate(false);
    fill(model, 1, 3);
    // Three rows are still unannounced here. If they were not announced before record 4, the views
    // would be told of a row 4 while knowing only the headings.
    model.setAutoUpdate(true); // no SyncRows in between
    fill(model, 4, 1);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.doubleData(4, 0), 4.0);
}

TEST(DeviceDataModel, K27ShowsCompensatedOrSensorCurrents)
{
    const RecordPlaces& p = PlacesOf("K27");
    K27BufferedDataModel model;
    EXPECT_TRUE(model.useCompensated());
    // Byte 36 holds the compensated current of channel 1 and byte 20 the sensor current. One
    // record carries both, so switching needs no new data.
    model.AddData(RecordBuilder<K27Data>(p).time(1, 0).trigger(1).floatAt(36, 2.5f).floatAt(20, 7.0f));
    EXPECT_EQ(model.doubleData(1, 1), 2.5);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setUseCompensated(false);
    // The switch changes the cells but not the rows, and a single reset makes the views read
    // everything again.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.doubleData(1, 1), 7.0);
    EXPECT_EQ(model.data(model.index(1, 1)).toDouble(), 7.0);
    model.setUseCompensated(true);
    EXPECT_EQ(model.doubleData(1, 1), 2.5);
}

TEST(DeviceDataModel, TheV17LineOfTheFileFormatComesOutAsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("v17.csv");
    V17BufferedDataModel model;
    model.AddData(RecordBuilder<V17::VRX_DataV17>(PlacesOf("V17")).time(12, 500000000).trigger(7).value(0, 0.5).value(1, -1.25));
    ASSERT_TRUE(model.SaveDataToFile(path));
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    // Stops the test on a short file, before the lines below are read by index.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "timestamp(s),triggercount,overrange,channel_1,channel_2,");
    EXPECT_EQ(lines[2], "12.500000000,7,0,0.5,-1.25,");
}

TEST(DeviceDataModel, EmptyNameOrUnopenableFileIsRefused)
{
    V17BufferedDataModel model;
    EXPECT_FALSE(model.SaveDataToFile(QString()));
    // The folder does not exist, so the file cannot be opened for writing.
    EXPECT_FALSE(model.SaveDataToFile("/nonexistent-folder/data.csv"));
}

TEST(DeviceDataModel, WriteFailingAfterTheOpenAnswersFalseAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    ASSERT_TRUE(TestSupport::WriteFile(path, "old contents\n"));
    const RecordPlaces& p = PlacesOf("Q77");
    Q77BufferedDataModel model;
    for (int i = 1; i <= 200; ++i) // about 200 kB of CSV
        model.AddData(RecordBuilder<Q77Data>(p).time(i, 0).trigger(uint32_t(i)).golden());
    // The limit and the ignored signal hold for a whole process, so they are set in a child and
    // the other tests keep their normal state.
    const int code = ModelTests::RunInChild([&] {
        const rlimit limit{16384, 16384};
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error that SaveDataToFile can report.
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        return model.SaveDataToFile(path) ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "1: the failed write was reported as success";
    // The old contents must survive a failure part way through, so new data may replace the file
    // only once all of it is written.
    EXPECT_EQ(TestSupport::ReadFile(path), QByteArray("old contents\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.csv"}) << "no temporary file left";
}

// Run by the test below in a fresh copy of this program, whose heap holds no
// freed ring that a new one could reuse within the limit.
TEST(DeviceDataModel, DISABLED_RingAllocationUnderALimit)
{
    // The test ends its whole process, so a plain run with disabled tests switched on must skip
    // it.
    if (qEnvironmentVariableIsEmpty("TB_RING_LIMIT_CHILD"))
        GTEST_SKIP();
    // Room for small allocations, not for the 60.8 MB ring.
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total size of the address space in pages, which is the
        // quantity RLIMIT_AS limits.
        if (fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        fclose(statm);
    }
    if (pages == 0)
        _exit(2);
    // What is already mapped plus 24 MiB, about 25.2 MB: well below the size of the ring.
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (24u << 20);
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(3);
    try {
        // Every way out uses _exit, so the code reaches the parent directly, without GoogleTest's
        // own result or any exit handlers.
        Q77BufferedDataModel model;
        _exit(1);
    } catch (const std::bad_alloc&) {
        _exit(0);
    }
}

TEST(DeviceDataModel, RingThatCannotBeAllocatedThrowsOutOfTheConstructor)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the program where the real one throws std::bad_alloc";
#endif
#endif
    const int code = ModelTests::RunInChild([] {
        // Passed on through execv. Without it the test would skip itself, and a skipped run also
        // ends with 0, which would look like success here.
        setenv("TB_RING_LIMIT_CHILD", "1", 1);
        const char* argv[] = {"framework_tests", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=DeviceDataModel.DISABLED_RingAllocationUnderALimit", nullptr};
        // Starts the running binary again, whatever its path; the first argument is only a name.
        // execv returns only on failure, so 4 means that it did not start.
        execv("/proc/self/exe", const_cast<char**>(argv));
        return 4;
    });
    EXPECT_EQ(code, 0) << "1: the model was built; 2-4: the child could not be set up";
}

} // namespace
