// The members every board page and its models share: row announcements on
// a paused model, index bounds of the 1-, 2-, 4- and 8-channel models,
// calibration announcements, gain headers and flags, and the page's status,
// configuration, clear-data and start-up members.
#include "KitTestPage.h"

#include "framework/ModelTestSupport.h"
#include "support/ScratchHome.h"

#include "framework/VRXCalibrationModel.h"
#include "framework/VRXGainCalibrationModel.h"

#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "tests/support/BoardTestSupport.h"
#include "tests/support/TestLoopController.h"

#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tracebench;
using ModelTests::PlacesOf;
using ModelTests::RecordBuilder;

namespace {

template <class Model>
class PausedModel : public ::testing::Test {
protected:
    using Record = typename Model::Record;
    static constexpr int N = Model::Channels;
    // Sample i carries i as its time, its trigger and its first value, so a row can be traced back
    // to the sample it came from.
    Record numbered(int i) const
    {
        return RecordBuilder<Record>(PlacesOf(Model::Layout.model)).time(i, 0).trigger(uint32_t(i)).value(0, i);
    }
};

using ChannelCounts = ::testing::Types<QZ5BufferedDataModel, Q12BufferedDataModel, Q45BufferedDataModel,
                                       V43BufferedDataModel>;
// Gives each typed run the model's own name in place of a bare type index, so that a failure says
// which model it was.
class ModelNames {
public:
    template <class Model>
    static std::string GetName(int)
    {
        return Model::Layout.model;
    }
};
TYPED_TEST_SUITE(PausedModel, ChannelCounts, ModelNames);

} // namespace

TYPED_TEST(PausedModel, EmptyModelAnnouncesNothingThenTheFirstSyncInsertsWhatCame)
{
    TypeParam model;
    model.setAutoUpdate(false);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // A sync with nothing pending has to stay silent: an insertion of no rows would have a last
    // row before its first.
    model.SyncRows();
    EXPECT_EQ(removed.count() + inserted.count(), 0);
    EXPECT_EQ(model.rowCount(), 1) << "the header row only";
    for (int i = 1; i <= 3; ++i)
        model.AddData(this->numbered(i));
    EXPECT_EQ(inserted.count(), 0);
    model.SyncRows();
    ASSERT_EQ(inserted.count(), 1);
    // The signal's arguments are parent, first and last. The header takes row 0, so three samples
    // fill rows 1 to 3.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    model.SyncRows();
    EXPECT_EQ(inserted.count(), 1) << "nothing pending, nothing said";
}

TYPED_TEST(PausedModel, IndexReachesRowsZeroToShownAndColumnsZeroToTheLastChannel)
{
    // The base class depends on the template parameter here, so its constant has to be named
    // through TestFixture.
    constexpr int N = TestFixture::N;
    TypeParam model;
    model.setAutoUpdate(false);
    for (int i = 1; i <= 4; ++i)
        model.AddData(this->numbered(i));
    model.SyncRows();
    // The header row is taken off, leaving the number of sample rows, which is also the index of
    // the last valid row.
    const int shown = model.rowCount() - 1;
    ASSERT_EQ(shown, 4);
    // Both bounds are inclusive because row 0 is the header and column 0 comes before the
    // channels. With four samples on a four-channel model, row 4 and column 4 are valid while row
    // 5 and column 5 are not.
    const struct {
        int row, column;
        bool valid;
    } cases[] = {
        {0, 0, true},         {shown, N, true}, {shown + 1, 0, false}, {0, N + 1, false},
        {-1, 0, false},       {0, -1, false},   {-1, -1, false},       {shown + 1, N + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(index.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(index.row(), c.row);
            EXPECT_EQ(index.column(), c.column);
            // The index holds only a row and a column; it must not point at a record.
            EXPECT_EQ(index.internalPointer(), nullptr);
        }
    }
    EXPECT_FALSE(model.index(0, 0, model.index(1, 1)).isValid()) << "a flat table";
    EXPECT_EQ(model.rowCount(model.index(1, 1)), 0);
    EXPECT_EQ(model.PlotWidthHintPoints(), 256);
}

TEST(PausedFullRing, ThreeMoreSamplesRemoveRowsOneToThreeThenInsertTheNewest)
{
    // Has to match the model's own capacity: the row count after the fill and the removal of
    // exactly three rows both rest on it.
    constexpr int kCapacity = 100000;
    Q45BufferedDataModel model;
    model.setAutoUpdate(false);
    const auto record = [](int i) {
        return RecordBuilder<Q45BufferedDataModel::Record>(PlacesOf("Q45")).time(i, 0).trigger(uint32_t(i)).value(0, i);
    };
    for (int i = 1; i <= kCapacity; ++i)
        model.AddData(record(i));
    model.SyncRows();
    ASSERT_EQ(model.rowCount(), kCapacity + 1);
    for (int i = kCapacity + 1; i <= kCapacity + 3; ++i)
        model.AddData(record(i));
    // Both signals write into one list because two separate spies would count them without showing
    // which came first.
    QStringList order;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        order << QStringLiteral("removed %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        order << QStringLiteral("inserted %1-%2").arg(first).arg(last);
    });
    model.SyncRows();
    // Samples 1 to 3 give way, so rows 1 to 3 go and 99997 sample rows stay. The new samples then
    // follow as rows 99998 to 100000. Row numbers in the insertion are only right after the
    // removal, hence the order.
    EXPECT_EQ(order, (QStringList{QStringLiteral("removed 1-3"), QStringLiteral("inserted 99998-100000")}));
    EXPECT_EQ(model.rowCount(), kCapacity + 1);
    // The last row now holds sample 100003, although its row number is still 100000.
    EXPECT_EQ(model.doubleData(kCapacity, 0), double(kCapacity + 3));
}

