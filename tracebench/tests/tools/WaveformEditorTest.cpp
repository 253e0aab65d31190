// The waveform editor: the generator, the waveform CSV as written and read,
// the load box, the recent list, and what the page gets back.
#include "tools/WaveformEditorDialog.h"
#include "tools/WaveformListProxyModel.h"
#include "tools/WaveformModel.h"

#include "platform/QwwFileChooser.h"
#include "plots/VRXScopePlotView.h"
#include "support/EventLoopAndFiles.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

using Tracebench::Waveform;
using Tracebench::WaveformEditorDialog;
using Tracebench::WaveformListProxyModel;
using Tracebench::WaveformModel;

namespace {

// Each test keeps its per-user data folder to itself.
class WaveformEditor : public ::testing::Test
{
protected:
    // The variable has to be set before RecentFilePath() is called or a dialog is built, or the
    // tests would work in the real user data folder. The folder is made here because SaveCSV does
    // not create missing folders.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
        QDir().mkpath(QFileInfo(WaveformEditorDialog::RecentFilePath()).path());
    }
    void TearDown() override
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // both cases end as unset.
        if (m_previous.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_previous);
    }
    QString path(const QString& name) const { return m_home.filePath(name); }

    // Removes the folder and its files when the fixture is destroyed, which is after TearDown has
    // restored the variable.
    QTemporaryDir m_home;
    QByteArray m_previous;
};

// Finds a child by object name and type. A missing one is reported by name and then returned as
// null, because the fatal ASSERT macros cannot be used in a function that returns a value.
template <typename W>
W* child(const QWidget& w, const char* name)
{
    W* c = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QPushButton* okButton(const QWidget& dialog)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// The user's way to a standard waveform: pick the shape, set the numbers, press Add.
void addStandard(WaveformEditorDialog& d, const char* radio, int points, double amplitude, double offset)
{
    // On the button's indicator: a wide radio button takes clicks only on its indicator and label.
    QRadioButton* button = child<QRadioButton>(d, radio);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    // A fatal failure here leaves only this helper, not the calling test, which goes on and then
    // misses the waveform it expected.
    ASSERT_TRUE(button->isChecked()) << radio;
    child<QDoubleSpinBox>(d, "AmplitudeEdit")->setValue(amplitude);
    child<QDoubleSpinBox>(d, "OffsetEdit")->setValue(offset);
    QSpinBox* n = child<QSpinBox>(d, "NumPointsEdit");
    // The typed digits must replace the old text, or they would be mixed with the 512 the box
    // starts with. interpretText() then turns the text into the value without waiting for Enter or
    // a loss of focus.
    n->selectAll();
    QTest::keyClicks(n, QString::number(points));
    n->interpretText();
    ASSERT_EQ(n->value(), points);
    // The new waveform is appended to the working model, so after the n-th call it is the one at
    // WaveformAt(n).
    QTest::mouseClick(child<QPushButton>(d, "AddStandardButton"), Qt::LeftButton);
}

Waveform wave(const QString& name, const QVector<double>& values)
{
    return Waveform{name, values};
}

// Lists the names in column order, so one comparison checks the count, the order and the text
// together.
QStringList names(const WaveformModel& m)
{
    QStringList out;
    for (const Waveform& w : m.Waveforms())
        out << w.name;
    return out;
}

} // namespace

