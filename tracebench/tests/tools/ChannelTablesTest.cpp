// The channel set-up and analog output tables: what they show, what the user
// may change in them, and the refresh that keeps an open editor's text.
#include "tools/K27ChannelSetupModel.h"
#include "tools/K88SChannelSetupModel.h"
#include "tools/V17OutputModel.h"

#include "support/EventLoopAndFiles.h"
#include "ToolsTestSupport.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using ToolsTest::Checked;
using Tracebench::K27ChannelSetupModel;
using Tracebench::V17OutputModel;

namespace {

// The models answer this role with the bare number, where the display role gives rounded text: a
// scale of 0.012345 shows as "0.0123" but comes back here at single precision.
const int kDoubleRole = Qt::UserRole + 1;


// Unfolds each dataChanged signal, whose first two arguments are the top left and bottom right
// cells, into the rows it covers. One signal over rows 0 to 1 and two signals of one row each both
// give {0, 1}, so the tests don't depend on how a model splits its notice. A row reported twice
// appears twice.
std::vector<int> changedRows(const QSignalSpy& spy)
{
    std::vector<int> rows;
    for (const QList<QVariant>& args : spy) {
        const int from = args.at(0).value<QModelIndex>().row();
        const int to = args.at(1).value<QModelIndex>().row();
        for (int r = from; r <= to; ++r)
            rows.push_back(r);
    }
    return rows;
}

// An output record as the board sends it: a leading byte, then the floats.
HwLink::V17::VRX_OutputV17 outputRecord(const std::vector<float>& values)
{
    HwLink::V17::VRX_OutputV17 record;
    // Bytes that no float overwrites keep a non-zero pattern, so a model that started reading at
    // byte 0 would give visibly wrong values rather than plausible zeros.
    std::memset(&record, 0xEE, sizeof record);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // Float i fills bytes 1 + 4i to 4 + 4i; the second condition drops floats that would run past
    // the end of the record.
    for (size_t i = 0; i < values.size() && 1 + 4 * i + 4 <= sizeof record; ++i)
        std::memcpy(bytes + 1 + 4 * i, &values[i], 4);
    return record;
}

} // namespace

// One range code serves two neighbouring outputs: code p belongs to rows 2p and 2p + 1, so 16
// codes fill the 32 rows.
TEST(K88SChannelSetup, RangesOfThePairs)
{
    K88SChannelSetupModel model;
    Checked checked(&model);
    ASSERT_EQ(model.rowCount(), 32);
    ASSERT_EQ(model.columnCount(), 2);
    // Before a device has reported anything, the rows show the text of code 0.
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), "10 mA") << r;

    // Codes above 3, and below 0, show as code 0.
    const int codes[16] = {0, 1, 2, 3, 7, -1, 3, 2, 1, 0, 4, 100, 2, 2, -5, 3};
    // The whole set of ranges is announced as a single model reset, not cell by cell.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.SetRanges(codes);
    EXPECT_EQ(reset.count(), 1);
    const char* const shown[16] = {"10 mA", "1 mA",   "100 uA", "10 uA", "10 mA", "10 mA", "10 uA", "100 uA",
                                   "1 mA",  "10 mA", "10 mA",  "10 mA", "100 uA", "100 uA", "10 mA", "10 uA"};
    // Pair 4, for example, has code 7, so rows 8 and 9 must both read "10 mA". The even row is
    // read through the display role and the odd one through the edit role, which checks both roles
    // in one pass.
    for (int pair = 0; pair < 16; ++pair) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(model.data(model.index(2 * pair, 1)).toString(), shown[pair]);
        EXPECT_EQ(model.data(model.index(2 * pair + 1, 1), Qt::EditRole).toString(), shown[pair]);
    }
    // SetRanges takes the device's own enumeration too. Only two entries are given, so the other
    // fourteen are zero, which shows as "10 mA". Row 0 lies in pair 0, row 3 in pair 1 and row 4
    // in pair 2.
    const HwLink::K88SRange device[16] = {HwLink::K88S_RANGE_10UA, HwLink::K88S_RANGE_100UA};
    model.SetRanges(device);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "10 uA");
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), "100 uA");
    EXPECT_EQ(model.data(model.index(4, 1)).toString(), "10 mA");
}

