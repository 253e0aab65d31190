// The V17 page's forms as the page takes them: every widget the page
// addresses by name with its settings, what the forms show before the page
// touches them, the output table's own click-to-edit connection, and what
// the style sheets do to readings and editors.
#include "pages/BoardFormTestSupport.h"

#include "ui_V17CalibrationPage.h"
#include "ui_V17DataPage.h"
#include "ui_V17SetupPage.h"

#include <QLineEdit>
#include <QTest>

using namespace BoardForms;

namespace {

using DataForm = Built<Ui_V17DataPage>;
using SetupForm = Built<Ui_V17SetupPage>;
using CalibrationForm = Built<Ui_V17CalibrationPage>;

// Compared with the color property of the six lamps, the two beside the output table and the four
// for the digital inputs.
const QColor Green(0, 255, 0);
// In Qt AlignTrailing is the same bit as AlignRight, so this comes to 0x02 | 0x80 = 0x82. The
// form's property has to match as a whole number, so a label that lost its vertical centring would
// fail too.
const int Right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
const int Centre = Qt::AlignCenter;

// The tests below compare texts such as "2.50 V/s", which hold only under a locale that prints a
// point as the decimal separator and no group separators.
struct V17Forms : CLocale
{
};

} // namespace

TEST_F(V17Forms, DataFormHasEveryWidgetWithItsSettings)
{
    // Each test builds its own form and no V17Manager, so what is read here is what the form
    // itself sets up, before a page fills lists or shows records.
    DataForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V17DataPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Data");
    EXPECT_EQ(f.page.size(), QSize(234, 422));
    ExpectKinds(f.page, {
        {"QTreeView", {"dataTreeView", "outputView"}},
        {"QLabel", {"label_2", "label", "label_7", "label_8", "label_3", "label_4", "label_5", "label_6", "label_9"}},
        {"QwwLed", {"DACSetALED", "DACSetBLED", "DigitalIn1", "DigitalIn2", "DigitalIn3", "DigitalIn4"}},
        {"QFrame", {"DigitalsBox"}},
        {"QCheckBox", {"DigitalOut1", "DigitalOut2", "DigitalOut3", "DigitalOut4"}},
        {"QDoubleSpinBox", {"Temperature"}},
    });
    // The four DigitalOut boxes have empty captions; the digits 1 to 4 stand in label_3 to label_6
    // instead. A caption given to a box would show its number twice.
    ExpectCaptions(f.page, {{"label_2", "/"}, {"label", "Digital"}, {"label_7", "Out"}, {"label_8", "In"},
                            {"label_3", "1"}, {"label_4", "2"}, {"label_5", "3"}, {"label_6", "4"},
                            {"DigitalOut1", ""}, {"DigitalOut2", ""}, {"DigitalOut3", ""}, {"DigitalOut4", ""},
                            {"label_9", "Temperature:"}});
    // Enum values are given as int, here and in the casts below, so that they can share one table
    // with the sizes, bools and texts.
    const int off = Qt::ScrollBarAlwaysOff;
    // Equal minimum and maximum sizes pin the views at 148x68 and 80x68, whatever the layout
    // offers. 16777215 is Qt's largest widget dimension, so label_2 is capped at 18 in height and
    // left free in width. The two views differ in selection and row colours, which is why those
    // rows are not in the shared loop below.
    ExpectProperties(f.page, {
        {"dataTreeView", "minimumSize", QSize(148, 68)}, {"dataTreeView", "maximumSize", QSize(148, 68)},
        {"dataTreeView", "selectionMode", int(QAbstractItemView::SingleSelection)},
        {"dataTreeView", "selectionBehavior", int(QAbstractItemView::SelectItems)},
        {"dataTreeView", "alternatingRowColors", false},
        {"outputView", "minimumSize", QSize(80, 68)}, {"outputView", "maximumSize", QSize(80, 68)},
        {"outputView", "alternatingRowColors", true},
        {"outputView", "selectionMode", int(QAbstractItemView::NoSelection)},
        {"outputView", "expandsOnDoubleClick", false},
        {"label_2", "toolTip", "DAC ramp complete."}, {"label_2", "maximumSize", QSize(16777215, 18)},
        {"label_2", "alignment", Centre}, {"label_7", "alignment", Centre}, {"label_8", "alignment", Centre},
        {"label_3", "alignment", Right}, {"label_6", "alignment", Right},
        {"DigitalsBox", "frameShape", int(QFrame::NoFrame)},
        {"Temperature", "minimumSize", QSize(100, 24)},
        {"Temperature", "styleSheet", "font-size: 8pt;\nmin-height: 18px;"},
    });
    // Settings that both views must have alike. With both scroll bars off and the size pinned,
    // rows beyond the visible height could not be reached by a scroll bar, so a change to the row
    // count or font has to be checked against the 68 pixel height.
    for (const char* view : {"dataTreeView", "outputView"})
        ExpectProperties(f.page, {
            {view, "frameShape", int(QFrame::NoFrame)}, {view, "verticalScrollBarPolicy", off},
            {view, "horizontalScrollBarPolicy", off}, {view, "autoScroll", false},
            {view, "showDropIndicator", false}, {view, "rootIsDecorated", false},
            {view, "uniformRowHeights", true}, {view, "itemsExpandable", false},
            {view, "sizePolicy", QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)},
        });
    // The two output lamps are narrow bars beside the output table.
    for (const char* lamp : {"DACSetALED", "DACSetBLED"})
        ExpectProperties(f.page, {
            {lamp, "minimumSize", QSize(6, 22)}, {lamp, "maximumSize", QSize(6, 16777215)}, {lamp, "shape", 1},
            {lamp, "color", Green}, {lamp, "checked", false},
            {lamp, "sizePolicy", QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum)},
        });
    // Unlike the narrow output lamps, the input lamps are fixed squares: minimum and maximum are
    // both 16x16.
    ExpectAll(f.page, "color", Green, {"DigitalIn1", "DigitalIn2", "DigitalIn3", "DigitalIn4"});
    ExpectAll(f.page, "minimumSize", QSize(16, 16), {"DigitalIn1", "DigitalIn2", "DigitalIn3", "DigitalIn4"});
    ExpectAll(f.page, "maximumSize", QSize(16, 16), {"DigitalIn1", "DigitalIn2", "DigitalIn3", "DigitalIn4"});
    ExpectRanges(f.page, {{"Temperature", -30, 200, 0.1, 0, 1, " \u2103", ""}});
    ExpectReadings(f.page, {"Temperature"});
    ExpectSpinBoxesRightAligned(f.page);
}