TEST(CalibrationTables, AnEqualRecordIsStillAnnouncedOverEveryCell)
{
    VRXCalibrationModel<HwLink::T73Calibration, 4> table;
    static_assert(sizeof(HwLink::T73Calibration) == 36, "the 36-byte record");
    VRXGainCalibrationModel<Q45Calibration, 4> gains;
    static_assert(sizeof(Q45Calibration) == 36, "the 36-byte record");
    QSignalSpy tableChanged(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy gainsChanged(&gains, &QAbstractItemModel::dataChanged);
    // Each table is given back the record it already holds. A model that compared old and new
    // would say nothing here, and the test demands one announcement all the same.
    table.SetCalibration(table.Calibration());
    gains.SetCalibration(gains.Calibration());
    ASSERT_EQ(tableChanged.count(), 1);
    EXPECT_EQ(tableChanged[0][0].toModelIndex(), table.index(0, 0));
    // The corners are inclusive: four channels end at row 3, and this table has two columns where
    // the gain table has one, which ends at column 0.
    EXPECT_EQ(tableChanged[0][1].toModelIndex(), table.index(3, 1));
    ASSERT_EQ(gainsChanged.count(), 1);
    EXPECT_EQ(gainsChanged[0][0].toModelIndex(), gains.index(0, 0));
    EXPECT_EQ(gainsChanged[0][1].toModelIndex(), gains.index(3, 0));
}

TEST(CalibrationTables, GainHeadersAndFlags)
{
    VRXGainCalibrationModel<HwLink::Q91::VRX_CalibrationQ91, 32> gains(nullptr, false);
    EXPECT_EQ(gains.columnCount(), 1);
    EXPECT_FALSE(gains.parent(gains.index(0, 0)).isValid());
    // Rows count from 0 but are labelled from 1, so section 31 reads 32. A section past the only
    // column and a role without an answer both give an invalid QVariant.
    const struct {
        int section;
        Qt::Orientation orientation;
        int role;
        QVariant expected;
    } cases[] = {
        {0, Qt::Horizontal, Qt::DisplayRole, QStringLiteral("Gain")},
        {1, Qt::Horizontal, Qt::DisplayRole, QVariant()},
        {0, Qt::Vertical, Qt::DisplayRole, 1},
        {31, Qt::Vertical, Qt::DisplayRole, 32},
        {0, Qt::Horizontal, Qt::TextAlignmentRole, int(Qt::AlignHCenter)},
        {0, Qt::Vertical, Qt::TextAlignmentRole, int(Qt::AlignRight)},
        {0, Qt::Horizontal, Qt::ToolTipRole, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " " << c.orientation << " " << c.role);
        EXPECT_EQ(gains.headerData(c.section, c.orientation, c.role), c.expected);
    }
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const QFont font = gains.headerData(0, o, Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.family(), QStringLiteral("Arial"));
        EXPECT_EQ(font.pointSize(), 8);
    }

    VRXGainCalibrationModel<Q12Calibration, 2> twoRows(nullptr, false);
    // The numbers are Qt's item flags added up: 32 is enabled, 1 selectable, 2 editable. An
    // invalid index gives only 32, a cell 32 + 1 = 33, and a cell of an editable table 33 + 2 =
    // 35.
    EXPECT_EQ(int(twoRows.flags(QModelIndex())), 32);
    EXPECT_EQ(int(twoRows.flags(twoRows.index(1, 0))), 33);
    twoRows.setEditable(true);
    EXPECT_EQ(int(twoRows.flags(twoRows.index(1, 0))), 35);
}