TEST(K88SChannelSetup, MaskRoundTrip)
{
    K88SChannelSetupModel model;
    // A new model starts with all 32 outputs checked.
    EXPECT_EQ(model.ChannelMask(), 0xFFFFFFFFu);
    // The values cover both end bits, alone and together, as well as none, all and a mixed
    // pattern. The type is unsigned, so shifting bit 31 down brings in no sign bits.
    for (quint32 mask : {0u, 1u, 0x80000000u, 0x80000001u, 0x12345678u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        model.SetChannelMask(mask);
        EXPECT_EQ(model.ChannelMask(), mask);
        // Bit i is the box of row i: for 0x80000001 rows 0 and 31 are checked and the thirty
        // between them are not.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(model.data(model.index(i, 0), Qt::CheckStateRole).toInt(),
                      (mask >> i) & 1 ? int(Qt::Checked) : int(Qt::Unchecked));
    }
}

// Goes through a real view, so the flags, the delegate and the model's setData have to work
// together for the key to reach the mask.
TEST(K88SChannelSetup, CheckBoxOfRow31TogglesBit31)
{
    K88SChannelSetupModel model;
    Checked checked(&model);
    model.SetChannelMask(0x0000FFFFu);
    QTableView view;
    view.setModel(&model);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    // The space key acts on the current cell, so that cell has to be set before the key is sent.
    view.setCurrentIndex(model.index(31, 0));
    QTest::keyClick(&view, Qt::Key_Space);
    // Only bit 31 may change; the sixteen low bits set beforehand show that the other boxes keep
    // their state.
    EXPECT_EQ(model.ChannelMask(), 0x8000FFFFu);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(model.ChannelMask(), 0x0000FFFFu);
    // The range is the device's: the table offers no editor for it.
    view.setCurrentIndex(model.index(31, 1));
    QTest::keyClick(&view, Qt::Key_F2);
    EXPECT_EQ(view.findChild<QLineEdit*>(), nullptr);
    // A direct call bypasses the view and the cell's flags, so the model itself has to refuse the
    // text, even though "1 mA" is a range it can show.
    EXPECT_FALSE(model.setData(model.index(31, 1), "1 mA", Qt::EditRole));
}

