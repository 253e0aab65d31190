// The calibration tables of the device pages: cells and their colours, the
// edits they refuse, and the calibration CSV both ways.

#include "ModelTestSupport.h"

#include "../support/EventLoopAndFiles.h"

#include "framework/VRXCalibrationModel.h"
#include "framework/VRXGainCalibrationModel.h"

#include <QBrush>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cmath>
#include <limits>

using namespace Tracebench;
using ModelTests::CheckedModel;

namespace {

// Turns the variant the model returns for a cell into a plain colour, so tests can compare it
// directly. A variant without a brush converts to a default QBrush, whose colour is black, so a
// missing answer cannot pass for the red or green the tests look for.
QColor foreground(const QAbstractItemModel& m, int row, int column)
{
    return m.data(m.index(row, column), Qt::ForegroundRole).value<QBrush>().color();
}
QColor background(const QAbstractItemModel& m, int row, int column)
{
    return m.data(m.index(row, column), Qt::BackgroundRole).value<QBrush>().color();
}

// Every instance the pages use; the same template code serves instances of
// one N and offset type.
template <class Model>
class CalibrationTable : public ::testing::Test
{
};

using TwoColumnTables = ::testing::Types<
    VRXCalibrationModel<HwLink::K88SCalibration, 32>, VRXCalibrationModel<HwLink::K88SSingleCalibration, 1>,
    VRXCalibrationModel<HwLink::K88SAnalogInCalibration, 4>, VRXCalibrationModel<HwLink::K88SAnalogOutCalibration, 3>,
    VRXCalibrationModel<HwLink::Q77Calibration, 128>, VRXCalibrationModel<HwLink::Q77SingleCalibration, 1>,
    VRXCalibrationModel<HwLink::Q77AnalogCalibration, 2>, VRXCalibrationModel<HwLink::Q99Calibration, 64>,
    VRXCalibrationModel<HwLink::Q99SingleCalibration, 1>, VRXCalibrationModel<HwLink::Q99AnalogInCalibration, 4>,
    VRXCalibrationModel<HwLink::Q99AnalogOutCalibration, 2>, VRXCalibrationModel<HwLink::K27Calibration, 4>,
    VRXCalibrationModel<HwLink::K27SingleCalibration, 1>, VRXCalibrationModel<HwLink::K27AnalogInputCalibration, 2>,
    VRXCalibrationModel<HwLink::K27AnalogOutputCalibration, 4>, VRXCalibrationModel<HwLink::T73Calibration, 4>,
    VRXCalibrationModel<V17InputCalibration, 2>, VRXCalibrationModel<V17OutputCalibration, 2>,
    VRXCalibrationModel<V43InputCalibration, 8>, VRXCalibrationModel<V43OutputCalibration, 8>>;

// Each test of the suite is compiled and run once per listed model, with that model as TypeParam.
// The checks therefore work from Channels and IntegerOffsets and not from fixed sizes.
TYPED_TEST_SUITE(CalibrationTable, TwoColumnTables);

// Channel c gets gain 1 + c / 10 and offset -c / 4 (Q77: -c), the mask
// bits of the even channels.
template <class Model>
typename Model::Record Calibration()
{
    // The record is built as raw bytes, so one function serves every record type whatever its
    // members are called. It relies on a fixed layout: mask words, then N gains, then N offsets,
    // four bytes each. With 128 channels the gains start at byte 16 and the offsets at byte 528.
    // Bytes past the offsets stay zero.
    constexpr int N = Model::Channels;
    // One mask bit per channel, rounded up to whole 32-bit words: 1 and 32 channels need one word,
    // 64 need two, 128 need four.
    constexpr int words = (N + 31) / 32;
    unsigned char bytes[sizeof(typename Model::Record)] = {};
    // Sets the bits bytewise in little-endian order. Channel 42 is bit 10 of word 1, which is byte
    // 4 + 1 = 5, bit 2. On a big-endian host the same bytes would mark other channels.
    for (int c = 0; c < N; c += 2)
        bytes[4 * (c / 32) + (c % 32) / 8] |= uint8_t(1u << (c % 8));
    for (int c = 0; c < N; ++c) {
        const float gain = 1.0f + float(c) / 10.0f;
        std::memcpy(bytes + 4 * words + 4 * c, &gain, 4);
        // An ordinary if, so both branches compile for every model. That works because memcpy
        // takes either type and both are four bytes wide. Channel 3 gets -3 as an integer or -0.75
        // as a float.
        if (Model::IntegerOffsets) {
            const int32_t offset = -c;
            std::memcpy(bytes + 4 * words + 4 * N + 4 * c, &offset, 4);
        } else {
            const float offset = -float(c) / 4.0f;
            std::memcpy(bytes + 4 * words + 4 * N + 4 * c, &offset, 4);
        }
    }
    typename Model::Record record;
    // Copying avoids reading the byte array through a pointer to the record, which would break
    // aliasing and alignment rules. It needs a trivially copyable record.
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// Loads the pattern from Calibration(), checks what the cells show for each channel, then saves
// the table and reads it into a second model. The last loop compares the stored numbers and not
// the displayed text, which is rounded to six digits.
TYPED_TEST(CalibrationTable, CellsColoursAndTheCsvBothWays)
{
    constexpr int N = TypeParam::Channels;
    TypeParam model;
    CheckedModel check(&model, CheckedModel::RootEnabled);
    EXPECT_EQ(model.rowCount(), N);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(foreground(model, 0, 0), QColor(Qt::red)) << "zeroed: no channel calibrated";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetCalibration(Calibration<TypeParam>());
    // Setting a whole record must announce itself once, with a range that ends at the last row and
    // column, not once per channel.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(N - 1, 1));
    for (int c = 0; c < N; ++c) {
        SCOPED_TRACE(c);
        // Repeats the float arithmetic of Calibration() before widening to double, so both sides
        // carry the same rounding. Channel 3 is expected as gain 1.3 and offset -0.75, or -3 with
        // integer offsets.
        const double offset = TypeParam::IntegerOffsets ? -c : -float(c) / 4.0f;
        EXPECT_EQ(model.data(model.index(c, 0)).toString(), QString::number(double(1.0f + float(c) / 10.0f), 'g', 6));
        EXPECT_EQ(model.data(model.index(c, 1), Qt::EditRole).toString(), QString::number(offset, 'g', 6));
        // Calibration() set the mask bits of the even channels alone, so odd rows are red in both
        // columns and even rows take the palette's text colour.
        const QColor text = c % 2 ? QColor(Qt::red) : QGuiApplication::palette().color(QPalette::Text);
        EXPECT_EQ(foreground(model, c, 0), text);
        EXPECT_EQ(foreground(model, c, 1), text);
    }
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_EQ(qvariant_cast<QFont>(model.data(model.index(0, 0), Qt::FontRole)).pointSize(), 10);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Gain");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Offset");
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_FALSE(model.index(N, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());

    QTemporaryDir dir;
    const QString path = dir.filePath("calibration.csv");
    ASSERT_TRUE(model.SaveToFile(path));
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    ASSERT_EQ(lines.size(), N + 2) << "header, N lines and the end";
    EXPECT_EQ(lines[0], "gain,offset");
    // Splitting at newlines leaves an empty last piece only if the final data line is terminated
    // too. With four channels that is piece 5 of 6.
    EXPECT_EQ(lines[N + 1], "");

    TypeParam loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    for (int c = 0; c < N; ++c) {
        EXPECT_EQ(loaded.gain(c), model.gain(c)) << c;
        EXPECT_EQ(loaded.offset(c), model.offset(c)) << c;
    }
}

// Pins the exact text of the file. Floats are written with as many digits as they need to read
// back as the same float: 123456.789f becomes 123456.79, where the six digits of the display would
// give 123457 and lose the value.
TEST(CalibrationCsv, GoldenLinesReadBackExactly)
{
    VRXCalibrationModel<HwLink::K27Calibration, 4> k27;
    HwLink::K27Calibration record{};
    record.validMask = 0xF;
    const float gains[4] = {0.1f, 1.0f, 1e-7f, 123456.789f};
    const float offsets[4] = {-0.3f, 0.0f, 2.5e10f, -1.0f / 3.0f};
    std::copy(gains, gains + 4, record.gain);
    std::copy(offsets, offsets + 4, record.offset);
    k27.SetCalibration(record);
    QTemporaryDir dir;
    const QString path = dir.filePath("k27.csv");
    ASSERT_TRUE(k27.SaveToFile(path));
    EXPECT_EQ(TestSupport::ReadFile(path),
              QByteArray("gain,offset\n0.1,-0.3\n1,0\n1e-07,2.5e+10\n123456.79,-0.33333334\n"));
    VRXCalibrationModel<HwLink::K27Calibration, 4> back;
    ASSERT_TRUE(back.LoadFromFile(path));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(back.gain(c), gains[c]);
        EXPECT_EQ(back.offset(c), offsets[c]);
    }

    VRXCalibrationModel<HwLink::Q77Calibration, 128> q77;
    // The mask stays zero here, yet the lines below carry the gain and offset of channel 0. Saving
    // writes every channel, calibrated or not.
    HwLink::Q77Calibration q{};
    q.gain[0] = 0.5f;
    q.offset[0] = -42;
    // The largest 32-bit integer has no exact float, the nearest being 2147483648. The expected
    // line therefore holds only if integer offsets reach the file without passing through a float.
    q.offset[127] = 2147483647;
    q77.SetCalibration(q);
    ASSERT_TRUE(q77.SaveToFile(path));
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    // Header, 128 channels and the empty piece after the last newline. Channel c is at lines[c +
    // 1], so channel 127 is lines[128].
    ASSERT_EQ(lines.size(), 130);
    EXPECT_EQ(lines[1], "0.5,-42");
    EXPECT_EQ(lines[2], "0,0");
    EXPECT_EQ(lines[128], "0,2147483647");

    VRXGainCalibrationModel<Q45Calibration, 4> q45;
    Q45Calibration g{};
    g.gain[0] = 0.1f;
    g.gain[3] = -2.0f;
    q45.SetCalibration(g);
    ASSERT_TRUE(q45.SaveToFile(path));
    EXPECT_EQ(TestSupport::ReadFile(path), QByteArray("gain\n0.1\n0\n0\n-2\n"));
}

// A comma splits only outside quotes, and quotes and backslashes stay in the fields as written;
// removing them is not the splitter's job. Every splitting comma adds a field, so two commas after
// a 1 give three fields and an empty line gives one empty field.
TEST(CalibrationCsv, SplitterKeepsQuotedCommasAndBackslashedQuotes)
{
    const struct
    {
        QByteArray line;
        QList<QByteArray> fields;
    } cases[] = {
        {"1.5,\"7\"", {"1.5", "\"7\""}},
        {"1,\"2,3\",4", {"1", "\"2,3\"", "4"}},
        {"1,\\\"2,3", {"1", "\\\"2", "3"}},           // a backslashed quote opens nothing
        {"\"a,b\",c", {"\"a,b\"", "c"}},              // a quote in the first place always counts
        {"2.0,-3,word", {"2.0", "-3", "word"}},
        {"1,,", {"1", "", ""}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCalibrationCsvLine(c.line), c.fields) << c.line.constData();
}

// A line is data when it starts with a digit or a minus. Headers, blank lines and lines starting
// with a letter, space, plus or quote are passed over and use up no row. A data line takes the
// next row even if its numbers are refused; a refused number leaves its cell as it was.
TEST(CalibrationCsv, LoadingTakesDataLinesAndLeavesTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.csv");
    // In the fourth case "x,5" is skipped and "1e39,5" becomes row 0, where the gain overflows a
    // float and stays 9 while the offset becomes 5. "-inf,nan" uses row 1 without changing it, and
    // "7,1e40" sets only the gain of row 2. In the fifth case the line beyond the four channels is
    // dropped.
    const struct
    {
        QByteArray file;
        std::vector<float> gains, offsets; // rows 0 .. 3 afterwards, from 9 and 8
        int changedRows;                   // rows announced
    } cases[] = {
        {"gain,offset\n\n1.5,\"7\"\n2.0,-3,word\n", {1.5f, 2, 9, 9}, {8, -3, 8, 8}, 2},
        {"gain,offset\r\n-1,2\r\n", {-1, 9, 9, 9}, {2, 8, 8, 8}, 1},
        {" 1,2\n+1,2\n\"1\",2\n", {9, 9, 9, 9}, {8, 8, 8, 8}, 0},
        {"x,5\n1e39,5\n-inf,nan\n7,1e40\n", {9, 9, 7, 9}, {5, 8, 8, 8}, 3},
        {"1,1\n2,2\n3,3\n4,4\n5,5\n", {1, 2, 3, 4}, {1, 2, 3, 4}, 4},
        {"", {9, 9, 9, 9}, {8, 8, 8, 8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.constData());
        ASSERT_TRUE(TestSupport::WriteFile(path, c.file));
        VRXCalibrationModel<HwLink::K27Calibration, 4> model;
        HwLink::K27Calibration start{};
        // No file above holds a 9 or an 8 as a value, so a cell that still shows them was not
        // written.
        std::fill(start.gain, start.gain + 4, 9.0f);
        std::fill(start.offset, start.offset + 4, 8.0f);
        model.SetCalibration(start);
        CheckedModel check(&model, CheckedModel::RootEnabled);
        // Created after SetCalibration, whose own dataChanged would otherwise be counted with that
        // of the load.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(model.LoadFromFile(path), c.changedRows > 0) << "a load that read no row fails";
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(model.gain(r), c.gains[size_t(r)]) << r;
            EXPECT_EQ(model.offset(r), c.offsets[size_t(r)]) << r;
        }
        if (c.changedRows == 0) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
            // The single signal spans the rows the file used, changed or not: the fourth case
            // announces rows 0 to 2 although row 1 kept both numbers.
            EXPECT_EQ(changed[0][1].toModelIndex(), model.index(c.changedRows - 1, 1));
        }
    }
    VRXCalibrationModel<HwLink::K27Calibration, 4> model;
    EXPECT_FALSE(model.LoadFromFile(dir.filePath("missing.csv")));
}

TEST(CalibrationCsv, IntegerOffsetsAreTruncatedTowardZero)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("q77.csv");
    ASSERT_TRUE(TestSupport::WriteFile(path, "gain,offset\n1,3.9\n1,-3.9\n1,1e10\n1,-0.5\n"));
    VRXCalibrationModel<HwLink::Q77Calibration, 128> model;
    ASSERT_TRUE(model.LoadFromFile(path));
    EXPECT_EQ(model.Calibration().offset[0], 3);
    EXPECT_EQ(model.Calibration().offset[1], -3);
    EXPECT_EQ(model.Calibration().offset[2], 0) << "too large for 32 bits: kept";
    EXPECT_EQ(model.Calibration().offset[3], 0);
}