TEST_F(V17Forms, OneClickOpensAnOutputEditorInTheLargeFontAndReadingsAreGreenOnBlack)
{
    DataForm f;
    // No page object exists in this test, so the editor has to open through the form's own
    // connection and not through code in V17Manager.
    ExpectOneClickOpensAnOutputEditor(f.page, {QStringLiteral("1.25"), QStringLiteral("-2.5")}, 1);
    ExpectGreenOnBlackWhileEnabled(f.page, {"Temperature"});
}

TEST_F(V17Forms, SetupFormHasEveryWidgetWithItsSettings)
{
    SetupForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V17SetupPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Setup");
    EXPECT_EQ(f.page.size(), QSize(250, 453));
    // The page itself carries no style sheet, so whatever look its controls have comes from
    // elsewhere. The data form differs here: its Temperature box has a sheet of its own.
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {
        {"QGroupBox", {"groupBox", "groupBox_3", "BufferSetupBox", "groupBox_2"}},
        {"QWidget", {"AveragingBox"}},
        {"QComboBox", {"InRange1Combo", "InRange2Combo", "AveragingCombo"}},
        {"QDoubleSpinBox", {"OutRate1Edit", "OutRate2Edit"}},
        {"QSpinBox", {"BufferSizeEdit"}},
        {"QCheckBox", {"DigInput1Invert", "DigInput2Invert", "DigInput3Invert", "DigInput4Invert"}},
    });
    ExpectCaptions(f.page, {
        {"groupBox", "Analog Input Range"}, {"label_2", "1:"}, {"label_3", "2:"},
        {"groupBox_3", "Analog Output Ramp Rates"}, {"label_8", "1:"}, {"label_9", "2:"},
        {"label", "Averaging Period:"}, {"label_12", "s"}, {"BufferSetupBox", "Buffer Contiguous Data"},
        {"BufferSizeLabel", "Buffer Size:"}, {"groupBox_2", "Digital Input Polarity"}, {"label_4", "1:"},
        {"label_5", "2:"}, {"label_6", "3:"}, {"label_7", "4:"}, {"DigInput1Invert", "Invert TTL"},
        {"DigInput2Invert", "Invert TTL"}, {"DigInput3Invert", "Invert TTL"}, {"DigInput4Invert", "Invert TTL"},
    });
    // A label's buddy is the widget that takes the focus for it. Several captions are a bare "1:"
    // or "2:", so these pairs also pin which control each one stands for: label_2 a range, label_8
    // a ramp rate, label_4 an input polarity.
    ExpectBuddies(f.page, {{"label_2", "InRange1Combo"}, {"label_3", "InRange2Combo"}, {"label_8", "OutRate1Edit"},
                           {"label_9", "OutRate2Edit"}, {"label", "AveragingCombo"},
                           {"BufferSizeLabel", "BufferSizeEdit"}, {"label_4", "DigInput1Invert"},
                           {"label_5", "DigInput2Invert"}, {"label_6", "DigInput3Invert"},
                           {"label_7", "DigInput4Invert"}});
    // The group box and the size editor inside the buffering controls must show the same words, so
    // both rows take the text from here.
    const char* tip = "Acquire a limited number of samples that are contiguous in time.";
    // The combos start with count 0 because their entries come from the board's records later.
    // With keyboardTracking off, a spin box reports a value when the entry is finished and not at
    // each key, so typing 2000 does not also report 2, 20 and 200 on the way.
    ExpectProperties(f.page, {
        {"InRange1Combo", "count", 0}, {"InRange2Combo", "count", 0},
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "minimumSize", QSize(90, 0)},
        {"AveragingCombo", "count", 0},
        {"OutRate1Edit", "keyboardTracking", false}, {"OutRate2Edit", "keyboardTracking", false},
        {"BufferSetupBox", "checkable", true}, {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
        {"BufferSetupBox", "toolTip", tip}, {"BufferSizeEdit", "toolTip", tip},
        {"BufferSizeEdit", "minimumSize", QSize(90, 29)}, {"BufferSizeEdit", "keyboardTracking", false},
        {"BufferSizeEdit", "inputField", true},
    });
    // A row reads minimum, maximum, step, starting value, decimals, suffix and the text shown at
    // the minimum. BufferSizeEdit is an integer box without decimals, hence its -1.
    ExpectRanges(f.page, {
        {"OutRate1Edit", 0, 1000000, 1, 0, 2, " V/s", "No Ramp"},
        {"OutRate2Edit", 0, 1000000, 1, 0, 2, " V/s", "No Ramp"},
        {"BufferSizeEdit", 1, 65535, 1, 2000, -1, "", ""},
    });
    ExpectSpinBoxesRightAligned(f.page);
    // The order runs through the groups from ranges to polarities, and the checkable
    // BufferSetupBox is a stop of its own before the size editor it governs.
    ExpectTabOrder(f.page, {"InRange1Combo", "InRange2Combo", "OutRate1Edit", "OutRate2Edit", "AveragingCombo",
                            "BufferSetupBox", "BufferSizeEdit", "DigInput1Invert", "DigInput2Invert",
                            "DigInput3Invert", "DigInput4Invert"});
}

