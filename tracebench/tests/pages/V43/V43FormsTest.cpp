// The V43 page's forms as the page takes them: every widget the page
// addresses by name with its settings, what the forms show before the page
// touches them, the output table's own click-to-edit connection, and what
// the data form's style sheet does to readings and editors.
#include "pages/BoardFormTestSupport.h"

#include "ui_V43CalibrationPage.h"
#include "ui_V43DataPage.h"
#include "ui_V43SetupPage.h"

using namespace BoardForms;

namespace {

using DataForm = Built<Ui_V43DataPage>;
using SetupForm = Built<Ui_V43SetupPage>;
using CalibrationForm = Built<Ui_V43CalibrationPage>;

// The colour the input LEDs must carry in their "color" property, lit or not.
const QColor Green(0, 255, 0);
// Qt gives AlignTrailing the same bit as AlignRight, so this means right-aligned and vertically
// centred. Both alignments are held as int, like the enum values cast to int in the property
// tables.
const int Right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
const int Centre = Qt::AlignCenter;

// Adds nothing to its base; it gives the form tests a suite name of their own.
struct V43Forms : CLocale
{
};

// Element i names the widget of line i + 1, here and in the two lists below.
const std::vector<const char*> Outs{"DigitalOut1", "DigitalOut2", "DigitalOut3", "DigitalOut4",
                                    "DigitalOut5", "DigitalOut6", "DigitalOut7", "DigitalOut8"};
const std::vector<const char*> Ins{"DigitalIn1", "DigitalIn2", "DigitalIn3", "DigitalIn4",
                                   "DigitalIn5", "DigitalIn6", "DigitalIn7", "DigitalIn8"};
// The order matters here: the setup form's tab order is checked against this list as it stands.
const std::vector<const char*> Inverts{"DigInput1Invert", "DigInput2Invert", "DigInput3Invert", "DigInput4Invert",
                                       "DigInput5Invert", "DigInput6Invert", "DigInput7Invert", "DigInput8Invert"};

} // namespace