TEST_F(WaveformEditor, StandardWaveforms)
{
    struct Case
    {
        const char* radio;
        int points;
        double amplitude, offset;
        const char* name;
        QVector<double> values;
    };
    // With n points, the sawtooth is offset + amplitude * k / n: for 4, 2, 1 that is 1, 1.5, 2,
    // 2.5. The triangle falls from k = n / 2 in whole numbers: with 5 points it rises 0, 0.4 and
    // then follows 2 * (1 - k / 5), so it peaks at 1.2, above the amplitude. The square is high
    // for the first n / 2 points, which is none for a single point, so that one shows the bare
    // offset. Zero points still add a named waveform with no values.
    const Case cases[] = {
        {"TriangleRadio", 4, 1, 0, "Tri_1_0", {0, 0.5, 1, 0.5}},
        {"TriangleRadio", 5, 1, 0, "Tri_1_0", {0, 0.4, 1.2, 0.8, 0.4}},
        {"SawtoothRadio", 4, 2, 1, "Saw_2_1", {1, 1.5, 2, 2.5}},
        {"SinRadio", 4, 1, 0, "Sin_1_0", {0, 1, 0, -1}},
        {"SquareRadio", 1, 1, 0.5, "Sqr_1_0.5", {0.5}},
        {"SquareRadio", 0, 1, 0, "Sqr_1_0", {}},
        {"SawtoothRadio", 3, -1.25, 0.01, "Saw_-1.25_0.01", {0.01, 0.01 - 1.25 / 3, 0.01 - 2.5 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radio << " " << c.points);
        WaveformEditorDialog d;
        addStandard(d, c.radio, c.points, c.amplitude, c.offset);
        ASSERT_EQ(d.workingModel()->NumberOfChannels(), 1);
        const Waveform w = d.workingModel()->WaveformAt(1);
        EXPECT_EQ(w.name, c.name);
        ASSERT_EQ(w.values.size(), c.values.size());
        // The tolerance leaves room for the sine's single-precision 2 pi, which puts the
        // half-period point at about -8.7e-8 instead of 0. A tighter limit would fail there.
        for (int k = 0; k < w.values.size(); ++k)
            EXPECT_NEAR(w.values[k], c.values[k], 1e-7) << k;
    }
}

TEST_F(WaveformEditor, Square512AndTheSineConstant)
{
    WaveformEditorDialog d;
    addStandard(d, "SquareRadio", 512, 1, 0);
    const Waveform square = d.workingModel()->WaveformAt(1);
    EXPECT_EQ(square.name, "Sqr_1_0");
    ASSERT_EQ(square.values.size(), 512);
    // The first 256 points are at amplitude + offset = 1, the other 256 at the offset, 0. These
    // values are exact, so no tolerance is needed.
    EXPECT_EQ(square.values.mid(0, 256), QVector<double>(256, 1.0));
    EXPECT_EQ(square.values.mid(256), QVector<double>(256, 0.0));
    EXPECT_EQ(d.workingModel()->PlotWidthHintPoints(), 512);

    // 2 pi is the single-precision constant: a half period does not quite reach 0.
    addStandard(d, "SinRadio", 4, 1, 0);
    const Waveform sine = d.workingModel()->WaveformAt(2);
    EXPECT_EQ(sine.values[0], 0.0);
    // Half of the constant lies about 8.7e-8 above pi, so the sine comes out as about -8.7e-8. The
    // checks below would fail if the generator were changed to a double-precision pi.
    EXPECT_DOUBLE_EQ(sine.values[2], double(std::sin(0.5L * 6.2831854820251465L)));
    EXPECT_NE(sine.values[2], 0.0);
    EXPECT_LT(std::fabs(sine.values[2]), 1e-6);
}

TEST_F(WaveformEditor, CsvOfTwoWaveformsOfUnequalLength)
{
    WaveformModel model;
    model.AddWaveform(wave("a", {1, 2, 3}));
    model.AddWaveform(wave("b", {4}));
    const QString file = path("two.csv");
    model.SaveCSV(file);
    // The first line holds the names, and each later line holds one point of every waveform. The
    // line count follows the longest waveform, and a shorter one leaves its field empty.
    EXPECT_EQ(TestSupport::ReadFile(file), QByteArray("a,b\n1,4\n2,\n3,\n"));

    WaveformModel back;
    ASSERT_TRUE(back.LoadCSV(file));
    EXPECT_EQ(names(back), (QStringList{"a", "b"}));
    EXPECT_EQ(back.WaveformAt(1).values, (QVector<double>{1, 2, 3}));
    // A round trip does not keep the length of a shorter waveform: b goes out with one value and
    // comes back with three.
    EXPECT_EQ(back.WaveformAt(2).values, (QVector<double>{4, 0, 0})) << "the empty fields read as 0";

    // The shorter one first: its empty fields start the lines, which still carry the longer one.
    WaveformModel shortFirst;
    shortFirst.AddWaveform(wave("b", {4}));
    shortFirst.AddWaveform(wave("a", {1, 2, 3}));
    shortFirst.SaveCSV(file);
    EXPECT_EQ(TestSupport::ReadFile(file), QByteArray("b,a\n4,1\n,2\n,3\n"));
    // The same model is loaded a second time, so this also shows that a load replaces the old
    // waveforms and does not append to them.
    ASSERT_TRUE(back.LoadCSV(file));
    EXPECT_EQ(names(back), (QStringList{"b", "a"}));
    EXPECT_EQ(back.WaveformAt(2).values, (QVector<double>{1, 2, 3}));
    EXPECT_EQ(back.WaveformAt(1).values, (QVector<double>{4, 0, 0}));
}

TEST_F(WaveformEditor, CsvValuesReadBackExactly)
{
    // These values need their full digits to survive as text: 0.1 + 0.2 is not the double nearest
    // to 0.3, and 5e-324 is the smallest positive double. The comparison after loading is exact,
    // so a writer with fewer digits fails here.
    const QVector<double> values = {0.1 + 0.2, 1.0 / 3, -2.0 / 7 * 1e-300, 123456.789012345, -4.2e10, 5e-324, 0.0};
    WaveformModel model;
    model.AddWaveform(wave("exact", values));
    model.AddWaveform(wave("µ-latin1", {1.0}));
    const QString file = path("exact.csv");
    model.SaveCSV(file);
    const QByteArray bytes = TestSupport::ReadFile(file);
    EXPECT_FALSE(bytes.contains('\r'));
    // The hex escape ends at the hyphen, which is no hex digit. A letter from a to f straight
    // after it would be taken into the escape.
    EXPECT_TRUE(bytes.startsWith("exact,\xb5-latin1\n")) << "Latin-1, one byte per character";
    WaveformModel back;
    ASSERT_TRUE(back.LoadCSV(file));
    EXPECT_EQ(back.WaveformAt(1).values, values);
    EXPECT_EQ(back.WaveformAt(2).name, QString("µ-latin1"));
}

TEST_F(WaveformEditor, CsvSplitter)
{
    struct Case
    {
        QString line;
        QStringList fields;
    };
    // Quotes protect commas but stay in the field, so nothing is unquoted. A quote after a
    // backslash neither opens nor closes a quoted part: in the second case the comma after it
    // still splits, in the third it does not. An unclosed quote runs to the end of the line. The
    // field count is the number of splitting commas plus one, so an empty line gives one empty
    // field.
    const Case cases[] = {
        {"x,\"1,5\",y", {"x", "\"1,5\"", "y"}},
        {"a\\\",b,c", {"a\\\"", "b", "c"}},
        {"\"a,b\\\",c\"", {"\"a,b\\\",c\""}},
        {"\"open,never,closed", {"\"open,never,closed"}},
        {"", {""}},
        {",,", {"", "", ""}},
        {"1,2,", {"1", "2", ""}},
        {"\"\",x", {"\"\"", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveformModel::SplitFields(c.line), c.fields) << c.line.toStdString();
}

TEST_F(WaveformEditor, CsvLinesTheLoaderTakesOrSkips)
{
    struct Case
    {
        const char* text;
        QStringList names;
        QVector<QVector<double>> values;
    };
    // Values are listed per waveform, not per line. In the second case "1,2" comes before the
    // names, "7" has one field instead of two and "names,again" is a second names line, so only
    // "5,6" and "-1,-2.5" count and give {5, -1} and {6, -2.5}. In the third, abc, inf, 1e999 and
    // nan each store 0 but keep their place, so both columns stay equally long.
    const Case cases[] = {
        // No names line: nothing is loaded.
        {"1,2\n3,4\n", {}, {}},
        // Data before the names and lines of the wrong width are skipped; a second names line is ignored.
        {"1,2\nx,y\n5,6\n7\nnames,again\n-1,-2.5\n", {"x", "y"}, {{5, -1}, {6, -2.5}}},
        // CR LF line ends, no final line end, fields that are no finite number.
        {"p,q\r\n1,abc\r\n2,inf\r\n-0,1e999\n-1,nan", {"p", "q"}, {{1, 2, 0, -1}, {0, 0, 0, 0}}},
        // Lines that start with an empty field are data once the names are read.
        {",b\n1,2\n,3\n", {"", "b"}, {{1, 0}, {2, 3}}},
        // A leading blank or plus sign is no data line.
        {"a\n 1\n+2\n3\n", {"a"}, {{3}}},
        // An empty first line names one waveform with no name.
        {"\n1\n", {""}, {{1}}},
        {"\"q,1\",z\n1,2\n", {"\"q,1\"", "z"}, {{1}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString file = path("case.csv");
        ASSERT_TRUE(TestSupport::WriteFile(file, c.text));
        WaveformModel model;
        // An old waveform is put in first to show that a successful load drops it, even in the
        // first case, where the file yields nothing and LoadCSV still returns true.
        model.AddWaveform(wave("old", {9}));
        // Views must see the load as one reset, not as a series of inserts.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        ASSERT_TRUE(model.LoadCSV(file));
        EXPECT_EQ(reset.count(), 1);
        EXPECT_EQ(names(model), c.names);
        for (int i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(model.WaveformAt(i + 1).values, c.values[i]) << i;
    }
}

TEST_F(WaveformEditor, PathsThatAreNoReadableWaveformFileChangeNothing)
{
    const QString fifo = path("fifo");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a loader that
    // simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile big(path("big.csv"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused. Setting the length avoids
    // writing the contents out.
    ASSERT_TRUE(big.resize(WaveformModel::kMaxFileSize + 1));
    big.close();
    const QString unreadable = path("locked.csv");
    ASSERT_TRUE(TestSupport::WriteFile(unreadable, "a\n1\n"));
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);

    // These cover an empty path, a missing file, a folder, a device that never ends, a pipe
    // without a writer, a file that is too large and one without read permission. Each must return
    // false and leave the model as it was, unlike a readable file with no names line, which
    // empties it.
    for (const QString& p : {QString(), path("missing.csv"), m_home.path(), QString("/dev/zero"), fifo,
                             path("big.csv"), unreadable}) {
        SCOPED_TRACE(p.toStdString());
        if (p == unreadable && QFile(p).open(QIODevice::ReadOnly))
            continue; // running as root, which reads it anyway
        WaveformModel model;
        model.AddWaveform(wave("kept", {1, 2}));
        EXPECT_FALSE(model.LoadCSV(p));
        EXPECT_EQ(names(model), QStringList{"kept"});
    }
}

TEST_F(WaveformEditor, LoadBoxLoadsAtEveryKeystrokeAndNeverBlocks)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString good = path("good.csv");
    ASSERT_TRUE(TestSupport::WriteFile(good, "w1,w2\n1,2\n3,4\n"));

    WaveformEditorDialog d;
    QLineEdit* box = child<QwwFileChooser>(d, "LoadCSVEdit")->lineEdit();
    // Typing the FIFO's name goes through every prefix of it; none may block.
    QTest::keyClicks(box, fifo);
    EXPECT_EQ(d.workingModel()->NumberOfChannels(), 0);
    box->clear();
    QTest::keyClicks(box, good);
    EXPECT_EQ(names(*d.workingModel()), (QStringList{"w1", "w2"}));
    // One column for the point index plus one for each of the two waveforms.
    EXPECT_EQ(child<QTableView>(d, "Table")->model()->columnCount(), 3);
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(names(*d.workingModel()), (QStringList{"w1", "w2"})) << "a path that opens nothing changes nothing";
}

TEST_F(WaveformEditor, SaveWritesNothingForAnEmptyModel)
{
    const QString file = path("keep.csv");
    // Old content is put there so that a save which opened the file before checking for an empty
    // model would be caught truncating it.
    ASSERT_TRUE(TestSupport::WriteFile(file, "old,content\n"));
    WaveformModel model;
    model.SaveCSV(file);
    EXPECT_EQ(TestSupport::ReadFile(file), QByteArray("old,content\n"));
    model.SaveCSV(path("no/such/folder.csv"));
    EXPECT_FALSE(QFile::exists(path("no/such/folder.csv")));
    // The plot-data save writes the same text, and says when it cannot.
    model.AddWaveform(wave("a", {1.5}));
    EXPECT_TRUE(model.SaveDataToFile(file));
    EXPECT_EQ(TestSupport::ReadFile(file), QByteArray("a\n1.5\n"));
    EXPECT_FALSE(model.SaveDataToFile(QString()));
    EXPECT_FALSE(model.SaveDataToFile(path("no/such/folder.csv")));
}

TEST_F(WaveformEditor, ModelCellsAndEdits)
{
    WaveformModel model;
    // The tester checks the model's consistency as its signals arrive and aborts on a breach. It
    // is attached before the first AddWaveform so that it sees those changes too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.AddWaveform(wave("first", {0.5, 1.0 / 3}));
    model.AddWaveform(wave("second", {7, 8}));
    // Row 0 holds the names and column 0 the point index, so two waveforms of two points make a 3
    // by 3 table.
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3);

    struct Cell
    {
        int row, column;
        QVariant display, toolTip;
        double value;
    };
    // A name cell has its column number as value, and an index cell has row - 1. The display text
    // is shortened to six digits, as with 0.333333, while the extra role and doubleData give the
    // full double. Only the name cells have a tool tip.
    const Cell cells[] = {
        {0, 1, "first", "first", 1},    {0, 2, "second", "second", 2}, {1, 0, "0", QVariant(), 0},
        {2, 0, "1", QVariant(), 1},     {1, 1, "0.5", QVariant(), 0.5}, {2, 1, "0.333333", QVariant(), 1.0 / 3},
        {2, 2, "8", QVariant(), 8},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const QModelIndex i = model.index(c.row, c.column);
        ASSERT_TRUE(i.isValid());
        EXPECT_EQ(model.data(i), c.display);
        EXPECT_EQ(model.data(i, Qt::ToolTipRole), c.toolTip);
        EXPECT_EQ(model.data(i, Qt::UserRole + 1).toDouble(), c.value);
        EXPECT_EQ(model.doubleData(c.row, c.column), c.value);
    }
    const Qt::ItemFlags value = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    EXPECT_EQ(model.flags(model.index(0, 1)), value | Qt::ItemIsUserCheckable);
    EXPECT_EQ(model.flags(model.index(1, 1)), value);
    EXPECT_EQ(model.flags(model.index(1, 0)), Qt::ItemIsEnabled);
    EXPECT_FALSE(model.isOverrange(0, 0));

    // Names the file cannot hold are refused; a value that is no number stores 0.
    struct Edit
    {
        int row;
        QString entry;
        bool taken;
        QVariant shown;
    };
    // The edits run in order on one model, so "renamed" must survive every refusal after it. A
    // comma, quote or line break would upset the field splitting, a leading digit or minus would
    // make the names line read as data, and the omega is outside Latin-1. A bad number returns
    // false yet still changes the cell: "abc" turns 2.25 into 0.
    const Edit edits[] = {
        {0, "renamed", true, "renamed"}, {0, "a,b", false, "renamed"}, {0, "line\nbreak", false, "renamed"},
        {0, "cr\r", false, "renamed"},   {0, "q\"uote", false, "renamed"}, {0, "5V", false, "renamed"},
        {0, "-x", false, "renamed"},     {0, QString::fromUtf8("\u03a9"), false, "renamed"},
        {0, QString::fromUtf8("\u00b5A x5"), true, QString::fromUtf8("\u00b5A x5")}, {1, "2.25", true, "2.25"},
        {1, "abc", false, "0"},          {2, "inf", false, "0"},          {2, "-1e-3", true, "-0.001"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.entry.toStdString());
        EXPECT_EQ(model.setData(model.index(e.row, 1), e.entry, Qt::EditRole), e.taken);
        EXPECT_EQ(model.data(model.index(e.row, 1)), e.shown);
    }
    // The header check box is the base's.
    EXPECT_TRUE(model.setData(model.index(0, 2), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Column 0 is derived from the row and is not editable, so setData refuses it even for a good
    // number.
    EXPECT_FALSE(model.setData(model.index(1, 0), "5", Qt::EditRole));
}

TEST_F(WaveformEditor, RaggedColumnsEndWhereTheirWaveformEnds)
{
    WaveformModel model;
    model.AddWaveform(wave("long", {1, 2, 3}));
    model.AddWaveform(wave("short", {4}));
    // One names row plus the three points of the longest waveform.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.index(3, 0).isValid());
    EXPECT_TRUE(model.index(1, 2).isValid());
    // The short waveform has only row 1, so row 2 has no cell in its column, although the table
    // itself goes on to row 3. Reading such a place through doubleData gives 0.
    EXPECT_FALSE(model.index(2, 2).isValid());
    EXPECT_EQ(model.doubleData(3, 2), 0.0);
    EXPECT_FALSE(model.index(0, 3).isValid());
    // Waveforms are counted from 1. Position 0 and positions past the end give an empty waveform,
    // so callers need not check the range first.
    EXPECT_EQ(model.WaveformAt(0).name, "");
    EXPECT_TRUE(model.WaveformAt(3).isEmpty());
    EXPECT_EQ(model.PlotWidthHintPoints(), 3);
    EXPECT_EQ(model.PlotWidthHint(), 3.0);
    model.Clear();
    EXPECT_EQ(model.NumberOfChannels(), 0);
    // With no waveforms there is no longest one to measure, and the hint falls back to 256 points.
    EXPECT_EQ(model.PlotWidthHintPoints(), 256);
}

TEST_F(WaveformEditor, AddWaveformWithAndWithoutMaximum)
{
    // Without a maximum, waveforms are appended. Names starting with a digit are accepted here,
    // since AddWaveform does not apply the check that setData makes.
    WaveformModel all;
    for (const char* n : {"1", "2", "3"})
        all.AddWaveform(wave(n, {}));
    EXPECT_EQ(names(all), (QStringList{"1", "2", "3"}));

    WaveformModel recent;
    // Setting a maximum also turns the order round: new waveforms go to the front and the last one
    // drops off. The list goes from 1 to 2, 1 and then to 3, 2.
    recent.SetMaxWaveforms(2);
    for (const char* n : {"1", "2", "3"})
        recent.AddWaveform(wave(n, {}));
    EXPECT_EQ(names(recent), (QStringList{"3", "2"}));
}

// The proxy turns the source's names row on its side: source cell (0, c) becomes list row c - 1.
// The point index column and the value rows have no place in the list.
TEST_F(WaveformEditor, ListProxyShowsTheNames)
{
    WaveformModel source;
    WaveformListProxyModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setSourceModel(&source);
    EXPECT_EQ(list.rowCount(), 0);
    source.AddWaveform(wave("one", {1}));
    source.AddWaveform(wave("two", {2, 3}));
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_EQ(list.data(list.index(1, 0)).toString(), "two");
    // The source's names carry a check box. The proxy must hide it, and its flags leave out
    // checking and editing as well.
    EXPECT_FALSE(list.data(list.index(1, 0), Qt::CheckStateRole).isValid());
    EXPECT_EQ(list.data(list.index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::black));
    EXPECT_EQ(list.data(list.index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::green));
    EXPECT_EQ(list.flags(list.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(list.mapToSource(list.index(1, 0)), source.index(0, 2));
    EXPECT_EQ(list.mapFromSource(source.index(0, 1)), list.index(0, 0));
    EXPECT_FALSE(list.mapFromSource(source.index(1, 1)).isValid());
    EXPECT_FALSE(list.index(0, 1).isValid());
    // The source is cleared while still attached, so the proxy must pass the change on by itself.
    // It must also cope with having no source at all.
    source.Clear();
    EXPECT_EQ(list.rowCount(), 0);
    list.setSourceModel(nullptr);
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(WaveformEditor, FormAtStart)
{
    WaveformEditorDialog d;
    EXPECT_EQ(d.windowTitle(), "Dialog");
    EXPECT_EQ(d.size(), QSize(776, 488));
    // Nothing is selected at the start, so there is nothing for OK to return or for the add button
    // to copy.
    EXPECT_FALSE(okButton(d)->isEnabled());
    EXPECT_FALSE(child<QToolButton>(d, "RecentAddButton")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(d, "SquareRadio")->isChecked());
    EXPECT_EQ(child<QLabel>(d, "SelectedLabel")->text(), "None");
    auto* points = child<QSpinBox>(d, "NumPointsEdit");
    EXPECT_EQ(std::make_tuple(points->minimum(), points->maximum(), points->value()), std::make_tuple(0, 8192, 512));
    for (const char* name : {"AmplitudeEdit", "OffsetEdit"}) {
        auto* box = child<QDoubleSpinBox>(d, name);
        EXPECT_EQ(box->minimum(), -99.99);
        EXPECT_EQ(box->maximum(), 99.99);
        EXPECT_EQ(box->decimals(), 2);
        EXPECT_EQ(box->singleStep(), 0.01);
    }
    EXPECT_EQ(child<QDoubleSpinBox>(d, "AmplitudeEdit")->value(), 1.0);
    auto* table = child<QTableView>(d, "Table");
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectColumns);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    auto* plot = child<PlotKit::VRXScopePlotView>(d, "Plot");
    EXPECT_EQ(plot->plotMode(), int(PlotKit::VRXScopePlotView::StripMode));
    // The table and the plot share one model and one selection model, so a column selected in
    // either is selected in both.
    EXPECT_EQ(plot->model(), table->model());
    EXPECT_EQ(plot->selectionModel(), table->selectionModel());
    EXPECT_TRUE(child<QTreeView>(d, "RecentView")->isHeaderHidden());
}

TEST_F(WaveformEditor, OkFollowsTheSelectedColumn)
{
    WaveformEditorDialog d;
    // The clicks below are aimed with visualRect, which needs a table that has been shown and laid
    // out. The processEvents call after the waveforms are added lets that layout happen.
    d.show();
    addStandard(d, "TriangleRadio", 8, 2, 0);
    addStandard(d, "SawtoothRadio", 8, 1, 0);
    auto* table = child<QTableView>(d, "Table");
    QApplication::processEvents();
    const auto clickCell = [&](int row, int column) {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // The table selects whole columns, so a click on any value picks its waveform. Cell (2, 2) is
    // the second point of the second waveform.
    clickCell(2, 2);
    EXPECT_TRUE(okButton(d)->isEnabled());
    EXPECT_EQ(child<QLabel>(d, "SelectedLabel")->text(), "Saw_1_0");
    clickCell(3, 0);
    EXPECT_FALSE(okButton(d)->isEnabled()) << "column 0 holds no waveform";
    clickCell(1, 1);
    EXPECT_TRUE(okButton(d)->isEnabled());
    EXPECT_EQ(child<QLabel>(d, "SelectedLabel")->text(), "Tri_2_0");
    // A screenshot of the editor with two waveforms, the first selected.
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/tools");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Lets the new selection reach the widgets before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(dir + "/waveform_editor.png"));
}

TEST_F(WaveformEditor, ClosingPutsTheTableFirstInTheRecentList)
{
    // Nine recent waveforms, newest first.
    WaveformModel old;
    // This model has no maximum, so r1 stays first and counts as the newest when the file is read.
    for (int i = 1; i <= 9; ++i)
        old.AddWaveform(wave(QString("r%1").arg(i), {double(i)}));
    old.SaveCSV(WaveformEditorDialog::RecentFilePath());

    WaveformEditorDialog d;
    d.LoadRecent();
    ASSERT_EQ(d.recentModel()->NumberOfChannels(), 9);
    EXPECT_EQ(child<QTreeView>(d, "RecentView")->model()->rowCount(), 9);
    for (int a = 1; a <= 3; ++a)
        addStandard(d, "SquareRadio", 2, a, 0);
    // Cancelling stores the table's waveforms just as OK does.
    d.reject();

    WaveformModel recent;
    ASSERT_TRUE(recent.LoadCSV(WaveformEditorDialog::RecentFilePath()));
    // The three squares are put in front one by one, so the last one made ends up first. Three new
    // and nine old would make twelve; the list is cut to ten, and r8 and r9, the oldest, fall out.
    EXPECT_EQ(names(recent),
              (QStringList{"Sqr_3_0", "Sqr_2_0", "Sqr_1_0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}));
    EXPECT_EQ(recent.WaveformAt(1).values, (QVector<double>{3, 0}));
    // The file pads a shorter waveform with empty fields, which read as 0.
    EXPECT_EQ(recent.WaveformAt(4).values, (QVector<double>{1, 0}));
}

TEST_F(WaveformEditor, RecentWaveformGoesIntoTheTable)
{
    WaveformModel old;
    old.AddWaveform(wave("older", {1, 2}));
    // This is the longer of the two, so the file does not pad it and it comes back with just its
    // own three values.
    old.AddWaveform(wave("newer", {5, 6, 7}));
    old.SaveCSV(WaveformEditorDialog::RecentFilePath());

    WaveformEditorDialog d;
    d.show();
    d.LoadRecent();
    auto* view = child<QTreeView>(d, "RecentView");
    auto* add = child<QToolButton>(d, "RecentAddButton");
    QApplication::processEvents();
    // Row 1 of the list is the second waveform, "newer". The click selects it, which is what
    // enables the add button.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(names(*d.workingModel()), QStringList{"newer"});
    EXPECT_EQ(d.workingModel()->WaveformAt(1).values, (QVector<double>{5, 6, 7}));
    EXPECT_EQ(child<PlotKit::VRXScopePlotView>(d, "Plot")->curveCount(), 1);
}

TEST_F(WaveformEditor, GetWaveformReturnsTheSelectedColumn)
{
    struct Case
    {
        bool accept;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.accept ? "OK" : "Cancel");
        bool done = false;
        // GetWaveform does not return until its dialog is closed, so the user's part must be
        // queued beforehand. The timer fires once the dialog's event loop runs, and the locals
        // captured by reference are still alive then because this function is waiting in the call.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<WaveformEditorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            addStandard(*d, "SawtoothRadio", 4, 2, 1);
            addStandard(*d, "SquareRadio", 2, 1, 0);
            auto* table = child<QTableView>(*d, "Table");
            // Setting the current cell selects its whole column here, so the sawtooth in column 1
            // is the choice although the square was added last.
            table->setCurrentIndex(table->model()->index(2, 1));
            if (c.accept)
                QTest::mouseClick(okButton(*d), Qt::LeftButton);
            else
                QTest::mouseClick(child<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Cancel),
                                  Qt::LeftButton);
            done = true;
        });
        // Starts as the opposite of the expected result, so the check fails if GetWaveform leaves
        // it untouched in either case.
        bool ok = !c.accept;
        const Waveform w = WaveformEditorDialog::GetWaveform(nullptr, &ok);
        // Shows that the steps in the timer ran to their end; a failed ASSERT inside the lambda
        // leaves only the lambda.
        ASSERT_TRUE(done);
        EXPECT_EQ(ok, c.accept);
        if (c.accept) {
            EXPECT_EQ(w.name, "Saw_2_1");
            EXPECT_EQ(w.values, (QVector<double>{1, 1.5, 2, 2.5}));
        } else {
            EXPECT_TRUE(w.isEmpty());
        }
    }
    // Both closings kept their waveforms, the newest first.
    WaveformModel recent;
    ASSERT_TRUE(recent.LoadCSV(WaveformEditorDialog::RecentFilePath()));
    // Each dialog added the sawtooth and then the square, so each closing puts the square in
    // front. Equal waveforms are not merged, so both pairs remain.
    EXPECT_EQ(names(recent), (QStringList{"Sqr_1_0", "Saw_2_1", "Sqr_1_0", "Saw_2_1"}));
}