TEST_F(V17Forms, SetupFormStartsBufferedWithNoRampsAndNeverShowsBufferingOffAsASize)
{
    SetupForm f;
    // Checked is only the form's starting state. The page replaces it once an output record
    // arrives, so a page that has run a refresh may show the box unticked.
    EXPECT_TRUE(f.find<QGroupBox>("BufferSetupBox")->isChecked());
    // A row reads the value set, the value kept and the text shown. Values outside the range are
    // clamped: 1000001 becomes 1000000 and -1 becomes 0. At the minimum a spin box shows its
    // special text in place of number and suffix, so 0 reads "No Ramp" and not "0.00 V/s".
    ExpectEntries(f.page, {
        {"OutRate1Edit", 0, 0, "No Ramp"},
        {"OutRate1Edit", 2.5, 2.5, "2.50 V/s"},
        {"OutRate2Edit", 1000001, 1000000, "1000000.00 V/s"},
        {"OutRate2Edit", -1, 0, "No Ramp"},
        // The page shows buffering off by unticking the box, never as 0 or -1.
        {"BufferSizeEdit", 0, 1, "1"},
        {"BufferSizeEdit", -1, 1, "1"},
        {"BufferSizeEdit", 65536, 65535, "65535"},
        {"BufferSizeEdit", 2000, 2000, "2000"},
    });
}

