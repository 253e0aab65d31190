// The J31 page's forms as the page takes them: every widget the page and
// its regulator view address by name with its settings, what the forms show
// before the first refresh, the Setup form's own help toggle, and the
// exponent fields that keep regulator and monitor gains unrounded.
#include "pages/BoardFormTestSupport.h"

#include "ui_J31CalibrationPage.h"
#include "ui_J31DataPage.h"
#include "ui_J31PIDCalibrationPage.h"
#include "ui_J31SetupPage.h"

#include <QFormLayout>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace BoardForms;

namespace {

using DataForm = Built<Ui_J31DataPage>;
using SetupForm = Built<Ui_J31SetupPage>;
using CalibrationForm = Built<Ui_J31CalibrationPage>;
using PidForm = Built<Ui_J31PIDCalibrationPage>;

// The colour the SettingsLED must hold on the Setup form. The same rows expect the LED unchecked,
// so this is the colour it is given, not a sign that anything has been saved.
const QColor Green(0, 255, 0);
// The tip stands on both the buffer group box and the size field, so the two expectations share
// one string and must change together.
const char* const BufferTip = "Acquire a limited number of samples that are contiguous in time.";
// Shared by the two setpoint gain labels and their two fields on the PID form. The line break
// belongs to the compared text.
const char* const TargetTip = "Target Gain (G/V)\nAnalog Closed Loop Only";

// Adds nothing to its base and gives the tests their suite name. Expected texts such as 25.13 and
// 99.9990, and the typed "1.5", use a decimal point, so the tests hold only under a locale that
// writes numbers that way.
struct J31Forms : CLocale
{
};

} // namespace

