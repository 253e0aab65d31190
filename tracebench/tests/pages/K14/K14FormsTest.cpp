// The K14 page's forms as the page takes them: every widget the page
// addresses by name with its settings, what the forms show before the page
// writes anything, the jumper labels, the host trim and charge fields that
// keep an electrometer's values unrounded, and the looks the style sheets
// give readings and the high-voltage button.
#include "pages/BoardFormTestSupport.h"

#include "ui_K14CalibrationPage.h"
#include "ui_K14DataPage.h"
#include "ui_K14SetupPage.h"

#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace BoardForms;

namespace {

using DataForm = Built<Ui_K14DataPage>;
using SetupForm = Built<Ui_K14SetupPage>;
using CalibrationForm = Built<Ui_K14CalibrationPage>;

// The lit colour expected of the lamps on the setup and calibration forms. The lamps' color
// property is compared with it whether they start checked or not, so a dark lamp must carry the
// same green.
const QColor Green(0, 255, 0);
// An int, because the alignment property is compared as a number in the tables. Qt gives
// AlignTrailing the same bit as AlignRight, so the value is 0x02 | 0x80, which is 130.
const int Right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
// The sheet shared by the data and setup forms, compared as one whole string. A changed tab, blank
// line or rule order in either form therefore fails the test. The first rule picks widgets by
// their readOnly property and only while enabled, which is why readbacks get the display look and
// editable fields do not.
const char* const PageSheet = "*[readOnly=\"true\"]:enabled {\n\tcolor: rgb(0, 255, 0);\n\tbackground-color: rgb(0, 0, 0);\n}\n\n"
                              "QSpinBox, QDoubleSpinBox {\n\tfont: 10pt \"Arial\";\n\ttext-align:right;\n}\n\n"
                              "QComboBox, QSpinBox, QDoubleSpinBox {\n\tmin-height: 23px;\n}";
// One tip shared by five setup widgets: the buffer size readback, the two stop lamps and their
// labels. The two spaces after the first sentence are part of the expected text.
const char* const TipB = "Enable buffering of time-contiguous data using the checkbox below.  Data acquisition will "
                         "stop when the buffer is full.";
// Shared by the buffer group box and the size field inside it, so hovering either gives the same
// help.
const char* const BufferTip = "Acquire a limited number of samples that are contiguous in time.";

// The expected texts below, such as "0.000002 A" and "1.500e-09 A", are written with a decimal
// point and no digit grouping. They hold only under a locale that formats numbers that way, so
// every test of this file runs through this fixture.
struct K14Forms : CLocale
{
};

} // namespace

TEST_F(K14Forms, DataFormHasEveryWidgetAndStartsAtZero)
{
    // A fresh form without the page class behind it, so all values read here are the ones the form
    // itself sets.
    DataForm f;
    EXPECT_EQ(Str(f.page.objectName()), "K14DataPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Data");
    EXPECT_EQ(f.page.size(), QSize(250, 292));
    EXPECT_EQ(Str(f.page.styleSheet()), PageSheet);
    ExpectKinds(f.page, {{"QComboBox", {"UnitsComboBox"}}, {"QTreeView", {"dataTreeView"}},
                         {"QDoubleSpinBox", {"RangeReadback"}}, {"QSpinBox", {"HVReadback"}},
                         {"QLabel", {"label", "RangeLabel", "label_2"}}});
    ExpectCaptions(f.page, {{"label", "Units:"}, {"RangeLabel", "Range:"}, {"label_2", "High Voltage:"}});
    // UnitsComboBox must be empty, since items in the form would mix with the ones added at run
    // time. 16777215 is Qt's largest widget size, so the tree's width is free while its height is
    // held to 50. Enums are cast to int to be compared as property values.
    ExpectProperties(f.page, {
        {"UnitsComboBox", "count", 0},
        {"dataTreeView", "maximumSize", QSize(16777215, 50)},
        {"dataTreeView", "selectionBehavior", int(QAbstractItemView::SelectItems)},
        {"dataTreeView", "rootIsDecorated", false}, {"dataTreeView", "uniformRowHeights", true},
        {"dataTreeView", "itemsExpandable", false},
        {"RangeReadback", "minimumSize", QSize(120, 29)},
        {"HVReadback", "focusPolicy", int(Qt::NoFocus)},
    });
    auto* tree = f.find<QTreeView>("dataTreeView");
    // The column header is hidden, yet its settings are still part of the form. highlightSections
    // belongs to the header view and not to the tree, so it is read through header() instead of
    // the property table.
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_TRUE(tree->header()->highlightSections());
    // Columns are name, minimum, maximum, step, start value, decimals, suffix and the text shown
    // at the minimum. The -1 stands where no decimals are given, as for the integer HVReadback.
    ExpectRanges(f.page, {{"RangeReadback", 0, 1e9, 1, 0, 6, " A", ""}, {"HVReadback", -10000, 10000, 1, 0, -1, " V", ""}});
    ExpectReadings(f.page, {"RangeReadback", "HVReadback"});
    ExpectSpinBoxesRightAligned(f.page);
    // Columns are name, value set, value kept and text shown. With six decimals, 2e-9 rounds to 0
    // and is lost, while 2e-6 is the second smallest amount the field can hold. A value past the
    // range is clamped, so -12000 becomes -10000.
    ExpectEntries(f.page, {{"RangeReadback", 0, 0, "0.000000 A"}, {"HVReadback", 0, 0, "0 V"},
                           {"RangeReadback", 2e-9, 0, "0.000000 A"}, {"RangeReadback", 2e-6, 2e-6, "0.000002 A"},
                           {"HVReadback", -12000, -10000, "-10000 V"}});
    ExpectGreenOnBlackWhileEnabled(f.page, {"RangeReadback", "HVReadback"});
}