TEST_F(V17Forms, CalibrationFormNamesEachTableInItsCorner)
{
    CalibrationForm f;
    EXPECT_EQ(Str(f.page.objectName()), "V17CalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Calibration");
    EXPECT_EQ(f.page.size(), QSize(250, 466));
    // One list serves both the kind check and the property loop below, so a table added here is
    // held to the same size and policy as the others.
    const std::vector<const char*> views{"CalibrationViewOutput", "CalibrationView1", "CalibrationView2",
                                         "CalibrationView3", "CalibrationView4"};
    // The class name is given with its namespace because that is how Qt's meta-object reports a
    // class declared in one.
    ExpectKinds(f.page, {{"PlotKit::VRXTableView", views}, {"QPushButton", {"ClearCalibrationButton"}}});
    ExpectProperties(f.page, {
        {"CalibrationViewOutput", "cornerButtonText", "Output"}, {"CalibrationView1", "cornerButtonText", "In Range 1"},
        {"CalibrationView2", "cornerButtonText", "In Range 2"}, {"CalibrationView3", "cornerButtonText", "In Range 3"},
        {"CalibrationView4", "cornerButtonText", "In Range 4"},
    });
    for (const char* view : views)
        ExpectProperties(f.page, {
            {view, "sizePolicy", QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)},
            {view, "maximumSize", QSize(250, 70)},
            {view, "horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}, {view, "showGrid", false},
        });
    ExpectCaptions(f.page, {{"ClearCalibrationButton", "Clear All Calibrations"}});
    ExpectThemeIcons(f.page, {{"ClearCalibrationButton", "run-build-clean"}});
    // The spacer under the button takes the room the tables leave.
    auto* column = qobject_cast<QVBoxLayout*>(f.page.layout());
    // ASSERT and not EXPECT, because the layout is dereferenced on the next lines.
    ASSERT_NE(column, nullptr);
    // Five tables, the button and the spacer make 7 items, so the spacer has index 6. The count
    // has to hold before itemAt(6) is used, since itemAt gives null for an index that does not
    // exist.
    ASSERT_EQ(column->count(), 7);
    EXPECT_NE(column->itemAt(6)->spacerItem(), nullptr);
    EXPECT_EQ(column->stretch(6), 1);

    // The corner buttons draw the table names bold and underlined; the
    // editors of the tables keep the large font.
    QStandardItemModel model(2, 2);
    auto* table = f.find<QTableView>("CalibrationView1");
    // The form has no model of its own in its tables, and an editor needs a valid index. The cells
    // of a plain QStandardItemModel are editable even when empty. The model is declared after the
    // form and so goes first; a Qt item view lets go of a model that is destroyed.
    table->setModel(&model);
    f.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    table->edit(model.index(0, 0));
    // Item views create their editors as children of the viewport, so the search starts there and
    // not at the table.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The style sheet's font reaches a widget when it is polished. Without this call the font read
    // next could still be the default one.
    editor->ensurePolished();
    EXPECT_EQ(editor->font().pointSize(), 13);
    // The search is limited to direct children, where QTableView keeps its corner button, so
    // buttons nested deeper cannot be picked up by mistake.
    auto* corner = table->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    corner->ensurePolished();
    EXPECT_TRUE(corner->font().bold());
    EXPECT_TRUE(corner->font().underline());
}

TEST_F(V17Forms, FormsKeepAGivenObjectNameAndTranslateInTheirOwnContext)
{
    // A name set before the form is built must survive, so that pages of several boards can be
    // told apart. The form's own name, checked in the tests above, applies where none was given.
    ExpectKeepsAGivenObjectName<Ui_V17DataPage>("DataPageOfBoard3");
    ExpectKeepsAGivenObjectName<Ui_V17SetupPage>("SetupPageOfBoard3");
    ExpectKeepsAGivenObjectName<Ui_V17CalibrationPage>("CalibrationPageOfBoard3");
    // The translation context must stay the form's class name whatever the object is called;
    // translations filed under that context would otherwise no longer be found.
    ExpectRetranslatedInOwnContext<Ui_V17DataPage>("V17DataPage", {{"label", "Digital"}, {"label_9", "Temperature:"}});
    ExpectRetranslatedInOwnContext<Ui_V17SetupPage>(
        "V17SetupPage", {{"BufferSetupBox", "Buffer Contiguous Data"}, {"DigInput4Invert", "Invert TTL"}});
    ExpectRetranslatedInOwnContext<Ui_V17CalibrationPage>(
        "V17CalibrationPage", {{"ClearCalibrationButton", "Clear All Calibrations"}});
}

TEST_F(V17Forms, Screenshots)
{
    DataForm data;
    // A bare form has empty views and lists, so the pictures need sample headers, rows and
    // entries. Nothing here comes from a board.
    Dress(data.page, {{"dataTreeView", {"Input", "Value"}, 2}, {"outputView", {"DAC (V)"}, 2}});
    data.find<QwwLed>("DACSetALED")->setChecked(true);
    data.find<QwwLed>("DigitalIn2")->setChecked(true);
    ShootForm(data.page, "v17", "V17DataPage");
    SetupForm setup;
    // The sample entries have the same notation as the page's own texts: ranges as "-10V/+10V" and
    // the period as "1.000e-03".
    Dress(setup.page, {{"InRange1Combo", {"-10V/+10V", "0V/+10V"}}, {"InRange2Combo", {"-10V/+10V", "0V/+10V"}},
                       {"AveragingCombo", {"1.000e-03"}}});
    ShootForm(setup.page, "v17", "V17SetupPage");
    CalibrationForm calibration;
    Dress(calibration.page, {{"CalibrationViewOutput", {"Gain", "Offset"}, 2}, {"CalibrationView1", {"Gain", "Offset"}, 2},
                             {"CalibrationView2", {"Gain", "Offset"}, 2}, {"CalibrationView3", {"Gain", "Offset"}, 2},
                             {"CalibrationView4", {"Gain", "Offset"}, 2}});
    ShootForm(calibration.page, "v17", "V17CalibrationPage");
}