// Nothing is shown, clicked or typed here, so the checks read the state that setupUi leaves. Keep
// it that way: the initial values and checked states below would no longer be initial after an
// interaction.
TEST_F(J31Forms, DataFormHasBothProbesWithTheirReadingsAndControls)
{
    DataForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J31DataPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Data");
    EXPECT_EQ(f.page.size(), QSize(268, 568));
    // Looks for one selector, so the rest of the page's style sheet can change without failing
    // here.
    EXPECT_TRUE(f.page.styleSheet().contains(QLatin1String("#AnalogIn1, #AnalogIn2")));
    // The class is compared by the name Qt's meta-object gives, so a promoted widget must be
    // listed under its promoted class, not its base. The button groups are QObjects but not
    // widgets, so this list needs a lookup that is not limited to QWidget.
    ExpectKinds(f.page, {
        {"QGroupBox", {"Probe1Box", "Probe2Box", "ExternalsBox1", "ExternalsBox2"}},
        {"QRadioButton", {"P1_1xRangeRadio", "P1_4xRangeRadio", "P1_10xRangeRadio", "P1_40xRangeRadio",
                          "P2_1xRangeRadio", "P2_4xRangeRadio", "P2_10xRangeRadio", "P2_40xRangeRadio"}},
        {"QButtonGroup", {"P1_RangeGroup", "P2_RangeGroup"}},
        {"QCheckBox", {"P1_FieldPlotCBox", "P2_FieldPlotCBox", "P1_SetpointPlotCBox", "P2_SetpointPlotCBox"}},
        {"QDoubleSpinBox", {"Probe1Field", "Probe2Field", "TemperatureProbe1", "TemperatureProbe2", "CommandIn1",
                            "CommandIn2", "CommandOut1", "CommandOut2", "P1_FC", "P2_FC", "Temperature"}},
        {"QLabel", {"label_9", "temperature2", "ADC1", "ADC2", "label_16", "label_18", "label", "label_2",
                    "P1_DevMode", "P2_DevMode", "label_10"}},
        {"QWidget", {"tempcontainer"}},
    });
    // The Field and Setpoint captions belong to check boxes, not to labels. Both mode labels start
    // as UNKNOWN MODE, which is what the user reads until other code sets a text.
    ExpectCaptions(f.page, {
        {"Probe1Box", "Probe A"}, {"Probe2Box", "Probe B"},
        {"P1_1xRangeRadio", "1x"}, {"P1_4xRangeRadio", "4x"}, {"P1_10xRangeRadio", "10x"}, {"P1_40xRangeRadio", "40x"},
        {"P2_1xRangeRadio", "1x"}, {"P2_4xRangeRadio", "4x"}, {"P2_10xRangeRadio", "10x"}, {"P2_40xRangeRadio", "40x"},
        {"P1_FieldPlotCBox", "Field:"}, {"P2_FieldPlotCBox", "Field:"}, {"label_9", "Temperature:"},
        {"temperature2", "Temperature:"}, {"ExternalsBox1", "Externals"}, {"ExternalsBox2", "Externals"},
        {"ADC1", "ADC:"}, {"ADC2", "ADC:"}, {"label_16", "DAC:"}, {"label_18", "DAC:"},
        {"P1_SetpointPlotCBox", "Setpoint:"}, {"P2_SetpointPlotCBox", "Setpoint:"}, {"label", "Mode:"},
        {"label_2", "Mode:"}, {"P1_DevMode", "UNKNOWN MODE"}, {"P2_DevMode", "UNKNOWN MODE"},
        {"label_10", "Temperature:"},
    });
    // Membership keeps the probes apart. A radio placed in the other probe's group would be
    // cleared by that probe's range pick, which the click test below would notice for the 1x
    // button of probe B.
    ExpectGroup(f.page, "P1_RangeGroup", {"P1_1xRangeRadio", "P1_4xRangeRadio", "P1_10xRangeRadio", "P1_40xRangeRadio"});
    ExpectGroup(f.page, "P2_RangeGroup", {"P2_1xRangeRadio", "P2_4xRangeRadio", "P2_10xRangeRadio", "P2_40xRangeRadio"});
    // Style sheets are compared as whole strings, so even the blank line inside the field boxes'
    // sheet counts. In QSize(0, 24) the zero means no minimum width while the height is still held
    // at 24.
    ExpectProperties(f.page, {
        {"P1_1xRangeRadio", "checked", true}, {"P2_1xRangeRadio", "checked", true},
        {"P1_FieldPlotCBox", "checked", true}, {"P2_FieldPlotCBox", "checked", true},
        {"P1_FieldPlotCBox", "minimumSize", QSize(73, 24)}, {"P2_FieldPlotCBox", "minimumSize", QSize(73, 24)},
        {"P1_FieldPlotCBox", "styleSheet",
         "background-color: rgb(85, 255, 255);\npadding-left: 4px;\n\nfont-weight: bold;\nfont-size: 10pt;"},
        {"P2_FieldPlotCBox", "styleSheet",
         "background-color: rgb(85, 255, 0);\npadding-left: 4px;\n\nfont-weight: bold;\nfont-size: 10pt;"},
        {"P1_SetpointPlotCBox", "checked", false}, {"P2_SetpointPlotCBox", "checked", false},
        {"P1_SetpointPlotCBox", "minimumSize", QSize(0, 24)},
        {"P1_SetpointPlotCBox", "styleSheet", "background-color: magenta;\nfont-weight: bold;"},
        {"P2_SetpointPlotCBox", "styleSheet", "background-color: red;\nfont-weight: bold;"},
        {"Probe1Field", "minimumSize", QSize(100, 29)}, {"TemperatureProbe2", "minimumSize", QSize(100, 29)},
        {"CommandIn1", "minimumSize", QSize(120, 29)}, {"CommandOut2", "minimumSize", QSize(120, 29)},
        {"P1_FC", "minimumSize", QSize(120, 29)}, {"P2_FC", "minimumSize", QSize(120, 29)},
        {"CommandOut1", "readOnly", false}, {"P1_FC", "readOnly", false},
        {"CommandOut1", "keyboardTracking", false}, {"CommandOut2", "keyboardTracking", false},
        {"P1_FC", "keyboardTracking", false}, {"P2_FC", "keyboardTracking", false},
        // Only probe B's two editors track the mouse and take formatted numbers only.
        {"CommandOut1", "mouseTracking", false}, {"P1_FC", "mouseTracking", false},
        {"CommandOut2", "mouseTracking", true}, {"P2_FC", "mouseTracking", true},
        {"CommandOut2", "inputMethodHints", int(Qt::ImhFormattedNumbersOnly)},
        {"P2_FC", "inputMethodHints", int(Qt::ImhFormattedNumbersOnly)},
        {"Temperature", "minimumSize", QSize(100, 24)},
        {"Temperature", "styleSheet", "font-size: 8pt;\nmin-height: 18px;"},
    });
    // This test never shows the page, and a style sheet's font reaches a widget only when it is
    // polished; without the call, font() could still give the earlier font. The box's own sheet
    // sets size and weight but no family, so Arial has to come from elsewhere in the form.
    // family() returns the requested name, so the check does not need Arial to be installed.
    for (const char* box : {"P1_FieldPlotCBox", "P2_FieldPlotCBox"}) {
        f.find(box)->ensurePolished();
        const QFont font = f.find(box)->font();
        EXPECT_EQ(Str(font.family()), "Arial") << box;
        EXPECT_EQ(font.pointSize(), 10) << box;
        EXPECT_TRUE(font.bold()) << box;
    }
    // Polished first for the same reason. pointSize() is -1 for a font sized in pixels, so
    // expecting 8 also requires that the size be given in points.
    for (const char* small : {"temperature2", "ADC1", "ADC2"}) {
        f.find(small)->ensurePolished();
        EXPECT_EQ(f.find(small)->font().pointSize(), 8) << small;
    }
    // The columns are minimum, maximum, step, initial value, decimals, suffix and special text.
    // Step and decimals are independent: one arrow press takes CommandOut1 from 0.0000 to 0.0100,
    // although typing can set it to 0.0001. The leading space is part of the suffix.
    ExpectRanges(f.page, {
        {"Probe1Field", -100000, 100000, 0.1, 0, 3, " G", ""},
        {"Probe2Field", -100000, 100000, 0.1, 0, 3, " G", ""},
        {"TemperatureProbe1", -200, 200, 0.1, 0, 2, " \u00b0C", ""},
        {"TemperatureProbe2", -200, 200, 0.1, 0, 2, " \u00b0C", ""},
        {"CommandIn1", -9999, 9999, 0.001, 0, 4, " V", ""},
        {"CommandIn2", -9999, 9999, 0.001, 0, 4, " V", ""},
        {"CommandOut1", -11, 11, 0.01, 0, 4, " V", ""},
        {"CommandOut2", -11, 11, 0.01, 0, 4, " V", ""},
        {"P1_FC", -100000, 100000, 0.1, 0, 3, " G", ""},
        {"P2_FC", -100000, 100000, 0.1, 0, 3, " G", ""},
        {"Temperature", -200, 200, 0.1, 0, 1, " \u00b0C", ""},
    });
    // These seven are the form's displays. The four spin boxes left out, CommandOut1, CommandOut2,
    // P1_FC and P2_FC, are the editors that the next test types into.
    ExpectReadings(f.page, {"Probe1Field", "Probe2Field", "TemperatureProbe1", "TemperatureProbe2", "CommandIn1",
                            "CommandIn2", "Temperature"});
    ExpectSpinBoxesRightAligned(f.page);
}