TEST_F(K14Forms, SetupFormHasEveryWidgetWithItsTextsAndSettings)
{
    SetupForm f;
    EXPECT_EQ(Str(f.page.objectName()), "K14SetupPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Setup");
    EXPECT_EQ(f.page.size(), QSize(247, 452));
    EXPECT_EQ(Str(f.page.styleSheet()), PageSheet);
    ExpectTabs(f.page, "tabWidget", {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    // The class names tell promoted widgets from plain ones: HostTrimEdit and MonitorChargeEdit
    // must be QScienceSpinBox, or small currents and charges would be rounded away.
    // StartSourceGroup is a QObject without a place in any layout, so nothing on screen would show
    // that it is gone.
    ExpectKinds(f.page, {
        {"QGroupBox", {"DataRateBox", "ActuatorBox", "HVBox", "TriggeringBox", "BufferSetupBox", "groupBox"}},
        {"QComboBox", {"RangeCombo", "AveragingCombo", "AcquisitionModeCombo", "BNCStartGateCombo", "BNCStopGateCombo"}},
        {"QSpinBox", {"SampleRateEdit", "HVEdit", "HVReadback", "HVHighLimitEdit", "BufferSizeReadback", "BufferSizeEdit"}},
        {"PlotKit::QScienceSpinBox", {"HostTrimEdit", "MonitorChargeEdit"}},
        {"QCheckBox", {"CombineCBox", "ActuatorCBox"}},
        {"QwwLed", {"ActuatorALED", "ActuatorBLED", "StopOnBufferSizeLED", "StopOnBNCLED"}},
        {"QToolButton", {"HVEnableButton"}},
        {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio"}},
        {"QButtonGroup", {"StartSourceGroup"}},
        {"QFrame", {"line_4"}},
    });
    // Many labels have generated names, so this table is what ties label_7 to "Limit:" or label_11
    // to "Max:". Renumbering labels in the form shows up here first. HVMaxLabel starts at "0 V" as
    // a placeholder for a value written later.
    ExpectCaptions(f.page, {
        {"DataRateBox", "Data Rate and Range"}, {"label_14", "Range:"}, {"label_27", "Averaging Period:"},
        {"label_28", "s"}, {"label_15", "Sample Rate:"}, {"CombineCBox", "Combine Channels"},
        {"label", "Host Trim:"}, {"label_2", "Monitor Charge:"},
        {"ActuatorBox", "Actuator"}, {"ActuatorCBox", "On"}, {"label_31", "In"}, {"label_32", "Out"},
        {"HVBox", "High Voltage"}, {"HVEnableButton", "HV:"}, {"label_7", "Limit:"}, {"label_11", "Max:"},
        {"HVMaxLabel", "0 V"},
        {"TriggeringBox", "Triggering"}, {"label_16", "Mode:"}, {"StartTriggerSourceLabel", "Start On:"},
        {"StartOnInitRadio", "Initiate"}, {"StartOnBNCRadio", "BNC"}, {"StopTriggerSourceLabel", "Stop On:"},
        {"label_12", "Buffer Size:"}, {"label_13", "BNC:"},
        {"BufferSetupBox", "Buffer Contiguous Data"}, {"BufferSizeLabel", "Buffer Size:"},
        {"groupBox", "Jumper"},
    });
    // A buddy link leaves no mark on screen, so a screenshot would not show a lost or crossed one.
    // The pairs are named label first, field second.
    ExpectBuddies(f.page, {{"label_27", "AveragingCombo"}, {"label", "HostTrimEdit"}, {"label_2", "MonitorChargeEdit"},
                           {"label_7", "HVHighLimitEdit"}, {"label_16", "AcquisitionModeCombo"},
                           {"label_13", "BNCStopGateCombo"}, {"BufferSizeLabel", "BufferSizeEdit"}});
    // The start state has to agree with itself: start on initiate is checked, the buffer box is
    // checked, the buffer size lamp is lit, the BNC lamp is dark and both gate combos are
    // disabled. keyboardTracking is off on the edit fields so that typing 1500 reports one value
    // when the edit is finished, and not 1, 15 and 150 on the way, which matters most for a high
    // voltage.
    ExpectProperties(f.page, {
        {"DataRateBox", "alignment", int(Qt::AlignCenter)}, {"DataRateBox", "styleSheet", "::title\n{\nfont-weight: bold;\n}"},
        // The page sheet's minimum height rules the combo boxes' height.
        {"RangeCombo", "minimumWidth", 120}, {"RangeCombo", "count", 0},
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "minimumWidth", 120},
        {"label_27", "wordWrap", true},
        {"SampleRateEdit", "minimumSize", QSize(120, 29)}, {"SampleRateEdit", "focusPolicy", int(Qt::NoFocus)},
        {"SampleRateEdit", "readbackField", true}, {"CombineCBox", "checked", false},
        {"HVEnableButton", "checkable", true}, {"HVEnableButton", "toolTip", "Enable high voltage output (external bias)."},
        {"HVEnableButton", "styleSheet",
         "QToolButton\n{\n\ttext-align:right;\n}\nQToolButton:checked\n{\n\tbackground-color:yellow;\n"
         "\tborder: 1px solid rgb(120, 120, 120);\n\tborder-radius: 2px;\n}"},
        {"HVEnableButton", "sizePolicy", QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred)},
        {"HVEdit", "toolTip", "Set high voltage output (external bias)."}, {"HVEdit", "keyboardTracking", false},
        {"HVHighLimitEdit", "keyboardTracking", false}, {"HVReadback", "minimumSize", QSize(80, 29)},
        {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
        {"label_16", "alignment", Right}, {"label_16", "margin", 2},
        {"AcquisitionModeCombo", "toolTip", "Select preset trigger mode."},
        {"AcquisitionModeCombo", "minimumWidth", 120},
        {"StartTriggerSourceLabel", "toolTip", "On a start condition, the acquisition will begin."},
        {"StartTriggerSourceLabel", "wordWrap", true}, {"StartTriggerSourceLabel", "alignment", Right},
        {"StopTriggerSourceLabel", "toolTip",
         "On a stop condition, the acquisition will stop until manually re-initiated."},
        {"StopTriggerSourceLabel", "wordWrap", true},
        {"StartOnInitRadio", "checked", true}, {"StartOnBNCRadio", "checked", false},
        {"BNCStartGateCombo", "enabled", false}, {"BNCStopGateCombo", "enabled", false},
        {"line_4", "frameShape", int(QFrame::HLine)}, {"line_4", "frameShadow", int(QFrame::Sunken)},
        {"StopOnBufferSizeLED", "checked", true}, {"StopOnBNCLED", "checked", false},
        {"ActuatorALED", "checked", false}, {"ActuatorBLED", "checked", false},
        {"BufferSizeReadback", "toolTip", TipB}, {"label_12", "toolTip", TipB}, {"StopOnBufferSizeLED", "toolTip", TipB},
        {"StopOnBNCLED", "toolTip", TipB}, {"label_13", "toolTip", TipB},
        {"BufferSetupBox", "checkable", true}, {"BufferSetupBox", "checked", true},
        {"BufferSetupBox", "alignment", int(Qt::AlignCenter)}, {"BufferSetupBox", "toolTip", BufferTip},
        {"BufferSizeEdit", "toolTip", BufferTip}, {"BufferSizeEdit", "minimumSize", QSize(90, 29)},
        {"BufferSizeEdit", "keyboardTracking", false}, {"BufferSizeEdit", "inputField", true},
    });
    EXPECT_TRUE(f.find("DataRateBox")->font().bold());
    EXPECT_TRUE(f.find("label_16")->font().bold());
    // The lamps share colour and size but not their checked state, which is why that state stands
    // in the table above and not in this loop.
    for (const char* lamp : {"ActuatorALED", "ActuatorBLED", "StopOnBufferSizeLED", "StopOnBNCLED"})
        ExpectProperties(f.page, {{lamp, "color", Green}, {lamp, "maximumSize", QSize(16, 16)}});
    // The two radios must share the group, since the group is what makes checking one uncheck the
    // other.
    ExpectGroup(f.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    // The check box spans the label column, so its text is never cut where
    // the labels take the room.
    auto* rates = qobject_cast<QFormLayout*>(f.find("DataRateBox")->layout());
    // A box with another kind of layout gives null here, and the test has to stop before the
    // pointer is used.
    ASSERT_NE(rates, nullptr);
    // Both start values differ from the expected ones. If the check box is not in this layout, the
    // row stays or becomes -1 and the checks below fail instead of passing by chance.
    int combineRow = -1;
    QFormLayout::ItemRole combineRole = QFormLayout::LabelRole;
    rates->getWidgetPosition(f.find("CombineCBox"), &combineRow, &combineRole);
    // Rows count from zero, so this is the fourth row.
    EXPECT_EQ(combineRow, 3);
    EXPECT_EQ(combineRole, QFormLayout::SpanningRole);
    // BufferSizeReadback starts its range at 0 because a spin box shows its special text at the
    // minimum, and 0 is the value that reads "Unlimited". BufferSizeEdit starts at 1, so that
    // value cannot be entered there. The two science fields give -1 for decimals; their digits are
    // checked in a test of their own.
    ExpectRanges(f.page, {
        {"SampleRateEdit", 0, 1000000, 1, 1000000, -1, " Hz", ""},
        {"HostTrimEdit", -99.99, 99.99, 0.001, 0, -1, " A", ""},
        {"MonitorChargeEdit", 0, 99.99, 1e-6, 0, -1, " C", ""},
        {"HVEdit", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVReadback", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVHighLimitEdit", -5000, 5000, 1, 0, -1, " V", ""},
        {"BufferSizeReadback", 0, 65535, 1, 2000, -1, "", "Unlimited"},
        {"BufferSizeEdit", 1, 65535, 1, 2000, -1, "", ""},
    });
    ExpectReadings(f.page, {"SampleRateEdit", "HVReadback", "BufferSizeReadback"});
    ExpectSpinBoxesRightAligned(f.page);

    // Where the trigger grid places what spans rows or columns.
    ExpectCells(f.page, "TriggeringBox",
                {{"label_16", 0, 0, 1, 1}, {"AcquisitionModeCombo", 0, 1, 1, 2}, {"StartTriggerSourceLabel", 1, 0, 3, 1},
                 {"StartOnInitRadio", 1, 1, 1, 1}, {"StartOnBNCRadio", 2, 1, 1, 1}, {"BNCStartGateCombo", 2, 2, 1, 1},
                 {"line_4", 4, 0, 1, 3}, {"StopTriggerSourceLabel", 5, 0, 3, 1}, {"BufferSizeReadback", 5, 2, 1, 1},
                 {"BNCStopGateCombo", 6, 2, 1, 1}});
}

TEST_F(K14Forms, JumperLabelsShowZeroUntilThePageWritesTheBoardsSettings)
{
    SetupForm f;
    // captions and values run in parallel: index i of both is row i of the form. Index 2, for
    // example, pairs label_5 "Range:" with JMP_RangeLabel. A jumper added to the form needs an
    // entry in both, at the same place.
    const std::vector<Text> captions{{"label_3", "HV External:"}, {"label_4", "HV Neg:"}, {"label_5", "Range:"},
                                     {"label_6", "Enhanced Mode:"}, {"label_8", "Combine:"}, {"label_9", "SW1:"},
                                     {"label_10", "SW2:"}};
    const std::vector<const char*> values{"JMP_HVExternalLabel", "JMP_HVNegativeLabel", "JMP_RangeLabel",
                                          "JMP_EnhancedModeLabel", "JMP_CombineLabel", "JMP_SW1Label", "JMP_SW2Label"};
    ExpectCaptions(f.page, captions);
    auto* form = qobject_cast<QFormLayout*>(f.find("groupBox")->layout());
    ASSERT_NE(form, nullptr);
    // Stops the test when the row count differs, because itemAt() gives null for a row that does
    // not exist and the loop uses its result directly.
    ASSERT_EQ(form->rowCount(), int(values.size()));
    for (int row = 0; row < int(values.size()); ++row) {
        // Compares the widget found at the row with the one found by name, so the caption is
        // checked by place as well as by text.
        EXPECT_EQ(form->itemAt(row, QFormLayout::LabelRole)->widget(), f.find(captions[row].name)) << row;
        auto* value = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        ASSERT_NE(value, nullptr) << row;
        // All seven values show "0", so two swapped labels would look alike on screen. Comparing
        // the object name at each row catches the swap before a jumper is reported under the wrong
        // caption.
        EXPECT_EQ(Str(value->objectName()), values[row]);
        EXPECT_EQ(Str(value->text()), "0") << values[row];
    }
}

TEST_F(K14Forms, HostTrimAndChargeKeepAnElectrometersValuesUnrounded)
{
    SetupForm f;
    // The number is the count of digits after the point in exponent notation: 3 gives "1.500e-09
    // A", 6 gives "3.200000e-10 C".
    ExpectScienceFields(f.page, {{"HostTrimEdit", 3}, {"MonitorChargeEdit", 6}});
    ExpectProperties(f.page, {{"HostTrimEdit", "keyboardTracking", false}, {"MonitorChargeEdit", "keyboardTracking", false},
                              {"HostTrimEdit", "minimumSize", QSize(120, 29)},
                              {"MonitorChargeEdit", "minimumSize", QSize(120, 29)}});
    // The digits limit the text but not the value: -2.345678e-12 reads "-2.346e-12 A" and is still
    // kept whole. The range does change the value, so 150 becomes 99.99, and a charge of -1e-9
    // becomes 0 because that field starts at zero.
    ExpectEntries(f.page, {
        {"HostTrimEdit", 1.5e-9, 1.5e-9, "1.500e-09 A"},
        {"HostTrimEdit", -2.345678e-12, -2.345678e-12, "-2.346e-12 A"},
        {"HostTrimEdit", 0.125, 0.125, "1.250e-01 A"},
        {"HostTrimEdit", 150, 99.99, "9.999e+01 A"},
        {"HostTrimEdit", -150, -99.99, "-9.999e+01 A"},
        {"MonitorChargeEdit", 3.2e-10, 3.2e-10, "3.200000e-10 C"},
        {"MonitorChargeEdit", 1.23456789e-7, 1.23456789e-7, "1.234568e-07 C"},
        {"MonitorChargeEdit", -1e-9, 0, "0.000000e+00 C"},
        {"MonitorChargeEdit", 100, 99.99, "9.999000e+01 C"},
    });
    // A step adds the step, so an edit moves by what the field shows.
    auto* trim = f.find<QAbstractSpinBox>("HostTrimEdit");
    // Set back to zero because the entries above have written other values into the same form. The
    // value goes through the property, as QAbstractSpinBox has no value accessor.
    trim->setProperty("value", 0.0);
    trim->stepBy(2);
    // Two steps of 0.001 from zero. EXPECT_DOUBLE_EQ leaves room for the rounding of the addition.
    EXPECT_DOUBLE_EQ(trim->property("value").toDouble(), 0.002);
}

TEST_F(K14Forms, BufferReadbackSaysUnlimitedAtZeroAndHighVoltageButtonTurnsYellowWhileOn)
{
    SetupForm f;
    // A buffer size of -1 is clamped to 0 and so also reads "Unlimited". The editable field clamps
    // 0 to 1 and shows a plain number.
    ExpectEntries(f.page, {{"BufferSizeReadback", 0, 0, "Unlimited"}, {"BufferSizeReadback", -1, 0, "Unlimited"},
                           {"BufferSizeReadback", 500, 500, "500"}, {"BufferSizeEdit", 0, 1, "1"}});
    f.page.show();
    // The clicks and the pixel checks below need a window that is really on screen, so the test
    // stops here if none appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    auto* hv = f.find<QToolButton>("HVEnableButton");
    const QRgb yellow = qRgb(255, 255, 0);
    // The share of yellow is tested against two far apart bounds, below 0.05 when off and above
    // 0.4 when on. The gap leaves room for the caption, the border and blended edge pixels, so the
    // test does not hang on exact drawing.
    EXPECT_LT(Look(hv).share(yellow), 0.05);
    QTest::mouseClick(hv, Qt::LeftButton);
    ASSERT_TRUE(hv->isChecked());
    EXPECT_GT(Look(hv).share(yellow), 0.4);
    // The second click proves that the yellow goes away again and does not stick once the button
    // has been on.
    QTest::mouseClick(hv, Qt::LeftButton);
    EXPECT_LT(Look(hv).share(yellow), 0.05);
    auto* combine = f.find("CombineCBox");
    // The size hint is the room the caption needs. The width is only meaningful now that the form
    // is shown and laid out.
    EXPECT_GE(combine->width(), combine->sizeHint().width());
    ExpectGreenOnBlackWhileEnabled(f.page, {"SampleRateEdit", "HVReadback", "BufferSizeReadback"});
}

TEST_F(K14Forms, CalibrationFormHasEveryWidgetWithItsSettings)
{
    CalibrationForm f;
    EXPECT_EQ(Str(f.page.objectName()), "K14CalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Calibration");
    EXPECT_EQ(f.page.size(), QSize(242, 476));
    // Unlike the other two forms, this one has no page sheet, so looks on it come from the
    // widgets' own settings.
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {
        {"QGroupBox", {"groupBox_3", "groupBox_2"}}, {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
        {"QButtonGroup", {"CalCurrentGroup"}}, {"QDoubleSpinBox", {"GainEdit"}}, {"QwwLed", {"GainValidLED"}},
        {"PlotKit::VRXTableView", {"CalibrationView"}}, {"QWidget", {"widget_4"}},
        {"QPushButton", {"SaveCalibrationButton", "LoadCalibrationButton", "CalibrateButton", "ClearCalibrationButton",
                         "SaveCalibrationFileButton"}},
    });
    ExpectCaptions(f.page, {
        {"groupBox_3", "Calibration Current"}, {"CalCurrentOffRadio", "Off"},
        {"CalCurrentChannelRadio", "On (5/500 \u00b5A)"}, {"groupBox_2", "Calibration Factors"}, {"label", "Gain:"},
        {"label_2", "Valid:"}, {"SaveCalibrationButton", "Save"}, {"LoadCalibrationButton", "Load"},
        {"CalibrateButton", "Calibrate"}, {"ClearCalibrationButton", "Clear"},
        {"SaveCalibrationFileButton", "Save to file..."},
    });
    // Off is the checked member at start, so the form does not open with the calibration current
    // selected.
    ExpectGroup(f.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectProperties(f.page, {
        {"groupBox_3", "minimumSize", QSize(0, 50)}, {"CalCurrentOffRadio", "checked", true},
        {"CalCurrentChannelRadio", "checked", false},
        {"groupBox_2", "styleSheet",
         "/* Display table names in bold */\nQTableCornerButton {\n\tfont-weight: bold;\n\ttext-decoration: underline;\n}"},
        {"GainValidLED", "minimumSize", QSize(16, 16)}, {"GainValidLED", "maximumSize", QSize(16, 16)},
        {"GainValidLED", "color", Green}, {"GainValidLED", "checked", false},
        {"CalibrationView", "horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)},
        {"CalibrationView", "showGrid", false},
    });
    // The step of 0.01 is coarser than the six decimals, which keep a gain such as 1.000123
    // readable.
    ExpectRanges(f.page, {{"GainEdit", 0, 99.99, 0.01, 0, 6, "", ""}});
    ExpectReadings(f.page, {"GainEdit"});
    ExpectSpinBoxesRightAligned(f.page);
    ExpectThemeIcons(f.page, {{"SaveCalibrationButton", "document-save"}, {"LoadCalibrationButton", "document-revert"},
                              {"CalibrateButton", "align-vertical-center"}, {"ClearCalibrationButton", "run-build-clean"},
                              {"SaveCalibrationFileButton", "document-save-as"}});
    auto* buttons = qobject_cast<QGridLayout*>(f.find("widget_4")->layout());
    ASSERT_NE(buttons, nullptr);
    // Checks each button by grid cell, since swapping Save and Load would leave names, captions
    // and icons all correct.
    EXPECT_EQ(buttons->itemAtPosition(0, 0)->widget(), f.find("SaveCalibrationButton"));
    EXPECT_EQ(buttons->itemAtPosition(0, 1)->widget(), f.find("LoadCalibrationButton"));
    EXPECT_EQ(buttons->itemAtPosition(1, 0)->widget(), f.find("CalibrateButton"));
    EXPECT_EQ(buttons->itemAtPosition(1, 1)->widget(), f.find("ClearCalibrationButton"));
    EXPECT_EQ(buttons->itemAtPosition(2, 1)->widget(), f.find("SaveCalibrationFileButton"));
    // The third row holds one button, under the right column; the cell to its left must stay
    // empty.
    EXPECT_EQ(buttons->itemAtPosition(2, 0), nullptr);
}

TEST_F(K14Forms, FormsKeepAGivenObjectNameAndTranslateInTheirOwnContext)
{
    // The setup code names a page only when it has no name yet. A name given beforehand has to
    // survive, so that several pages of the same kind can be told apart.
    ExpectKeepsAGivenObjectName<Ui_K14DataPage>("DataPageOfBoard6");
    ExpectKeepsAGivenObjectName<Ui_K14SetupPage>("SetupPageOfBoard6");
    ExpectKeepsAGivenObjectName<Ui_K14CalibrationPage>("CalibrationPageOfBoard6");
    ExpectRetranslatedInOwnContext<Ui_K14DataPage>("K14DataPage", {{"label", "Units:"}, {"RangeLabel", "Range:"}});
    // The context is the form's own name, so equal captions in different forms can be translated
    // separately. JMP_SW2Label is among the texts the translation step writes, so a page that
    // retranslates must write its jumper values again afterwards.
    ExpectRetranslatedInOwnContext<Ui_K14SetupPage>(
        "K14SetupPage", {{"HVEnableButton", "HV:"}, {"JMP_SW2Label", "0"}, {"CombineCBox", "Combine Channels"}});
    ExpectRetranslatedInOwnContext<Ui_K14CalibrationPage>("K14CalibrationPage", {{"CalibrateButton", "Calibrate"}});
}

TEST_F(K14Forms, Screenshots)
{
    // The images are for looking at; the values below are chosen to show realistic and wide
    // content, not to be compared.
    DataForm data;
    Dress(data.page, {{"UnitsComboBox", {"nA", "\u00b5A", "mA", "A"}}, {"dataTreeView", {"Channel", "Current"}, 1}});
    // The longest range text the page writes.
    data.find<QLabel>("RangeLabel")->setText(QStringLiteral("Range (auto): 16:"));
    // Within six decimals this shows as "0.000002 A"; a smaller value would be rounded to zero.
    data.find<QAbstractSpinBox>("RangeReadback")->setProperty("value", 0.000002);
    data.find<QAbstractSpinBox>("HVReadback")->setProperty("value", -1500);
    ShootForm(data.page, "k14", "K14DataPage");
    SetupForm setup;
    Dress(setup.page, {{"RangeCombo", {"AUTO", "16: 2.000e-02 A"}}, {"AveragingCombo", {"1.000e-03"}},
                       {"AcquisitionModeCombo", {"Continuous (Initiate)"}}, {"BNCStartGateCombo", {"Rising Edge"}},
                       {"BNCStopGateCombo", {"Falling Edge"}}});
    setup.find<QAbstractSpinBox>("HostTrimEdit")->setProperty("value", 1.5e-9);
    setup.find<QAbstractSpinBox>("MonitorChargeEdit")->setProperty("value", 3.2e-10);
    // The limit's longest text, to show that the label has room for it.
    setup.find<QLabel>("HVMaxLabel")->setText(QStringLiteral("-5000 V"));
    ShootForm(setup.page, "k14", "K14SetupPage");
    // Switched on after the first image, so the two setup images differ by the button alone.
    setup.find<QToolButton>("HVEnableButton")->setChecked(true);
    ShootForm(setup.page, "k14", "K14SetupPage_hv_on");
    CalibrationForm calibration;
    Dress(calibration.page, {{"CalibrationView", {"Offset"}, 16}});
    ShootForm(calibration.page, "k14", "K14CalibrationPage");
}