TEST(CalibrationEdit, CellsTakeOnlyFiniteNumbersThatFit)
{
    VRXCalibrationModel<V17InputCalibration, 2> table;
    VRXCalibrationModel<HwLink::Q77Calibration, 128> q77;
    VRXGainCalibrationModel<Q12Calibration, 2> gains;
    CheckedModel checkTable(&table, CheckedModel::RootEnabled);
    // Numbers arrive as text or as doubles and follow the same rule. 1e39 is a finite double but
    // exceeds the float maximum of about 3.4028e38, so it is refused, while -3.4e38 just fits.
    const struct
    {
        QVariant input;
        bool taken;
        float value;
    } cases[] = {
        {"1.25", true, 1.25f},
        {2.5, true, 2.5f},
        {"abc", false, 0},
        {"", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {"1e39", false, 0},
        {1e39, false, 0},
        {"-3.4e38", true, -3.4e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toString().toStdString());
        for (QAbstractItemModel* m : std::initializer_list<QAbstractItemModel*>{&table, &gains}) {
            // Resetting to 7 before each input shows that a refused edit leaves the old value
            // standing, and keeps one case from leaning on the one before.
            m->setData(m->index(1, 0), 7.0); // a known gain first
            EXPECT_EQ(m->setData(m->index(1, 0), c.input), c.taken);
            EXPECT_EQ(m->data(m->index(1, 0)).toString(), QString::number(double(c.taken ? c.value : 7.0f), 'g', 6));
        }
        table.setData(table.index(0, 1), 7.0);
        EXPECT_EQ(table.setData(table.index(0, 1), c.input), c.taken);
        EXPECT_EQ(table.Calibration().offset[0], c.taken ? c.value : 7.0f);
    }
    // Integer offsets take whole numbers of 32 bits.
    EXPECT_TRUE(q77.setData(q77.index(5, 1), "-12"));
    EXPECT_EQ(q77.Calibration().offset[5], -12);
    // Cells are stricter than the CSV, which would cut 3.9 to 3. The shifted value is 2^40, whose
    // low 32 bits are all zero, so a plain narrowing would store 0 instead of refusing it.
    for (const QVariant& refused : {QVariant("3.9"), QVariant("x"), QVariant(1e12), QVariant(qlonglong(1) << 40),
                                    QVariant(std::nan(""))})
        EXPECT_FALSE(q77.setData(q77.index(5, 1), refused)) << refused.toString().toStdString();
    EXPECT_EQ(q77.Calibration().offset[5], -12);
    // Only the display and edit roles of cells that exist.
    EXPECT_FALSE(table.setData(table.index(0, 0), 1.0, Qt::ToolTipRole));
    EXPECT_FALSE(table.setData(QModelIndex(), 1.0));
}

TEST(CalibrationEdit, ReadOnlyTableRefusesEditsAndShowsGreenOnBlack)
{
    VRXCalibrationModel<HwLink::K27Calibration, 4> table(nullptr, false);
    VRXGainCalibrationModel<HwLink::Q91::VRX_CalibrationQ91, 32> q91(nullptr, false);
    HwLink::K27Calibration k{};
    // Only channel 0 is marked as calibrated, here and in the Q91 record, so row 0 shows the
    // read-only green and row 1 shows that red wins over it.
    k.validMask = 0x1;
    table.SetCalibration(k);
    HwLink::Q91::VRX_CalibrationQ91 g{};
    g.mask = 0x1; // the Q91 keeps its mask after the gains
    g.gain[0] = 3.0f;
    q91.SetCalibration(g);
    for (QAbstractItemModel* m : std::initializer_list<QAbstractItemModel*>{&table, &q91}) {
        EXPECT_FALSE(m->setData(m->index(0, 0), 1.0));
        EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
        EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsSelectable);
        EXPECT_EQ(m->flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsEnabled));
        EXPECT_EQ(foreground(*m, 0, 0), QColor(Qt::green));
        EXPECT_EQ(foreground(*m, 1, 0), QColor(Qt::red)) << "mask bit clear, editable or not";
        EXPECT_EQ(background(*m, 0, 0), QColor(Qt::black));
    }
    EXPECT_EQ(q91.data(q91.index(0, 0)).toString(), "3");
    EXPECT_EQ(foreground(table, 1, 1), QColor(Qt::red));
    // Editability can be switched on a live table: flags and background follow at once, with no
    // new record set.
    table.setEditable(true);
    EXPECT_TRUE(table.flags(table.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(background(table, 0, 0), QGuiApplication::palette().color(QPalette::Base));
}

TEST(CalibrationEdit, GainTablesShowTheGainsWhereverTheMaskSits)
{
    VRXGainCalibrationModel<QZ5Calibration, 1> qz5;
    VRXGainCalibrationModel<Q46Calibration, 4> q46;
    CheckedModel check(&q46, CheckedModel::RootEnabled);
    QZ5Calibration z{1, 2.5f, 9.0f};
    qz5.SetCalibration(z);
    EXPECT_EQ(qz5.data(qz5.index(0, 0)).toString(), "2.5");
    EXPECT_EQ(qz5.columnCount(), 1);
    EXPECT_EQ(qz5.headerData(0, Qt::Horizontal).toString(), "Gain");
    EXPECT_FALSE(qz5.headerData(1, Qt::Horizontal).isValid());
    // 0x5 has bits 0 and 2 set, so channel 1 counts as uncalibrated and is red.
    Q46Calibration q{0x5, {1, 2, 3, 4}, {11, 12}};
    q46.SetCalibration(q);
    EXPECT_EQ(q46.data(q46.index(3, 0)).toString(), "4");
    EXPECT_EQ(foreground(q46, 1, 0), QColor(Qt::red));
    // A clear mask bit affects the colour, not the right to edit: the red cell of channel 1 still
    // takes a new gain.
    EXPECT_TRUE(q46.setData(q46.index(1, 0), "0.75"));
    EXPECT_EQ(q46.Calibration().gain[1], 0.75f);
    EXPECT_EQ(q46.Calibration().words[1], 12u) << "fields past the gains are kept";
    EXPECT_EQ(qz5.Calibration().offset, 9.0f);
}

TEST(CalibrationCsv, WriteFailingAfterTheOpenAnswersFalseAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("calibration.csv");
    ASSERT_TRUE(TestSupport::WriteFile(path, "old contents\n"));
    VRXCalibrationModel<HwLink::Q77Calibration, 128> model;
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privilege. The exit code tells the outcomes apart: 0 for a
    // save that answered false, 1 for one that claimed success, 2 if the limit could not be set.
    const int code = ModelTests::RunInChild([&] {
        // 256 bytes are too few for this table: the header takes 12 and 128 lines of "0,0" take
        // 512, together 524. The file opens normally and the failure comes only while writing.
        const rlimit limit{256, 256};
        // By default this signal ends the process when the limit is crossed. Ignored, it lets the
        // write return an error that SaveToFile can report.
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        return model.SaveToFile(path) ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "1: the failed write was reported as success";
    EXPECT_EQ(TestSupport::ReadFile(path), QByteArray("old contents\n"));
    // The failed save must also leave no partial or temporary file beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"calibration.csv"});
    EXPECT_FALSE(model.SaveToFile(QString()));
    EXPECT_FALSE(model.SaveToFile(dir.filePath("missing/calibration.csv")));
}

} // namespace