// Works on a shown window because it sends clicks and keys and looks at drawn pixels. The typing
// leaves 1.5 in the four editors, so checks of initial values belong in the test above.
TEST_F(J31Forms, DataFormRangesPerProbeEditsOnFinishAndReadingsGreenOnBlack)
{
    DataForm f;
    f.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    // Both probes start at 1x. Picking 40x on probe A must clear its own 1x and leave the 1x of
    // probe B checked, which shows that the two sets of radios exclude each other separately.
    f.find<QRadioButton>("P1_40xRangeRadio")->click();
    EXPECT_TRUE(f.find<QRadioButton>("P1_40xRangeRadio")->isChecked());
    EXPECT_FALSE(f.find<QRadioButton>("P1_1xRangeRadio")->isChecked());
    EXPECT_TRUE(f.find<QRadioButton>("P2_1xRangeRadio")->isChecked()) << "probe B keeps its range";

    // A typed DAC value or field command is taken when editing ends.
    for (const char* name : {"CommandOut1", "CommandOut2", "P1_FC", "P2_FC"}) {
        auto* box = f.find<QDoubleSpinBox>(name);
        // The spy is attached before the typing, so a signal sent too early is counted as well.
        // The editors start at 0, so going to 1.5 is a real change; typing the value already held
        // would give no signal.
        QSignalSpy changed(box, qOverload<double>(&QDoubleSpinBox::valueChanged));
        box->setFocus();
        // Selects the number but not the suffix, so the typed text replaces 0.0000 and leaves the
        // unit in place. Without it the keys would be inserted into the old number.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("1.5"));
        // With keyboard tracking on, typing 1.5 would already report 1 and then 1.5 before Return.
        // The page would then see a DAC value or field command the user had not finished.
        EXPECT_EQ(changed.count(), 0) << name;
        QTest::keyClick(box, Qt::Key_Return);
        // An ASSERT, because the next line reads the first recorded signal, which does not exist
        // when the count is 0. Comparing with 1.5 exactly is fine, as that number has an exact
        // binary form.
        ASSERT_EQ(changed.count(), 1) << name;
        EXPECT_EQ(changed[0][0].toDouble(), 1.5) << name;
    }
    ExpectGreenOnBlackWhileEnabled(f.page, {"Probe1Field", "TemperatureProbe1", "CommandIn1", "Probe2Field",
                                            "TemperatureProbe2", "CommandIn2", "Temperature"});
}