TEST_F(V43Forms, DataFormHasEveryWidgetWithItsSettings)
{
    DataForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V43DataPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Data");
    EXPECT_EQ(f.page.size(), QSize(233, 425));
    const auto& outs = Outs;
    const auto& ins = Ins;
    ExpectKinds(f.page, {{"QTreeView", {"dataTreeView", "outputView"}}, {"QFrame", {"DigitalsBox"}},
                         {"QCheckBox", outs}, {"QwwLed", ins}, {"QDoubleSpinBox", {"Temperature"}}});
    // Inputs 1 to 4 in the left block, 5 to 8 in the right one.
    ExpectCaptions(f.page, {
        {"label_12", "Digital"}, {"label_7", "Out"}, {"label_8", "In"}, {"label_14", "Out"}, {"label_15", "In"},
        {"label_3", "1"}, {"label_4", "2"}, {"label_5", "3"}, {"label_6", "4"},
        {"label_2", "5"}, {"label", "6"}, {"label_10", "7"}, {"label_11", "8"},
        {"label_9", "Temperature:"},
    });
    // The line numbers stand in separate labels, so the check boxes themselves must carry no text.
    for (const char* out : outs)
        ExpectCaptions(f.page, {{out, ""}});
    ExpectCells(f.page, "DigitalsBox",
                {{"label_3", 1, 0}, {"DigitalOut1", 1, 1}, {"DigitalIn1", 1, 2}, {"label_6", 4, 0}, {"DigitalOut4", 4, 1},
                 {"DigitalIn4", 4, 2}, {"label_2", 1, 3}, {"DigitalOut5", 1, 4}, {"DigitalIn5", 1, 5},
                 {"label_11", 4, 3}, {"DigitalOut8", 4, 4}, {"DigitalIn8", 4, 5}});
    const int off = Qt::ScrollBarAlwaysOff;
    // 16777215 is Qt's default maximum for a widget's size, so the heights are left open and just
    // the widths are limited. For outputView the minimum and maximum width are both 80, which
    // fixes its width.
    ExpectProperties(f.page, {
        {"dataTreeView", "minimumSize", QSize(0, 212)}, {"dataTreeView", "maximumSize", QSize(148, 16777215)},
        {"dataTreeView", "selectionBehavior", int(QAbstractItemView::SelectItems)},
        {"outputView", "minimumSize", QSize(80, 212)}, {"outputView", "maximumSize", QSize(80, 16777215)},
        {"outputView", "alternatingRowColors", true},
        {"outputView", "selectionMode", int(QAbstractItemView::NoSelection)},
        {"outputView", "expandsOnDoubleClick", false},
        {"label_7", "alignment", Centre}, {"label_15", "alignment", Centre}, {"label_11", "alignment", Right},
        {"DigitalsBox", "frameShape", int(QFrame::NoFrame)},
        {"Temperature", "minimumSize", QSize(100, 24)},
        {"Temperature", "styleSheet", "font-size: 8pt;\nmin-height: 18px;"},
    });
    // These settings are shared by both views. With rows that neither expand nor indent, the trees
    // look like flat tables.
    for (const char* view : {"dataTreeView", "outputView"})
        ExpectProperties(f.page, {
            {view, "frameShape", int(QFrame::NoFrame)}, {view, "verticalScrollBarPolicy", off},
            {view, "horizontalScrollBarPolicy", off}, {view, "autoScroll", false},
            {view, "showDropIndicator", false}, {view, "rootIsDecorated", false},
            {view, "uniformRowHeights", true}, {view, "itemsExpandable", false},
        });
    // Equal minimum and maximum sizes hold each LED at 16 by 16 pixels whatever the layout does,
    // and all of them start unlit.
    ExpectAll(f.page, "color", Green, ins);
    ExpectAll(f.page, "minimumSize", QSize(16, 16), ins);
    ExpectAll(f.page, "maximumSize", QSize(16, 16), ins);
    ExpectAll(f.page, "checked", false, ins);
    // The columns are minimum, maximum, step, starting value, decimals and suffix, so the field
    // starts at 0 with one decimal and moves in tenths of a degree.
    ExpectRanges(f.page, {{"Temperature", -30, 200, 0.1, 0, 1, " \u2103", ""}});
    ExpectReadings(f.page, {"Temperature"});
    ExpectSpinBoxesRightAligned(f.page);
}

TEST_F(V43Forms, OneClickOpensAnOutputEditorInTheLargeFontAndReadingsAreGreenOnBlack)
{
    DataForm f;
    QStringList values;
    // The texts run from "0" to "3.5" in steps of 0.5. No two are alike, so one row cannot pass
    // for another.
    for (int r = 0; r < 8; ++r)
        values << QString::number(r * 0.5);
    ExpectOneClickOpensAnOutputEditor(f.page, values, 3);
    ExpectGreenOnBlackWhileEnabled(f.page, {"Temperature"});
}