namespace {

// A board under a loop under a controller of the given type, not started.
struct BoardUnder {
    // The order is fixed by the constructors: the loop is given the controller and the board is
    // given the loop, and each is then placed in a slot of its parent.
    explicit BoardUnder(VRXDeviceTypes type)
        : controller("c", type, new HwLink::UDPSocket("127.0.0.1", 9))
    {
        auto* loop = new HwLink::VRXLoop9Bit("loop_1", 1, &controller);
        controller.PlaceInSlot(loop, 0);
        board = new BoardTest::TestBoard("b", Q12_BOARD, 3, loop);
        loop->PlaceInSlot(board, 3);
    }
    LoopsTest::TestLoopController controller;
    BoardTest::TestBoard* board = nullptr;
};

} // namespace

TEST(BoardPageMembers, StartUpHookTurnsBufferedModeOnBehindAnR22Only)
{
    // Declared first so that it is destroyed last, after the rig and the page.
    TestSupport::ScratchHome home;
    const struct {
        VRXDeviceTypes type;
        bool buffered;
    } cases[] = {
        {R22_LOOP_CONTROLLER, true},   {R22_QV_LOOP_CONTROLLER, true}, {RPC_HOST, false},
        {R58_DEVICE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The rig has to be declared before the page: the page works on the rig's board and stops
        // itself in its destructor, when the board must still exist.
        BoardUnder rig(c.type);
        KitTest::KitTestPage<> page(rig.board);
        // The hook reports success for all four controller types, so only the board's buffered
        // mode tells the cases apart.
        EXPECT_TRUE(page.BufferedStartup());
        EXPECT_EQ(page.watchdogTimeout(), VRXBoardManager::kBoardWatchdogMs);
        EXPECT_EQ(rig.board->GetBufferedMode(), c.buffered);
    }
}

TEST(BoardPageMembers, StatusCountsEventsDoNotConfigurationWordIsPostedClearEmptiesTheModel)
{
    TestSupport::ScratchHome home;
    BoardUnder rig(R22_LOOP_CONTROLLER);
    KitTest::KitTestPage<> page(rig.board);
    HwLink::VRXApplication& application = page;
    // Counting starts from zero, so the 1 below comes from the one status alone.
    application.ClearUpdateCount();

    HwLink::DeviceStatus status{};
    EXPECT_TRUE(application.ProcessStatus(status));
    EXPECT_EQ(application.GetUpdateCount(), 1);
    HwLink::DeviceEvent event{};
    std::strcpy(event.text, "hello");
    // The event is accepted, yet the count stays at 1: only the status counted.
    EXPECT_TRUE(application.ProcessDeviceEvent(&event));
    EXPECT_EQ(application.GetUpdateCount(), 1);

    Mailbox<HwLink::Q91::VRX_ConfigurationQ91> configuration;
    HwLink::Q91::VRX_ConfigurationQ91 word{};
    // The word is filled with a pattern while the receiving one starts as zeros, so bytes that
    // were not carried over would show in the comparison.
    std::memset(&word, 0x5A, sizeof word);
    EXPECT_TRUE(page.PostConfigurationWord(configuration, &word));
    HwLink::Q91::VRX_ConfigurationQ91 out{};
    ASSERT_TRUE(configuration.Take(&out));
    EXPECT_EQ(std::memcmp(&out, &word, sizeof word), 0);
    // A null word is refused with false. The cast gives the bare nullptr the pointer type of a
    // configuration word.
    EXPECT_FALSE(page.PostConfigurationWord(configuration, static_cast<HwLink::Q91::VRX_ConfigurationQ91*>(nullptr)));

    HwLink::QZ5::VRX_DataQZ5 sample = RecordBuilder<HwLink::QZ5::VRX_DataQZ5>(PlacesOf("QZ5")).time(3, 0).trigger(1).value(0, 1);
    page.data->AddData(sample);
    page.data->SyncRows();
    // One sample and the header row make two; after ClearData the header row alone is left.
    ASSERT_EQ(page.data->rowCount(), 2);
    page.ClearData();
    EXPECT_EQ(page.data->rowCount(), 1);
}