TEST_F(J31Forms, SetupFormHasEveryWidgetWithItsSettings)
{
    SetupForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J31SetupPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Setup");
    EXPECT_EQ(f.page.size(), QSize(250, 489));
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {
        {"QWidget", {"AveragingBox"}}, {"QComboBox", {"AveragingCombo", "P1_ProbeType", "P2_ProbeType",
                                                      "ModeSelectProbe1", "ModeSelectProbe2"}},
        {"QGroupBox", {"BufferSetupBox", "ProbeABox", "ProbeBBox"}}, {"QSpinBox", {"BufferSizeEdit", "P1_SerialNumber",
                                                                                    "P2_SerialNumber"}},
        {"QFrame", {"SaveAndRecallBox"}}, {"QwwLed", {"SettingsLED"}}, {"QToolButton", {"SaveRecallHelpButton"}},
        {"QPushButton", {"SaveSettings", "RecallSettings"}},
    });
    ExpectCaptions(f.page, {
        {"label", "Averaging Period:"}, {"label_12", "s"}, {"BufferSetupBox", "Buffer Contiguous Data"},
        {"BufferSizeLabel", "Buffer Size:"}, {"ProbeABox", "Probe A"}, {"ProbeBBox", "Probe B"},
        {"label_2", "Serial Number:"}, {"label_4", "Serial Number:"}, {"label_3", "Type:"}, {"label_5", "Type:"},
        {"label_7", "Mode:"}, {"label_8", "Mode:"}, {"label_10", "Save Settings to NVR"}, {"label_9", "Saved:"},
        {"SaveRecallHelpButton", "?"}, {"SaveSettings", "Save"}, {"RecallSettings", "Recall"},
        {"SaveRecallHelpLabel",
         "<html><head/><body><p style=\"margin-bottom:1px;\">The following are saved to non-volatile memory on the "
         "device:</p><ul style=\"margin-top:0px;\"><li>Acquisition Settings</li><li>Probe Serial Numbers</li>"
         "<li>Calibration Values</li><li>Servo Settings</li></ul></body></html>"},
    });
    // The counts of 0 show that the combos come without items, so code that uses the form has to
    // fill them; the Screenshots test does so for its pictures. Equal minimum and maximum sizes
    // pin the LED at 16 by 16. AlignTrailing is the same bit as AlignRight, so the flags for
    // label_9 come to 2 + 128 = 130.
    ExpectProperties(f.page, {
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "minimumSize", QSize(90, 23)},
        {"AveragingCombo", "count", 0},
        {"BufferSetupBox", "checkable", true}, {"BufferSetupBox", "checked", true},
        {"BufferSetupBox", "alignment", int(Qt::AlignCenter)}, {"BufferSetupBox", "toolTip", BufferTip},
        {"BufferSizeEdit", "toolTip", BufferTip}, {"BufferSizeEdit", "keyboardTracking", false},
        {"BufferSizeEdit", "minimumSize", QSize(90, 29)},
        {"P1_SerialNumber", "buttonSymbols", int(QAbstractSpinBox::NoButtons)},
        {"P2_SerialNumber", "buttonSymbols", int(QAbstractSpinBox::NoButtons)},
        {"P1_SerialNumber", "minimumSize", QSize(100, 29)},
        {"label_3", "enabled", false}, {"label_5", "enabled", false},
        {"P1_ProbeType", "enabled", false}, {"P2_ProbeType", "enabled", false},
        {"P1_ProbeType", "count", 0}, {"ModeSelectProbe2", "count", 0},
        {"P2_ProbeType", "minimumSize", QSize(100, 29)}, {"ModeSelectProbe1", "minimumSize", QSize(100, 29)},
        {"SaveAndRecallBox", "frameShape", int(QFrame::StyledPanel)},
        {"SaveAndRecallBox", "frameShadow", int(QFrame::Raised)},
        {"SaveAndRecallBox", "whatsThis",
         "<html><head/><body><ul><li>Acquisition Settings</li><li>Probe SN</li><li>Calibration Values</li>"
         "<li>Servo Settings</li></ul></body></html>"},
        {"label_10", "alignment", int(Qt::AlignCenter)},
        {"label_9", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"SettingsLED", "minimumSize", QSize(16, 16)}, {"SettingsLED", "maximumSize", QSize(16, 16)},
        {"SettingsLED", "color", Green}, {"SettingsLED", "checked", false},
        {"SaveRecallHelpButton", "checkable", true}, {"SaveRecallHelpButton", "checked", false},
        {"SaveRecallHelpLabel", "styleSheet", "background-color: rgb(191, 217, 255);"},
        {"SaveRecallHelpLabel", "frameShape", int(QFrame::Box)}, {"SaveRecallHelpLabel", "wordWrap", true},
    });
    // 2147483647 is the largest int, the most a QSpinBox can hold. Decimals are given as -1
    // because an integer spin box has no such property. The serial numbers start at 1 although 0
    // is accepted.
    ExpectRanges(f.page, {
        {"BufferSizeEdit", 1, 65535, 1, 2000, -1, "", ""},
        {"P1_SerialNumber", 0, 2147483647, 1, 1, -1, "", ""},
        {"P2_SerialNumber", 0, 2147483647, 1, 1, -1, "", ""},
    });
    // These rows set values, so they must follow the check of the initial ones above. Out-of-range
    // input is clamped, not refused: 0 becomes 1, 65536 becomes 65535 and -1 becomes 0. The shown
    // texts also require that digits are not grouped, so 65535 has no separator.
    ExpectEntries(f.page, {{"BufferSizeEdit", 0, 1, "1"}, {"BufferSizeEdit", 65536, 65535, "65535"},
                           {"P1_SerialNumber", 2147483647, 2147483647, "2147483647"},
                           {"P2_SerialNumber", -1, 0, "0"}});
    ExpectThemeIcons(f.page, {{"SaveRecallHelpButton", "help-about"}, {"SaveSettings", "document-save"},
                              {"RecallSettings", "document-revert"}});
    ExpectTabOrder(f.page, {"AveragingCombo", "BufferSetupBox", "BufferSizeEdit", "P1_SerialNumber", "P1_ProbeType",
                            "ModeSelectProbe1", "P2_SerialNumber", "P2_ProbeType", "ModeSelectProbe2",
                            "RecallSettings"});
    ExpectCells(f.page, "SaveAndRecallBox", {{"SaveRecallHelpLabel", 1, 0, 1, 4}, {"RecallSettings", 2, 1, 1, 3}});
}