TEST_F(V43Forms, SetupFormHasEveryWidgetWithItsSettings)
{
    SetupForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V43SetupPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Setup");
    EXPECT_EQ(f.page.size(), QSize(250, 420));
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    const auto& boxes = Inverts;
    // InRangeLabel and OutRangeLabel are spin boxes in spite of their names, and are treated as
    // readings further down. RangeBox is a layout, not a widget, so it has to be found by name
    // among the form's layouts.
    ExpectKinds(f.page, {
        {"QWidget", {"RangeBox_2"}}, {"QFormLayout", {"RangeBox"}},
        {"QDoubleSpinBox", {"InRangeLabel", "OutRangeLabel"}}, {"QFrame", {"line"}},
        {"QComboBox", {"AveragingCombo"}}, {"QGroupBox", {"BufferSetupBox", "groupBox_2"}},
        {"QSpinBox", {"BufferSizeEdit"}}, {"QCheckBox", boxes},
    });
    ExpectCaptions(f.page, {
        {"label_2", "Analog Input Range:"}, {"label_3", "Analog Output Range:"}, {"label", "Averaging Period:"},
        {"label_12", "s"}, {"BufferSetupBox", "Buffer Contiguous Data"}, {"BufferSizeLabel", "Buffer Size:"},
        {"groupBox_2", "Digital Input Polarity"}, {"label_13", "Digital In"}, {"label_14", "Invert TTL"},
        {"label_15", "Invert TTL"}, {"label_4", "1"}, {"label_5", "2"}, {"label_6", "3"}, {"label_7", "4"},
        {"label_8", "5"}, {"label_9", "6"}, {"label_10", "7"}, {"label_11", "8"},
    });
    for (const char* box : boxes)
        ExpectCaptions(f.page, {{box, ""}});
    // A label passes the focus on to its buddy. For the polarity boxes the first and last of each
    // block of four are checked: "1" and "4", then "5" and "8".
    ExpectBuddies(f.page, {{"label_2", "InRangeLabel"}, {"label_3", "OutRangeLabel"}, {"label", "AveragingCombo"},
                           {"BufferSizeLabel", "BufferSizeEdit"}, {"label_4", "DigInput1Invert"},
                           {"label_7", "DigInput4Invert"}, {"label_8", "DigInput5Invert"},
                           {"label_11", "DigInput8Invert"}});
    // The group box and the count field inside it must show the same tip, so the text is kept
    // once.
    const char* tip = "Acquire a limited number of samples that are contiguous in time.";
    // With keyboardTracking off, the count field reports a typed value when the entry is finished
    // and not after each digit. Typing 500 then does not announce 5 and 50 on the way.
    ExpectProperties(f.page, {
        {"line", "frameShape", int(QFrame::HLine)}, {"line", "frameShadow", int(QFrame::Sunken)},
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "minimumSize", QSize(90, 0)},
        {"BufferSetupBox", "checkable", true}, {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
        {"BufferSetupBox", "toolTip", tip}, {"BufferSizeEdit", "toolTip", tip},
        {"BufferSizeEdit", "minimumSize", QSize(90, 29)}, {"BufferSizeEdit", "keyboardTracking", false},
        {"BufferSizeEdit", "inputField", true}, {"groupBox_2", "checkable", false},
        {"label_4", "alignment", Right}, {"label_11", "alignment", Right},
    });
    // The same columns as for the temperature. The count field is an integer spin box without
    // decimals, which the -1 stands for, and it starts at 2000.
    ExpectRanges(f.page, {
        {"InRangeLabel", -99.99, 99.99, 0.001, 0, 2, " V", ""},
        {"OutRangeLabel", -99.99, 99.99, 0.001, 0, 2, " V", ""},
        {"BufferSizeEdit", 1, 65535, 1, 2000, -1, "", ""},
    });
    ExpectReadings(f.page, {"InRangeLabel", "OutRangeLabel"});
    ExpectSpinBoxesRightAligned(f.page);
    std::vector<const char*> order{"InRangeLabel", "OutRangeLabel", "AveragingCombo", "BufferSetupBox",
                                   "BufferSizeEdit"};
    // The eight polarity boxes follow the buffer count in input order, so Tab runs from input 1 to
    // input 8 at the end of the form.
    order.insert(order.end(), boxes.begin(), boxes.end());
    ExpectTabOrder(f.page, order);
    // Each row gives the value set, the value kept and the text shown. Values outside the range
    // are pulled to its nearest end: 0 and -1 become 1, and 120 becomes 99.99. The texts expect a
    // decimal point, so they depend on the locale.
    ExpectEntries(f.page, {{"BufferSizeEdit", 0, 1, "1"}, {"BufferSizeEdit", -1, 1, "1"},
                           {"InRangeLabel", 10.0, 10.0, "10.00 V"}, {"OutRangeLabel", 120, 99.99, "99.99 V"}});
}