TEST(K88SChannelSetup, RolesFlagsAndHeaders)
{
    K88SChannelSetupModel model;
    const QModelIndex box = model.index(5, 0);
    const QModelIndex range = model.index(5, 1);
    EXPECT_EQ(model.data(box).toString(), "");
    EXPECT_EQ(model.data(box, Qt::FontRole).value<QFont>(), QFont("Arial", 13));
    EXPECT_EQ(model.data(range, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_FALSE(model.data(range, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.data(range, Qt::ToolTipRole).isValid());
    // The box can be toggled but not selected or edited as text; the range cell next to it is
    // merely enabled.
    EXPECT_EQ(model.flags(box), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(range), Qt::ItemIsEnabled);
    // Row 32 and column 2 are the first ones past the end.
    EXPECT_FALSE(model.index(32, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());
    EXPECT_FALSE(model.hasChildren(box));

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Analog Output");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Range");
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    // Outputs are numbered from 1 in the header while rows count from 0.
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(model.headerData(31, Qt::Vertical).toInt(), 32);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(box, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 1);
    // Row 5 is bit 5, worth 0x20, and clearing it turns 0xFFFFFFFF into 0xFFFFFFDF.
    EXPECT_EQ(model.ChannelMask(), 0xFFFFFFDFu);
    // The box takes its state through the check role alone; the same cell refuses an edit value.
    EXPECT_FALSE(model.setData(box, false, Qt::EditRole));
}

TEST(K27ChannelSetup, RangesScalesAndValues)
{
    K27ChannelSetupModel model;
    Checked checked(&model);
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 3);

    // From the device: a code above 3 shows the widest range, one below 0 the narrowest.
    const int ranges[4] = {9, 1, -2, 2};
    const float scales[4] = {0.012345f, 1.0f, 1234.5678f, -2.5f};
    const float values[4] = {1.5f, -0.25f, 0.0f, 10.0f};
    // The spy is attached before the three setters run, so it records one signal for each of them.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetRanges(ranges);
    model.SetOutputScales(scales);
    model.SetOutputValues(values);
    ASSERT_EQ(changed.count(), 3);
    // The setters were called in column order, so signal i must span rows 0 to 3 of column i and
    // nothing else.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changed.at(i).at(0).value<QModelIndex>(), model.index(0, i));
        EXPECT_EQ(changed.at(i).at(1).value<QModelIndex>(), model.index(3, i));
    }

    struct Cell
    {
        int row, column;
        const char* display;
        QVariant edit;
        QVariant value;
    };
    // For a range the edit role gives the clamped code, so row 0 holds 3 and not the 9 that was
    // sent. For scales and values it gives the same three-digit text as the display, while the
    // number role keeps the stored value: 1234.5678 shows as "1.23e+03".
    const Cell cells[] = {
        {0, 0, "1 mA", 3, 3},          {1, 0, "10 uA", 1, 1},
        {2, 0, "1 uA", 0, 0},          {3, 0, "100 uA", 2, 2},
        {0, 1, "0.0123", "0.0123", 0.012345f}, {2, 1, "1.23e+03", "1.23e+03", 1234.5678f},
        {3, 1, "-2.5", "-2.5", -2.5f}, {0, 2, "1.5", "1.5", 1.5f},
        {1, 2, "-0.25", "-0.25", -0.25f},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const QModelIndex i = model.index(c.row, c.column);
        EXPECT_EQ(model.data(i).toString(), c.display);
        EXPECT_EQ(model.data(i, Qt::EditRole), c.edit);
        EXPECT_EQ(model.data(i, kDoubleRole), c.value);
        EXPECT_EQ(model.data(i, Qt::FontRole).value<QFont>(), QFont("Arial", 10));
        EXPECT_EQ(model.data(i, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        EXPECT_FALSE(model.data(i, Qt::ToolTipRole).isValid());
    }
}

// Unlike SetRanges, an entry by the user is not clamped: code 5 is refused and the cell stays at
// code 0, "1 uA". Text is accepted if it reads as a finite number that single precision can hold,
// so 1e39, above the limit of about 3.4e38, is refused.
TEST(K27ChannelSetup, EntriesTheModelTakesOrRefuses)
{
    struct Case
    {
        int column;
        QVariant entry;
        bool stored;
        const char* shown;
    };
    const Case cases[] = {
        {0, "2", true, "100 uA"}, {0, 3, true, "1 mA"},      {0, "5", false, "1 uA"}, {0, -1, false, "1 uA"},
        {0, "x", false, "1 uA"},  {1, "0.5", true, "0.5"},   {1, "abc", false, "0"}, {1, "inf", false, "0"},
        {1, "nan", false, "0"},   {1, 1e39, false, "0"},     {2, "-1.25", true, "-1.25"}, {2, "", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.entry.toString().toStdString());
        // Each case gets a new model, so the text expected after a refusal is the initial one and
        // not what an earlier case left.
        K27ChannelSetupModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QModelIndex cell = model.index(1, c.column);
        EXPECT_EQ(model.setData(cell, c.entry, Qt::EditRole), c.stored);
        // A refused entry must not raise a change signal either.
        EXPECT_EQ(changed.count(), c.stored ? 1 : 0);
        EXPECT_EQ(model.data(cell).toString(), c.shown);
    }
    K27ChannelSetupModel model;
    // The text "1" is a valid scale, so it is the role alone that leads to the refusal.
    EXPECT_FALSE(model.setData(model.index(0, 1), "1", Qt::CheckStateRole));
}

TEST(K27ChannelSetup, ValueColumnEnabledOnlyWhenAsked)
{
    K27ChannelSetupModel model;
    Checked checked(&model);
    const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    EXPECT_EQ(model.flags(model.index(0, 0)), editable);
    EXPECT_EQ(model.flags(model.index(0, 1)), editable);
    // The value column starts without any flags, so it is greyed out and cannot be selected, while
    // the other two can be edited at once.
    EXPECT_EQ(model.flags(model.index(0, 2)), Qt::NoItemFlags);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetOutputValuesEditable(true);
    // The repeated call changes nothing and must stay silent.
    model.SetOutputValuesEditable(true);
    ASSERT_EQ(changed.count(), 1) << "only a change of the setting repaints the column";
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(0, 2));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(3, 2));
    EXPECT_EQ(model.flags(model.index(3, 2)), editable);
    model.SetOutputValuesEditable(false);
    EXPECT_EQ(model.flags(model.index(3, 2)), Qt::NoItemFlags);
    EXPECT_EQ(changed.count(), 2);
}

TEST(K27ChannelSetup, Headers)
{
    K27ChannelSetupModel model;
    // The comparison is exact, so the blank at the end of the first name counts.
    const char* const names[] = {"Range ", "Out. Scale", "Out. Value"};
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(model.headerData(s, Qt::Horizontal).toString(), names[s]);
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal).isValid());
    // Rows are numbered from 1, so section 2 reads 3.
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toInt(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
}