// The test connects nothing itself, so the label can follow the button only through a connection
// made by the form's setup.
TEST_F(J31Forms, HelpButtonShowsAndHidesTheSavedSettingsText)
{
    SetupForm f;
    f.page.show();
    // isVisible() is true only when the ancestors are visible too, so the page has to be on screen
    // before the label's state means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    auto* button = f.find<QToolButton>("SaveRecallHelpButton");
    auto* help = f.find<QLabel>("SaveRecallHelpLabel");
    EXPECT_TRUE(help->isVisible()) << "visible until the page hides it";
    // What the page does when it wires the form.
    help->hide();
    // The form starts with the button unchecked and the label visible, so the two are out of step
    // until the label is hidden. Only from there does the first click, which checks the button,
    // prove that it brings the text up.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(help->isVisible());
    // Between the title row and the buttons, within the frame.
    QApplication::processEvents();
    // Showing the label only posts a layout request, so the events are processed before its place
    // is read. QRect::bottom() is the last row inside the rectangle: a title from 0 with height 20
    // has bottom 19, so a top greater than that starts at 20 or below and does not overlap.
    EXPECT_GT(help->geometry().top(), f.find("label_10")->geometry().bottom());
    EXPECT_LT(help->geometry().bottom(), f.find("SaveSettings")->geometry().top());
    EXPECT_TRUE(f.find("SaveAndRecallBox")->rect().contains(help->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(help->isVisible());
}

TEST_F(J31Forms, CalibrationFormHasItsThreeTabsWithTablesAndFields)
{
    CalibrationForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J31CalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Calibration");
    EXPECT_EQ(f.page.size(), QSize(250, 498));
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    // Page object name first, title second. They differ for the last tab, whose page is
    // Temperature and whose title is Temp, so code that looks up the page by name must not use the
    // title.
    ExpectTabs(f.page, "tabWidget", {{"J31", "J31"}, {"Probe", "Probe"}, {"Temperature", "Temp"}});
    const std::vector<const char*> tables{"CalibrationView1", "CalibrationView2", "CalibrationView7", "CalibrationView8"};
    // Probe A's names have a small t in tempCo and probe B's a capital one. Object names are
    // matched by case, so a name built from the other probe's by swapping the number would find
    // nothing.
    const std::vector<const char*> coefficients{"P1_tempCo_A0", "P1_tempCo_A1", "P1_tempCo_A2",
                                                "P2_TempCo_A0", "P2_TempCo_A1", "P2_TempCo_A2"};
    // The class check needs eight names, the two calibration temperatures and the six
    // coefficients. The coefficients also stay in a list of their own because their range and nine
    // decimals are checked separately below.
    std::vector<const char*> doubles{"P1_CalTemp", "P2_CalTemp"};
    doubles.insert(doubles.end(), coefficients.begin(), coefficients.end());
    ExpectKinds(f.page, {
        {"PlotKit::VRXTableView", tables}, {"PlotKit::QScienceSpinBox", {"P1_Gauss2Volts", "P2_Gauss2Volts"}},
        {"QGroupBox", {"groupBox_2", "groupBox_5", "groupBox", "groupBox_3", "TempCompBox", "TempCompBox_2"}},
        {"QDoubleSpinBox", doubles}, {"QPushButton", {"P1Defaults", "P2Defaults"}},
        {"QCheckBox", {"TempCompCBox"}}, {"QLabel", {"TempCompInfoLabel"}},
    });
    // The two leading spaces in the probe titles are part of the compared text. The compensation
    // formula is checked as wording only; nothing in this test computes it.
    ExpectCaptions(f.page, {
        {"groupBox_2", "Monitor Mode"}, {"groupBox_5", "Monitor Mode"},
        {"MonitorGainLabel", "Analog Output Gain (V/G):"}, {"MonitorGainLabel_2", "Analog Output Gain (V/G):"},
        {"groupBox", "  Probe A"}, {"groupBox_3", "  Probe B"}, {"label_17", "Cal. Temperature:"},
        {"label_16", "Cal. Temperature:"}, {"P1Defaults", "Defaults"}, {"P2Defaults", "Defaults"},
        {"label_2", "Field Temperature Compensation"}, {"TempCompCBox", "Enable Temp. Compensation"},
        {"TempCompBox", "Probe A"}, {"TempCompBox_2", "Probe B"}, {"label_11", "Comp 0:"}, {"label_12", "Comp 1:"},
        {"label_13", "Comp 2:"}, {"label_14", "Comp 0:"}, {"label_15", "Comp 1:"}, {"label_19", "Comp 2:"},
        {"TempCompInfoLabel",
         "<html><head/><body><p><span style=\" text-decoration: underline;\">Temperature Compensation:</span></p>"
         "<p>dT = PresentTemp - CalTemp</p><p><span style=\" font-size:10pt;\">B</span><span style=\" "
         "font-size:10pt; vertical-align:sub;\">out</span> = </p><p align=\"center\">(<span style=\" "
         "font-size:10pt;\">B</span><span style=\" font-size:10pt; vertical-align:sub;\">in</span> * (1 - "
         "(Comp1*dT + Comp2*dT<span style=\" vertical-align:super;\">2</span>)))</p><p align=\"center\">- "
         "Comp0*dT</p></body></html>"},
    });
    // Views 1 and 7 both read Probe A, and views 2 and 8 both read Probe B, so the corner text
    // tells the probes apart but not the two tables of one probe.
    ExpectProperties(f.page, {
        {"CalibrationView1", "cornerButtonText", "Probe A"}, {"CalibrationView2", "cornerButtonText", "Probe B"},
        {"CalibrationView7", "cornerButtonText", "Probe A"}, {"CalibrationView8", "cornerButtonText", "Probe B"},
        {"MonitorGainLabel", "wordWrap", true}, {"MonitorGainLabel_2", "wordWrap", true},
        {"label_2", "alignment", int(Qt::AlignCenter)}, {"TempCompCBox", "checked", false},
        {"TempCompInfoLabel", "styleSheet", "background-color: rgb(191, 217, 255);"},
        {"TempCompInfoLabel", "frameShape", int(QFrame::Box)}, {"TempCompInfoLabel", "wordWrap", true},
    });
    // The size policy is compared as a whole, so a stretch factor or height-for-width set in the
    // form would fail here even with the same two policies.
    for (const char* table : tables)
        ExpectProperties(f.page, {
            {table, "sizePolicy", QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)},
            {table, "maximumSize", QSize(250, 70)},
            {table, "horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}, {table, "showGrid", false},
        });
    // The number is the count of digits after the point in the exponent form: 4 gives 1.2346e+04,
    // and the 3 used for the PID form's gains gives 1.235e-04. The ranges below therefore pass -1
    // for decimals.
    ExpectScienceFields(f.page, {{"P1_Gauss2Volts", 4}, {"P2_Gauss2Volts", 4}});
    for (const char* gain : {"P1_Gauss2Volts", "P2_Gauss2Volts"})
        ExpectProperties(f.page, {{gain, "minimumHeight", 23},
                                  {gain, "keyboardTracking", false}, {gain, "readOnly", false}});
    ExpectRanges(f.page, {
        {"P1_Gauss2Volts", -1e7, 1e7, 0.01, 0, -1, "", ""},
        {"P2_Gauss2Volts", -1e7, 1e7, 0.01, 0, -1, "", ""},
        {"P1_CalTemp", -100, 100, 0.01, 0, 2, "", ""},
        {"P2_CalTemp", -100, 100, 0.01, 0, 2, "", ""},
    });
    for (const char* c : coefficients)
        ExpectRanges(f.page, {{c, -100000, 100000, 0.01, 0, 9, "", ""}});
    ExpectSpinBoxesRightAligned(f.page);
}

// An exponent field rounds only what it shows: 12345.678 reads 1.2346e+04, yet the box still holds
// 12345.678. An ordinary double spin box rounds the value itself, so 25.126 is held as 25.13 and
// -12.3456789012 loses its tenth decimal. Values beyond the range are clamped first, 2e7 to 1e7
// and 150 to 100.
TEST_F(J31Forms, CalibrationFieldsShowTheirDigitsAndKeepFullPrecision)
{
    CalibrationForm f;
    ExpectEntries(f.page, {
        {"P1_Gauss2Volts", 12345.678, 12345.678, "1.2346e+04"},
        {"P2_Gauss2Volts", 3.3333e-5, 3.3333e-5, "3.3333e-05"},
        {"P1_Gauss2Volts", 2e7, 1e7, "1.0000e+07"},
        {"P1_tempCo_A0", 0.000000001, 0.000000001, "0.000000001"},
        {"P2_TempCo_A2", -12.3456789012, -12.345678901, "-12.345678901"},
        {"P1_CalTemp", 25.126, 25.13, "25.13"},
        {"P2_CalTemp", 150, 100, "100.00"},
    });
    // A click on a table's corner selects nothing.
    auto* table = f.find<QTableView>("CalibrationView1");
    // The table needs cells that could be selected, here five rows of two, or the last check would
    // pass for lack of anything to select. setModel() also gives the view the selection model read
    // there. The view does not own the model, which lives on the stack and goes before the form
    // does.
    QStandardItemModel model(5, 2);
    table->setModel(&model);
    f.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    // Qt gives no accessor for the corner button, so it is found by type with no name. Looking at
    // direct children only keeps out buttons nested deeper in the table.
    auto* corner = table->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    QTest::mouseClick(corner, Qt::LeftButton);
    // A click on the corner of a plain QTableView selects the whole table, which would be all ten
    // cells here, so the form's tables must have that turned off.
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

TEST_F(J31Forms, PidFormHoldsBothMagnetRegulatorsWithTheirLimits)
{
    PidForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J31PIDCalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Field Control Parameters");
    EXPECT_EQ(f.page.size(), QSize(254, 552));
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {
        {"QGroupBox", {"TempCompBox", "TempCompBox_2"}},
        {"PlotKit::QScienceSpinBox", {"P1_Prop", "P2_Prop", "P1_Volts2Gauss", "P2_Volts2Gauss"}},
        {"QDoubleSpinBox", {"P1_OutMax", "P2_OutMax", "P1_SlewLimit", "P2_SlewLimit"}},
        {"QCheckBox", {"P1_OutMin", "P2_OutMin"}}, {"QHBoxLayout", {"P1_LayoutOutMin", "P2_LayoutOutMin"}},
    });
    const char* proportional = "<html><head/><body><p><span style=\" font-weight:600;\">P</span>roportional (Kp):"
                               "</p></body></html>";
    // The two OutMin check boxes have no text of their own; their words stand in label_14 and
    // label_17. Code that renames or hides the option has to handle both widgets.
    ExpectCaptions(f.page, {
        {"TempCompBox", "Probe A Magnet Control"}, {"TempCompBox_2", "Probe B Magnet Control"},
        {"label", "    *Analog Closed Loop Only"},
        {"label_11", proportional}, {"label_20", proportional}, {"label_21", "Out Max (V):"},
        {"label_25", "Out Max (V):"}, {"label_14", "Positive Only Output"}, {"label_17", "Positive Only Output"},
        {"label_15", "Slew Limit (V/s):"}, {"label_18", "Slew Limit (V/s):"},
        {"label_16", "Setpoint Gain (G/V)*:"}, {"label_19", "Setpoint Gain (G/V)*:"},
        {"P1_OutMin", ""}, {"P2_OutMin", ""},
    });
    ExpectAll(f.page, "toolTip", TargetTip, {"label_16", "label_19", "P1_Volts2Gauss", "P2_Volts2Gauss"});
    ExpectAll(f.page, "checked", false, {"P1_OutMin", "P2_OutMin"});
    ExpectScienceFields(f.page, {{"P1_Prop", 3}, {"P2_Prop", 3}, {"P1_Volts2Gauss", 4}, {"P2_Volts2Gauss", 4}});
    for (const char* field : {"P1_Prop", "P2_Prop", "P1_Volts2Gauss", "P2_Volts2Gauss", "P1_OutMax", "P2_OutMax",
                              "P1_SlewLimit", "P2_SlewLimit"})
        ExpectProperties(f.page, {{field, "minimumHeight", 23}, {field, "keyboardTracking", false},
                                  {field, "readOnly", false}});
    ExpectAll(f.page, "minimumWidth", 90, {"P1_OutMax", "P2_OutMax", "P1_SlewLimit", "P2_SlewLimit"});
    ExpectRanges(f.page, {
        {"P1_Prop", -1, 1, 0.000001, 0, -1, "", ""},
        {"P2_Prop", -1, 1, 0.000001, 0, -1, "", ""},
        {"P1_OutMax", 0, 11, 0.1, 0, 4, "", ""},
        {"P2_OutMax", 0, 11, 0.1, 0, 4, "", ""},
        {"P1_SlewLimit", -99.999, 99.999, 0.01, 0, 4, "", ""},
        {"P2_SlewLimit", -99.999, 99.999, 0.01, 0, 4, "", ""},
        {"P1_Volts2Gauss", -1e7, 1e7, 0.01, 0, -1, "", ""},
        {"P2_Volts2Gauss", -1e7, 1e7, 0.01, 0, -1, "", ""},
    });
    // The limits clamp at both ends, as 2 becomes 1 and -100 becomes -99.999. The gain
    // -0.000123456 shows as -1.235e-04 but is held whole; in a field that rounds its value to four
    // decimals it would shrink to -0.0001.
    ExpectEntries(f.page, {
        {"P1_Prop", 2, 1, "1.000e+00"},
        {"P2_Prop", -0.000123456, -0.000123456, "-1.235e-04"},
        {"P1_SlewLimit", 100, 99.999, "99.9990"},
        {"P2_SlewLimit", -100, -99.999, "-99.9990"},
        {"P1_OutMax", -1, 0, "0.0000"},
        {"P2_OutMax", 12, 11, "11.0000"},
        {"P1_Volts2Gauss", 1500.26, 1500.26, "1.5003e+03"},
    });
    ExpectSpinBoxesRightAligned(f.page);
    // The "Positive Only Output" box sits between two springs.
    for (const char* row : {"P1_LayoutOutMin", "P2_LayoutOutMin"}) {
        // The count is asserted first because itemAt() returns null past the end and the next
        // lines dereference it. A spring on either side is what keeps the box centred when the row
        // widens.
        auto* layout = f.find<QHBoxLayout>(row);
        ASSERT_EQ(layout->count(), 3) << row;
        EXPECT_NE(layout->itemAt(0)->spacerItem(), nullptr) << row;
        EXPECT_NE(layout->itemAt(1)->widget(), nullptr) << row;
        EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr) << row;
    }
}

// An exponent field cut at its right edge shows another number: 1.2346e+04
// read as 1.2346e+0. The fields take the width their longest value needs,
// and a row too narrow for its caption and field puts the field under the
// caption; at the page's 250 pixels neither is cut.
TEST_F(J31Forms, ExponentFieldsAndTheirCaptionsAreNeverCut)
{
    CalibrationForm calibration;
    PidForm pid;
    for (QWidget* page : {&calibration.page, &pid.page}) {
        // The list is built before the loop resizes anything, so it holds the form's own width and
        // then 250. The PID page is measured at 254 and 250; the calibration page is already 250
        // wide.
        for (int width : {page->width(), 250}) {
            page->resize(width, page->height());
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
            // Lets the layouts settle after the resize; widths read earlier could belong to the
            // previous size.
            QApplication::processEvents();
            const QList<PlotKit::QScienceSpinBox*> fields = page->findChildren<PlotKit::QScienceSpinBox*>();
            // Without this, a page that had lost its exponent fields would pass, since the loop
            // below would have nothing to check.
            EXPECT_FALSE(fields.isEmpty());
            for (PlotKit::QScienceSpinBox* field : fields) {
                // Fields on tab pages behind the current one are not visible and may not have been
                // laid out at this size, so their geometry proves nothing.
                if (!field->isVisible())
                    continue;
                EXPECT_GE(field->width(), field->minimumSizeHint().width()) << Str(field->objectName()) << " " << width;
                // The field's parent must be laid out by a QFormLayout directly. Moving a field
                // into a nested layout or another kind of layout ends the test here, since the
                // caption is found through the form row.
                auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
                ASSERT_NE(form, nullptr) << Str(field->objectName());
                int row = -1;
                QFormLayout::ItemRole role;
                form->getWidgetPosition(field, &row, &role);
                // A row keeps its number and roles when the field is wrapped under its caption, so
                // this finds the caption in either arrangement. A field in a row without a label
                // widget would leave nothing to measure.
                QWidget* caption = form->itemAt(row, QFormLayout::LabelRole)->widget();
                EXPECT_GE(caption->width(), caption->minimumSizeHint().width()) << Str(caption->objectName()) << " " << width;
                // Both rectangles are in the coordinates of the same parent, so they can be
                // compared directly. The check holds whether the field stands beside its caption
                // or below it.
                EXPECT_FALSE(caption->geometry().intersects(field->geometry())) << Str(caption->objectName());
            }
        }
    }
}

// Reads the value and not the text, because with three digits 0.5 and 0.500001 both show as
// 5.000e-01. It also proves that the field keeps at least six decimals; with fewer, the step would
// be rounded away.
TEST_F(J31Forms, ProportionalGainStepsByTheSingleStepWithTheArrowKeys)
{
    PidForm f;
    f.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    auto* prop = f.find<QDoubleSpinBox>("P1_Prop");
    prop->setValue(0.5);
    prop->setFocus();
    QTest::keyClick(prop, Qt::Key_Up);
    // One step of 0.000001 up gives 0.500001, and two down from there give 0.499999. The step has
    // no exact binary form, so these sums are compared with a small tolerance.
    EXPECT_DOUBLE_EQ(prop->value(), 0.500001);
    QTest::keyClick(prop, Qt::Key_Down);
    QTest::keyClick(prop, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(prop->value(), 0.499999);
    prop->setValue(1.0);
    QTest::keyClick(prop, Qt::Key_Up);
    // At the maximum of 1 a further step is clamped and does not wrap round to -1. The result is
    // the limit itself, so an exact comparison is right.
    EXPECT_EQ(prop->value(), 1.0);
}

TEST_F(J31Forms, FormsKeepAGivenObjectNameAndTranslateInTheirOwnContext)
{
    // Code generated from a form sets the page's object name only when it is still empty, so a
    // page named before setupUi keeps its name. The default names checked in the tests above apply
    // to pages without one.
    ExpectKeepsAGivenObjectName<Ui_J31DataPage>("DataPageOfBoard16");
    ExpectKeepsAGivenObjectName<Ui_J31SetupPage>("SetupPageOfBoard16");
    ExpectKeepsAGivenObjectName<Ui_J31CalibrationPage>("CalibrationPageOfBoard16");
    ExpectKeepsAGivenObjectName<Ui_J31PIDCalibrationPage>("PidPageOfBoard16");
    // Qt looks a translation up by context and source text together. The context is the form's
    // class name, so renaming a form or changing a caption by one letter would orphan its existing
    // translations.
    ExpectRetranslatedInOwnContext<Ui_J31DataPage>("J31DataPage", {{"P2_DevMode", "UNKNOWN MODE"}, {"Probe2Box", "Probe B"}});
    ExpectRetranslatedInOwnContext<Ui_J31SetupPage>("J31SetupPage", {{"label_10", "Save Settings to NVR"}});
    ExpectRetranslatedInOwnContext<Ui_J31CalibrationPage>("J31CalibrationPage",
                                                          {{"TempCompCBox", "Enable Temp. Compensation"}});
    ExpectRetranslatedInOwnContext<Ui_J31PIDCalibrationPage>("J31PIDCalibrationPage",
                                                             {{"TempCompBox_2", "Probe B Magnet Control"}});
}

// The values are picked to be long, so that a field too narrow for its number shows up in the
// pictures.
TEST_F(J31Forms, Screenshots)
{
    DataForm data;
    // QAbstractSpinBox has no setValue(), so the value goes in through the property, which works
    // alike for plain and exponent fields. With three decimals and the suffix this one reads
    // -12345.678 G.
    data.find<QAbstractSpinBox>("Probe1Field")->setProperty("value", -12345.678);
    data.find<QAbstractSpinBox>("CommandOut2")->setProperty("value", -10.5);
    data.find<QAbstractSpinBox>("P2_FC")->setProperty("value", 99999.9);
    data.find<QLabel>("P1_DevMode")->setText(QStringLiteral("ANALOG CLOSED LOOP"));
    ShootForm(data.page, "j31", "J31DataPage");
    SetupForm setup;
    // The combos are empty as built and would be drawn blank. Here a row gives the items of a
    // combo; for the calibration tables below it gives the column titles and the number of rows.
    Dress(setup.page, {{"AveragingCombo", {"1.000e-01"}}, {"P1_ProbeType", {"HFP 2.5", "HFP 30"}},
                       {"P2_ProbeType", {"HFP 30"}}, {"ModeSelectProbe1", {"Analog Closed Loop"}},
                       {"ModeSelectProbe2", {"Digital Closed Loop"}}});
    ShootForm(setup.page, "j31", "J31SetupPage");
    // The first picture has the help text open, as the form starts. The second has it hidden, and
    // takes another name so that both pictures are kept.
    setup.find("SaveRecallHelpLabel")->hide();
    ShootForm(setup.page, "j31", "J31SetupPage_help_hidden");
    CalibrationForm calibration;
    Dress(calibration.page, {{"CalibrationView1", {"Gain", "Offset"}, 2}, {"CalibrationView2", {"Gain", "Offset"}, 2},
                             {"CalibrationView7", {"Gain", "Offset"}, 2}, {"CalibrationView8", {"Gain", "Offset"}, 2}});
    calibration.find<QAbstractSpinBox>("P1_Gauss2Volts")->setProperty("value", 12345.678);
    // Uses all nine decimals on a five-digit number with a sign. A double near 12345 resolves
    // about 2e-12, so the last digit is still exact on screen.
    calibration.find<QAbstractSpinBox>("P1_tempCo_A0")->setProperty("value", -12345.000000001);
    ShootForm(calibration.page, "j31", "J31CalibrationPage");
    PidForm pid;
    pid.find<QAbstractSpinBox>("P1_Prop")->setProperty("value", -0.000123456);
    // The lower limit, shown as -1.0000e+07: with the sign and four digits after the point it is
    // among the longest texts this field can show.
    pid.find<QAbstractSpinBox>("P2_Volts2Gauss")->setProperty("value", -1e7);
    ShootForm(pid.page, "j31", "J31PIDCalibrationPage");
}