TEST_F(V43Forms, CalibrationFormHasTwoUnnamedTables)
{
    CalibrationForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V43CalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Calibration");
    EXPECT_EQ(f.page.size(), QSize(250, 473));
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {{"QTableView", {"CalibrationViewOutput", "CalibrationViewInput"}}});
    ExpectCaptions(f.page, {{"label_5", "Output:"}, {"label", "Input:"}});
    // Both tables must be set up alike, so one list of settings serves the two.
    for (const char* view : {"CalibrationViewOutput", "CalibrationViewInput"})
        ExpectProperties(f.page, {
            {view, "minimumSize", QSize(0, 70)}, {view, "horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)},
            {view, "showGrid", false}, {view, "cornerButtonEnabled", false},
        });
    // Captions above, tables below them, in the order the page fills them.
    auto* column = f.page.layout();
    // The loop below goes through this pointer, so a form without a layout has to end the test
    // here.
    ASSERT_NE(column, nullptr);
    const std::vector<const char*> order{"label_5", "CalibrationViewOutput", "label", "CalibrationViewInput"};
    // The position in the list is the position in the layout, so a swapped caption or table fails
    // under the name expected there.
    for (int i = 0; i < int(order.size()); ++i)
        EXPECT_EQ(column->itemAt(i)->widget(), f.find(order[i])) << order[i];
    // The fifth item must be a spacer, which takes up spare height below the input table. For a
    // widget in that place spacerItem() returns null.
    EXPECT_NE(column->itemAt(4)->spacerItem(), nullptr);
}

TEST_F(V43Forms, FormsKeepAGivenObjectNameAndTranslateInTheirOwnContext)
{
    // A form sets its default object name just when the page has none yet, so a page named
    // beforehand for its board keeps that name.
    ExpectKeepsAGivenObjectName<Ui_V43DataPage>("DataPageOfBoard2");
    ExpectKeepsAGivenObjectName<Ui_V43SetupPage>("SetupPageOfBoard2");
    ExpectKeepsAGivenObjectName<Ui_V43CalibrationPage>("CalibrationPageOfBoard2");
    // Qt looks a translation up by context and source text, and the context here is the form's own
    // name. Texts translated under another context would stay untranslated.
    ExpectRetranslatedInOwnContext<Ui_V43DataPage>("V43DataPage", {{"label_12", "Digital"}, {"label_11", "8"}});
    ExpectRetranslatedInOwnContext<Ui_V43SetupPage>("V43SetupPage",
                                                    {{"label_13", "Digital In"}, {"groupBox_2", "Digital Input Polarity"}});
    ExpectRetranslatedInOwnContext<Ui_V43CalibrationPage>("V43CalibrationPage", {{"label_5", "Output:"}});
}

TEST_F(V43Forms, Screenshots)
{
    DataForm data;
    // The bare forms have no rows, so headings and eight rows are put in before the picture is
    // taken.
    Dress(data.page, {{"dataTreeView", {"Input", "Value"}, 8}, {"outputView", {"DAC (V)"}, 8}});
    // One LED is lit in each block, so the picture shows both states on both sides.
    data.find<QwwLed>("DigitalIn3")->setChecked(true);
    data.find<QwwLed>("DigitalIn7")->setChecked(true);
    ShootForm(data.page, "v43", "V43DataPage");
    SetupForm setup;
    // The same period text the page shows when it first comes up over the simulator.
    Dress(setup.page, {{"AveragingCombo", {"1.000e-03"}}});
    ShootForm(setup.page, "v43", "V43SetupPage");
    CalibrationForm calibration;
    Dress(calibration.page, {{"CalibrationViewOutput", {"Gain", "Offset"}, 8}, {"CalibrationViewInput", {"Gain", "Offset"}, 8}});
    ShootForm(calibration.page, "v43", "V43CalibrationPage");
}