TEST(V17Output, ShowsVoltsAndStoresSinglePrecision)
{
    V17OutputModel model;
    Checked checked(&model);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 1);
    EXPECT_EQ(model.Output(0), 0.0);

    struct Case
    {
        QVariant entry;
        bool stored;
        double value;
        const char* shown;
    };
    // An accepted entry is rounded to single precision and then widened again, which is why "2.1"
    // comes back as 2.0999999046325684. 1e300 is finite as a double but does not fit a float, so
    // it is refused like "inf", and the cell keeps its 0.
    const Case cases[] = {
        {"2.1", true, 2.0999999046325684, "2.100"}, {1.5, true, 1.5, "1.500"},
        {"-10", true, -10.0, "-10.000"},            {"abc", false, 0.0, "0.000"},
        {"inf", false, 0.0, "0.000"},               {"nan", false, 0.0, "0.000"},
        {1e300, false, 0.0, "0.000"},               {"", false, 0.0, "0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toString().toStdString());
        V17OutputModel m;
        const QModelIndex cell = m.index(1, 0);
        EXPECT_EQ(m.setData(cell, c.entry, Qt::EditRole), c.stored);
        // The exact comparison works because the expected numbers are written out as the widened
        // floats.
        EXPECT_EQ(m.Output(1), c.value);
        EXPECT_EQ(m.data(cell).toString(), c.shown);
        EXPECT_EQ(m.data(cell, Qt::EditRole).toString(), c.shown);
        EXPECT_EQ(m.data(cell, Qt::ToolTipRole).toString(), QString(c.shown) + " V");
        // Both user roles give the unformatted number, while the display, edit and tool tip roles
        // give three decimals.
        EXPECT_EQ(m.data(cell, Qt::UserRole).toDouble(), c.value);
        EXPECT_EQ(m.data(cell, kDoubleRole).toDouble(), c.value);
    }
    const QModelIndex cell = model.index(0, 0);
    EXPECT_EQ(model.data(cell, Qt::FontRole).value<QFont>(), QFont("Arial", 13));
    EXPECT_EQ(model.data(cell, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(model.data(cell, Qt::CheckStateRole).isValid());
    EXPECT_EQ(model.flags(cell), Qt::ItemIsEditable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "DAC (V)");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // The number 1.0 would be accepted under the edit role; here the role is what gets it refused.
    EXPECT_FALSE(model.setData(cell, 1.0, Qt::CheckStateRole));
}

TEST(V17Output, ReadsTheRecordsFloatsAndNothingPastThem)
{
    V17OutputModel model;
    Checked checked(&model);
    model.SetNumberOfChannels(4);
    ASSERT_EQ(model.rowCount(), 4);
    model.SetOutput(outputRecord({1.25f, -2.5f, 3.0f, 0.125f}));
    EXPECT_EQ(model.Outputs(), (QVector<double>{1.25, -2.5, 3.0, 0.125})) << "floats at bytes 1, 5, 9 and 13";

    // A record holds 11 floats; rows past them keep their values.
    model.SetNumberOfChannels(13);
    // Marks each row with a number of its own, 100 to 112, so that an untouched row can be told
    // from one that was written.
    for (int r = 0; r < 13; ++r)
        model.setData(model.index(r, 0), 100 + r);
    std::vector<float> eleven;
    // Quarters from 0 to 2.5 are exact in binary, so they can be compared with ==, and none of
    // them equals a mark.
    for (int i = 0; i < 11; ++i)
        eleven.push_back(float(i) / 4);
    model.SetOutput(outputRecord(eleven));
    for (int r = 0; r < 11; ++r)
        EXPECT_EQ(model.Output(r), r / 4.0) << r;
    // Row 11 would need a twelfth float, from byte 45 on. It still holds its mark, 100 + 11.
    EXPECT_EQ(model.Output(11), 111.0);
    EXPECT_EQ(model.Output(12), 112.0);

    // A shorter vector sets only its own rows.
    model.SetNumberOfChannels(3);
    model.SetOutput(QVector<double>{7.0});
    EXPECT_EQ(model.Outputs(), (QVector<double>{7.0, 0.25, 0.5}));
    // Surplus entries are ignored; the row count is set by SetNumberOfChannels and not by the
    // data.
    model.SetOutput(QVector<double>{1, 2, 3, 4, 5});
    EXPECT_EQ(model.Outputs(), (QVector<double>{1, 2, 3}));
}

TEST(V17Output, RefreshSkipsTheEditedRow)
{
    V17OutputModel model;
    Checked checked(&model);
    model.SetNumberOfChannels(2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Tells the model that row 1 has an editor open; no view is needed for this test.
    model.edit(model.index(1, 0));
    model.SetOutput(outputRecord({0.5f, 0.75f}));
    EXPECT_EQ(changedRows(changed), std::vector<int>{0});
    EXPECT_EQ(model.Output(1), 0.75) << "the value is taken; only the editor is left alone";
    // The overload for a vector has to respect the edited row just as the one for a device record
    // does.
    changed.clear();
    model.SetOutput(QVector<double>{1.0, 2.0});
    EXPECT_EQ(changedRows(changed), std::vector<int>{0});
    model.editingFinished();
    changed.clear();
    // The values are the same as in the last refresh, yet both rows are reported: a refresh
    // announces rows without comparing, and after editingFinished row 1 is included again.
    model.SetOutput(QVector<double>{1.0, 2.0});
    EXPECT_EQ(changedRows(changed), (std::vector<int>{0, 1}));
}

// The same rule seen from the view. A dataChanged signal for the edited cell would make the view
// reload the editor from the model and wipe out what the user has typed so far.
TEST(V17Output, OpenEditorKeepsTheUsersTextThroughARefresh)
{
    V17OutputModel model;
    QTableView view;
    view.setModel(&model);
    view.show();
    QApplication::setActiveWindow(&view);
    // The page's delegate reports the cell it opens an editor on.
    const QModelIndex cell = model.index(1, 0);
    view.setCurrentIndex(cell);
    view.edit(cell);
    // Has to come before the refresh, since the model learns of the open editor from this call
    // alone.
    model.edit(cell);
    auto* editor = view.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The editor opens with the cell's present text; selecting it lets the typed text replace it.
    editor->selectAll();
    QTest::keyClicks(editor, "3.3");
    // Row 1 gets 9.0, which is neither its old value nor the typed one, so an overwritten editor
    // would show.
    model.SetOutput(QVector<double>{0.25, 9.0});
    EXPECT_EQ(editor->text(), "3.3");
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "0.250");
    // The delegate commits on its next event-loop pass.
    QTest::keyClick(editor, Qt::Key_Return);
    // Until the commit Output(1) is 9.0, so the wait cannot end early. The entry is stored in
    // single precision, hence the comparison with 3.3f.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return model.Output(1) == double(3.3f); }, 5000));
    model.editingFinished();
    model.SetOutput(QVector<double>{0.25, 9.0});
    // With the editor released, the next refresh reaches the cell again and replaces the 3.3.
    EXPECT_EQ(model.data(cell).toString(), "9.000");
}
