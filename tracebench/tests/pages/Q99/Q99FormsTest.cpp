// The Q99 page's forms as the page takes them: every widget the page
// addresses by name, what it shows before the page touches it, the few
// connections the forms make themselves, and how the style sheets colour
// and set the displays. Its "Ionization Chamber" tab is the Q77 chamber
// form, checked with the Q77 forms.
#include "pages/SharedFormChecks.h"

#include "ui_Q99CalibrationPage.h"
#include "ui_Q99DataPage.h"
#include "ui_Q99SetupPage.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include <climits>

using namespace FormTest;

namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name.
struct Q99Forms : FormsTest
{
};

using DataForm = Built<Ui_Q99DataPage>;
using CalibrationForm = Built<Ui_Q99CalibrationPage>;
using SetupForm = Built<Ui_Q99SetupPage>;

} // namespace

// ---------------------------------------------------------------------------
// The data form.

TEST_F(Q99Forms, DataFormHasEveryWidgetWithItsCaption)
{
    // Built supplies the page widget, the generated form object and a find by object name. Each
    // test builds its own, so no changed state carries over.
    DataForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q99DataPage");
    ExpectDataFormCatalogue(f.page);
}

// The check is in the shared helpers, so a change to the box's details in this form must still fit
// that common expectation.
TEST_F(Q99Forms, DataFormHCCBoxShowsAndHidesExactlyItsEightDetails)
{
    DataForm f;
    ExpectHCCBoxHidesItsEightDetails(f.page);
}

TEST_F(Q99Forms, DataFormReadoutsGreenOnBlackGreyWhenDisabled)
{
    DataForm f;
    ExpectDataFormLooks(f.page);
}

// ---------------------------------------------------------------------------
// The calibration form.

TEST_F(Q99Forms, CalibrationFormHasEveryWidgetWithItsCaption)
{
    CalibrationForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q99CalibrationPage");
    EXPECT_EQ(Name(f.page.windowTitle()), "Calibration");
    // Each row is the tab's object name, its caption and its tool tip, in tab order.
    ExpectTabs(f.page, "tabWidget", {{"Cap1CalTab", "Cap 1", "Channel calibration for small capacitor."},
                                     {"Cap2CalTab", "Cap 2", "Channel calibration for large capacitor."},
                                     {"HCCTab", "HCC", "High Current Channel"},
                                     {"AnalogTab", "Analog", "Analog input and output calibration."},
                                     {"HVTab", "HV", "High Voltage"}});
    // Object names are grouped by class name. Code that uses a widget through the generated form
    // depends on both, so renaming a widget or changing its class in the form must be matched
    // here.
    ExpectKinds(f.page, {
        {"QGroupBox", {"CalCurrentBox", "groupBox_4", "groupBox_5", "groupBox_6"}},
        {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentLowRadio", "CalCurrentHighRadio", "CalCurrentChannelRadio",
                          "CalCurrentHCCRadio", "CalCurrentHCCIVCRadio"}},
        {"QButtonGroup", {"CalCurrentValueGroup", "CalCurrentChannelGroup"}},
        {"QFrame", {"line"}},
        {"QSpinBox", {"CalCurrentChannelEdit", "Calibration1ChannelEdit", "Calibration2ChannelEdit"}},
        {"QWidget", {"widget_4", "widget_5"}},
        {"PlotKit::VRXTableView", {"CalibrationView1", "CalibrationView2", "HCCCalibrationView1", "HCCCalibrationView5",
                                   "HCCCalibrationView10", "HCCCalibrationView20", "HCCIVCCalibrationView1",
                                   "HCCIVCCalibrationView2"}},
        {"QTableView", {"CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView", "HVADCCalView",
                        "HVExtADCCalView"}},
        {"QPushButton", {"Calibrate1Button", "calibration1SaveButton", "calibration1LoadButton", "Calibrate2Button",
                         "calibration2SaveButton", "calibration2LoadButton", "HCCCalibrateButton",
                         "HCCIVCCalibrate1Button", "HCCIVCCalibrate2Button", "HVCalButton", "HVExtCalButton",
                         "ClearCalibrationButton"}},
        {"QHBoxLayout", {"CalibrateLayout", "CalibrateLayout_2", "CalibrateLayout_3"}},
    });
    // The question marks in the Low and High captions stand until the page puts in real currents;
    // the retranslation test below replaces these same texts.
    ExpectCaptions(f.page, {
        {"CalCurrentBox", "Calibration Current"}, {"CalCurrentOffRadio", "Off"}, {"CalCurrentLowRadio", "Low (? nA)"},
        {"CalCurrentHighRadio", "High (? nA)"}, {"CalCurrentChannelRadio", "Channel:"},
        {"CalCurrentHCCRadio", "HCC I-V"}, {"CalCurrentHCCIVCRadio", "HCC IVC"}, {"label", "Channel:"},
        {"Calibrate1Button", "Calibrate"}, {"calibration1SaveButton", "Save to file..."},
        {"calibration1LoadButton", "Load..."}, {"label_2", "Channel:"}, {"Calibrate2Button", "Calibrate"},
        {"calibration2SaveButton", "Save to file..."}, {"calibration2LoadButton", "Load..."},
        {"HCCCalibrateButton", "Calibrate"}, {"HCCIVCCalibrate1Button", "Calibrate"},
        {"HCCIVCCalibrate2Button", "Calibrate"}, {"label_3", "Output:"}, {"label_4", "Input:"},
        {"groupBox_4", "HV DAC"}, {"groupBox_5", "HV Readback ADC"}, {"HVCalButton", "Calibrate"},
        {"groupBox_6", "HV External Readback ADC"}, {"HVExtCalButton", "Calibrate"},
        {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // Kept as an int so that it can be compared as a plain number with the scroll bar property.
    const int off = Qt::ScrollBarAlwaysOff;
    // Each row is object, property and expected value. Two current radios start checked at once,
    // Off and Channel, which is possible because they belong to different button groups. More rows
    // are appended below before the one check.
    std::vector<Property> properties{
        {"CalibrationView1", "cornerButtonText", "10 pF"}, {"CalibrationView2", "cornerButtonText", "1000 pF"},
        {"HCCCalibrationView1", "cornerButtonText", "1 µA"}, {"HCCCalibrationView5", "cornerButtonText", "5 µA"},
        {"HCCCalibrationView10", "cornerButtonText", "25 µA"}, {"HCCCalibrationView20", "cornerButtonText", "100 µA"},
        {"HCCIVCCalibrationView1", "cornerButtonText", "100 pF"},
        {"HCCIVCCalibrationView2", "cornerButtonText", "3400 pF"},
        {"CalCurrentHCCRadio", "toolTip", "High Current Channel"},
        {"calibration1SaveButton", "toolTip", "Save the calibration factors to a file."},
        {"calibration2SaveButton", "toolTip", "Save the calibration factors to a file."},
        {"CalCurrentOffRadio", "checked", true}, {"CalCurrentChannelRadio", "checked", true},
        {"CalCurrentChannelEdit", "enabled", true}, {"HVExtCalButton", "enabled", false},
        {"line", "frameShape", int(QFrame::HLine)},
    };
    // These eight are the VRXTableView tables, whose corner button can be used; the five plain
    // QTableView tables below have it disabled.
    for (const char* view : {"CalibrationView1", "CalibrationView2", "HCCCalibrationView1", "HCCCalibrationView5",
                             "HCCCalibrationView10", "HCCCalibrationView20", "HCCIVCCalibrationView1",
                             "HCCIVCCalibrationView2"})
        properties.push_back({view, "cornerButtonEnabled", true});
    for (const char* view : {"CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView", "HVADCCalView",
                             "HVExtADCCalView"})
        properties.push_back({view, "cornerButtonEnabled", false});
    // These tables hold a single row when dressed for the renders, so they need no vertical scroll
    // bar.
    for (const char* view : {"HCCCalibrationView1", "HCCCalibrationView5", "HCCCalibrationView10",
                             "HCCCalibrationView20", "HCCIVCCalibrationView1", "HCCIVCCalibrationView2"})
        properties.push_back({view, "verticalScrollBarPolicy", off});
    ExpectProperties(f.page, properties);
    // Every table: no grid, no horizontal scroll bar; all but three also a
    // stretched last column and low rows.
    const QSet<QString> defaultHeaders{"CalibrationView2", "CalibrationViewOutput", "CalibrationViewInput"};
    // findChildren also returns subclasses, so the 8 VRXTableView and 5 plain QTableView tables
    // are counted together: 13.
    const QList<QTableView*> tables = f.page.findChildren<QTableView*>();
    EXPECT_EQ(tables.size(), 13);
    for (QTableView* table : tables) {
        const std::string name = Name(table->objectName());
        EXPECT_FALSE(table->showGrid()) << name;
        EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
        // True for ten of the thirteen tables; the three named in defaultHeaders keep an
        // unstretched last column.
        const bool low = !defaultHeaders.contains(table->objectName());
        EXPECT_EQ(table->horizontalHeader()->stretchLastSection(), low) << name;
        // Row heights are checked for the low tables only; the other three are left with whatever
        // the style gives them.
        if (low) {
            EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 16) << name;
            EXPECT_EQ(table->verticalHeader()->minimumSectionSize(), 14) << name;
        }
    }
    // The columns are minimum, maximum, step, starting value, decimals, suffix and the special
    // text for the minimum. Decimals are -1 for integer boxes. The two calibration channels start
    // at 0, which shows as "All 64", while the current channel starts at 1 and has no such entry.
    ExpectRanges(f.page, {
        {"CalCurrentChannelEdit", 1, 64, 1, 1, -1, "", ""},
        {"Calibration1ChannelEdit", 0, 64, 1, 0, -1, "", "All 64"},
        {"Calibration2ChannelEdit", 0, 64, 1, 0, -1, "", "All 64"},
    });
    // With tracking off, a half-typed channel is not reported: typing 12 does not first announce
    // channel 1.
    ExpectNoKeyboardTracking(f.page, {"CalCurrentChannelEdit", "Calibration1ChannelEdit", "Calibration2ChannelEdit"});
    ExpectSpinBoxesRightAligned(f.page);
    ExpectThemeIcons(f.page, {{"Calibrate1Button", "align-vertical-center"},
                              {"Calibrate2Button", "align-vertical-center"},
                              {"calibration1SaveButton", "document-save"}, {"calibration2SaveButton", "document-save"},
                              {"calibration1LoadButton", "document-open"}, {"calibration2LoadButton", "document-open"},
                              {"HCCCalibrateButton", "align-vertical-center"}, {"HVCalButton", "align-vertical-center"},
                              {"ClearCalibrationButton", "run-build-clean"}});
    // This button is looked up through its base class and must have no icon, unlike HVCalButton
    // beside it in the list above.
    EXPECT_TRUE(f.find<QAbstractButton>("HVExtCalButton")->icon().isNull());
}

// The calibration current has two independent choices, its value and its destination. The channel
// field belongs to the second one, so it may be used only while the Channel radio is checked.
TEST_F(Q99Forms, CalibrationFormOneButtonOfEachGroupAndTheChannelWithItsRadio)
{
    CalibrationForm f;
    ExpectGroup(f.page, "CalCurrentValueGroup", {"CalCurrentOffRadio", "CalCurrentLowRadio", "CalCurrentHighRadio"});
    ExpectGroup(f.page, "CalCurrentChannelGroup",
                {"CalCurrentChannelRadio", "CalCurrentHCCRadio", "CalCurrentHCCIVCRadio"});
    // The clicks run in order, each with the expected enabled state of the channel field
    // afterwards. A click in the value group leaves that state alone: High comes after Channel and
    // still finds it enabled, while Off comes after HCC IVC and finds it disabled.
    ExpectRadioClicks(f.page, {"CalCurrentValueGroup", "CalCurrentChannelGroup"}, "CalCurrentChannelEdit",
                      {{"CalCurrentHCCRadio", false}, {"CalCurrentLowRadio", false}, {"CalCurrentChannelRadio", true},
                       {"CalCurrentHighRadio", true}, {"CalCurrentHCCIVCRadio", false}, {"CalCurrentOffRadio", false},
                       {"CalCurrentChannelRadio", true}});
    // Each row sets a value and expects the stored value and the shown text. Values outside the
    // range are clamped: 65 becomes 64, and -1 becomes 0, which reads "All 64".
    ExpectEntries(f.page, {
        {"Calibration1ChannelEdit", 0, 0, "All 64"},
        {"Calibration1ChannelEdit", 1, 1, "1"},
        {"Calibration1ChannelEdit", 65, 64, "64"},
        {"Calibration2ChannelEdit", -1, 0, "All 64"},
        {"Calibration2ChannelEdit", 64, 64, "64"},
        {"CalCurrentChannelEdit", 0, 1, "1"},
        {"CalCurrentChannelEdit", 70, 64, "64"},
    });
    auto* channel = f.find<QSpinBox>("Calibration1ChannelEdit");
    // The special text is just how the minimum is displayed, so one step up from "All 64" must
    // reach channel 1.
    channel->setValue(0);
    channel->stepBy(1);
    EXPECT_EQ(channel->value(), 1);
}

// ---------------------------------------------------------------------------
// The setup form.

TEST_F(Q99Forms, SetupFormHasEveryWidgetWithItsCaption)
{
    SetupForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q99SetupPage");
    EXPECT_EQ(Name(f.page.windowTitle()), "Setup");
    // The other tests select these pages by index, so their order matters: the HCC tab is 2 and
    // the Peak tab is 3.
    ExpectTabs(f.page, "SetupTabWidget", {{"MeasuringTab", "Measuring", ""}, {"TriggerTab", "Trigger", ""},
                                          {"DoseTab", "HCC", ""}, {"PeakTab", "Peak", ""}});
    // Names do not always tell the class: ICModeGroupBox is a check box, while regressionCBox is a
    // group box. Code that calls class-specific methods must follow this list, not the names.
    ExpectKinds(f.page, {
        {"QFrame", {"DataRateBox", "AdvancedBox", "OffsetSubtractionBox", "HVBox", "AveragingBox", "ActuatorBox"}},
        {"QComboBox", {"IntegrationTimeCombo", "CapCombo", "AveragingCombo", "HCCModeCombo", "HCCRangeCombo",
                       "HCCCapCombo"}},
        {"QSpinBox", {"SubsamplesEdit", "CurrentRangeEdit", "ChargeRangeEdit", "SampleRateEdit", "FilterEdit",
                      "ResetStartTimeEdit1", "ResetStartTimeEdit2", "ResetEndTimeEdit1", "ResetEndTimeEdit2",
                      "FirstSampleTimeEdit", "SampleIntervalEdit", "CycleLengthEdit", "HVEdit", "HVReadback",
                      "HVHighLimitEdit", "HVLowLimitEdit", "HCCFilterEdit", "HCCTargetDoseEdit", "peaksEdit",
                      "RegressionThresholdEdit", "RegressionWindowEdit", "RegressionWeightingEdit"}},
        {"QDoubleSpinBox", {"HCCMonitorDoseEdit"}},
        {"QCheckBox", {"AdvancedParametersCheckbox", "ICModeGroupBox", "ActuatorCBox", "TimesliceModeCBox",
                       "HCCCombineCBox", "HCCImmediateDataCBox", "BeamEnableCBox"}},
        {"QToolButton", {"TimingHelpButton", "HVEnableButton"}},
        {"QLabel", {"ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "HVMaxLabel", "DoseReadbackLabel",
                    "DoseReadback"}},
        {"QPushButton", {"ZeroNowButton", "ZeroClearButton", "SaveConfigurationButton"}},
        {"QwwLed", {"ZeroingLED", "ActuatorALED", "ActuatorBLED", "BeamEnableLED", "HCCTargetReachedLED"}},
        {"Tracebench::TriggerSetupWidget", {"TriggeringBox"}},
        {"QGroupBox", {"groupBox", "regressionCBox"}},
        {"QHBoxLayout", {"AveragingWidget"}},
    });
    // BeamEnableCBox has an empty caption on purpose of layout: its text is the separate label
    // "Beam Enable:" in label_31.
    ExpectCaptions(f.page, {
        {"label", "Integration Time:"}, {"label_2", "s"}, {"label_3", "Subsamples:"}, {"label_4", "Capacitor:"},
        {"label_5", "Range:"}, {"label_6", "Sample Rate:"}, {"label_7", "Filter:"},
        {"AdvancedParametersCheckbox", "Use advanced config"}, {"TimingHelpButton", "?"}, {"label_8", "Timing"},
        {"ResetTimeSmallCapLabel", "10 pF"}, {"ResetTimeBigCapLabel", "1000 pF"}, {"label_9", "Reset Start:"},
        {"label_10", "Reset End:"}, {"label_11", "First Sample:"}, {"label_12", "Interval:"},
        {"label_13", "Cycle Length:"}, {"label_14", "Offset"}, {"ZeroNowButton", "Zero"}, {"ZeroClearButton", "Clear"},
        {"label_15", "High Voltage"}, {"label_16", "Max:"}, {"HVMaxLabel", "0 V"}, {"HVEnableButton", "HV:"},
        {"label_17", "Limits:"}, {"label_18", "High:"}, {"label_19", "Low:"}, {"label_20", "Analogs"},
        {"ICModeGroupBox", "Ion Chamber Mode"}, {"label_21", "Averaging Period:"}, {"label_22", "s"},
        {"label_23", "Actuator:"}, {"ActuatorCBox", "On"}, {"label_24", "In"}, {"label_25", "Out"},
        {"TimesliceModeCBox", "Time-slice Mode"}, {"label_26", "Mode:"}, {"label_27", "I-V Range:"},
        {"label_28", "Capacitor:"}, {"HCCCombineCBox", "Combine Channels"}, {"label_29", "Filter:"},
        {"HCCImmediateDataCBox", "Align with channel data"}, {"groupBox", "Dosimetry"},
        {"label_30", "Target Charge:"}, {"DoseReadbackLabel", "Dose Remaining:"}, {"DoseReadback", "0"},
        {"label_31", "Beam Enable:"}, {"BeamEnableCBox", ""}, {"label_32", "Target Reached:"},
        {"label_33", "Monitor Charge:"}, {"regressionCBox", "Gaussian Fit"}, {"label_34", "Peaks:"},
        {"label_35", "Noise Threshold:"}, {"label_36", "Window:"}, {"label_37", "+/-"}, {"label_38", "Weighting:"},
        {"SaveConfigurationButton", "Save Configuration"},
    });
    // The two capacitor headings are tied to the reset end editors of their columns, not to the
    // reset start editors above them.
    ExpectBuddies(f.page, {{"ResetTimeSmallCapLabel", "ResetEndTimeEdit1"}, {"ResetTimeBigCapLabel", "ResetEndTimeEdit2"}});
    ExpectThemeIcons(f.page, {{"TimingHelpButton", "help-about"}});
}

TEST_F(Q99Forms, SetupFormStartsAsThePageExpectsIt)
{
    SetupForm f;
    // These six frames are passed to the shared check of what setup forms have in common.
    ExpectSetupFormCommons(f.page, {"DataRateBox", "AdvancedBox", "OffsetSubtractionBox", "HVBox", "AveragingBox",
                                    "ActuatorBox"});
    // In Qt, AlignTrailing has the same value as AlignRight, so the mask is 0x02 with 0x80 for the
    // vertical centre, or 0x82.
    const int right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
    // The combos start with a count of 0 because their entries are not part of the form. Code that
    // reads a current entry must fill them first.
    ExpectProperties(f.page, {
        {"IntegrationTimeCombo", "editable", true}, {"IntegrationTimeCombo", "count", 0},
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "count", 0}, {"CapCombo", "count", 0},
        {"HCCModeCombo", "count", 0}, {"HCCRangeCombo", "count", 0}, {"HCCCapCombo", "count", 0},
        {"SubsamplesEdit", "toolTip", "Conversions per sample (averaging)."}, {"label_3", "wordWrap", true},
        {"TimingHelpButton", "checkable", true}, {"TimingHelpButton", "checked", false},
        {"AdvancedParametersCheckbox", "checked", false}, {"ICModeGroupBox", "checked", false},
        {"label_20", "alignment", int(Qt::AlignCenter)}, {"label_8", "alignment", int(Qt::AlignCenter)},
        {"ResetTimeSmallCapLabel", "alignment", int(Qt::AlignCenter)},
        {"ResetTimeBigCapLabel", "alignment", int(Qt::AlignCenter)},
        {"label_9", "alignment", right}, {"label_10", "alignment", right}, {"label_11", "alignment", right},
        {"label_12", "alignment", right}, {"label_13", "alignment", right}, {"DoseReadback", "alignment", right},
    });
    // A double, because one table serves both integer and floating-point boxes; INT_MAX is
    // represented exactly.
    const double intMax = INT_MAX;
    // Two boxes have a range of a single value, peaksEdit at 1 and RegressionWeightingEdit at 2,
    // so they work as displays. HCCMonitorDoseEdit is the one box here with decimals, 3 of them,
    // which fits its step of 0.001.
    ExpectRanges(f.page, {
        {"SubsamplesEdit", 1, 255, 1, 1, -1, "", ""},
        {"CurrentRangeEdit", 1, 1000000, 1, 100, -1, " nA", ""},
        {"ChargeRangeEdit", 1, 1000000, 1, 1, -1, " pC", ""},
        {"SampleRateEdit", 0, 1000000, 1, 1000000, -1, " Hz", ""},
        {"FilterEdit", 0, 15, 1, 0, -1, "", ""},
        {"ResetStartTimeEdit1", 0, intMax, 1, 0, -1, " µs", ""},
        {"ResetStartTimeEdit2", 0, intMax, 1, 0, -1, " µs", ""},
        {"ResetEndTimeEdit1", 0, intMax, 1, 20, -1, " µs", ""},
        {"ResetEndTimeEdit2", 0, intMax, 1, 20, -1, " µs", ""},
        {"FirstSampleTimeEdit", 0, 65535, 1, 30, -1, " µs", ""},
        {"SampleIntervalEdit", 0, intMax, 1, 25, -1, " µs", ""},
        {"CycleLengthEdit", 0, intMax, 1, 200, -1, " µs", ""},
        {"HVEdit", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVReadback", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVHighLimitEdit", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVLowLimitEdit", -5000, 5000, 1, 0, -1, " V", ""},
        {"HCCFilterEdit", 0, 15, 1, 0, -1, "", ""},
        {"HCCTargetDoseEdit", -1720000, 1720000, 1000, 0, -1, " nC", ""},
        {"HCCMonitorDoseEdit", 0, 100000, 0.001, 0, 3, " nC", ""},
        {"peaksEdit", 1, 1, 1, 1, -1, "", ""},
        {"RegressionThresholdEdit", 0, 99, 1, 15, -1, " %", ""},
        {"RegressionWindowEdit", 1, 127, 1, 5, -1, "", ""},
        {"RegressionWeightingEdit", 2, 2, 1, 2, -1, "", ""},
    });
    // These show values without letting the user type; the keyboard side is tested for the last
    // two of them further down.
    ExpectReadOnlyDisplays(f.page, {"CurrentRangeEdit", "ChargeRangeEdit", "SampleRateEdit", "HVReadback",
                                    "peaksEdit", "RegressionWeightingEdit"});
    ExpectNoKeyboardTracking(f.page, {"SubsamplesEdit", "FilterEdit", "ResetStartTimeEdit1", "ResetStartTimeEdit2",
                                      "ResetEndTimeEdit1", "ResetEndTimeEdit2", "FirstSampleTimeEdit",
                                      "SampleIntervalEdit", "CycleLengthEdit", "HVEdit", "HVHighLimitEdit",
                                      "HVLowLimitEdit", "HCCFilterEdit", "RegressionThresholdEdit",
                                      "RegressionWindowEdit"});
    // The false reverses the check: both dose fields must keep tracking on, so they report values
    // while the user is still typing.
    ExpectNoKeyboardTracking(f.page, {"HCCTargetDoseEdit", "HCCMonitorDoseEdit"}, false);
    ExpectSpinBoxesRightAligned(f.page);
}

TEST_F(Q99Forms, SetupFormEditorsKeepTheirLimits)
{
    SetupForm f;
    // Most rows show clamping, such as 300 subsamples becoming 255. The others check that INT_MAX
    // passes through a cycle length unchanged, and that 1.23456 is rounded to three decimals,
    // 1.235. The text includes the suffix.
    ExpectEntries(f.page, {
        {"SubsamplesEdit", 0, 1, "1"},
        {"SubsamplesEdit", 300, 255, "255"},
        {"FilterEdit", 20, 15, "15"},
        {"HCCFilterEdit", -1, 0, "0"},
        {"FirstSampleTimeEdit", 70000, 65535, "65535 µs"},
        {"CycleLengthEdit", double(INT_MAX), double(INT_MAX), "2147483647 µs"},
        {"ResetStartTimeEdit1", -5, 0, "0 µs"},
        {"HVLowLimitEdit", -6000, -5000, "-5000 V"},
        {"HCCTargetDoseEdit", -2000000, -1720000, "-1720000 nC"},
        {"HCCMonitorDoseEdit", 1.23456, 1.235, "1.235 nC"},
        {"peaksEdit", 3, 1, "1"},
        {"RegressionWeightingEdit", 0, 2, "2"},
    });
    auto* target = f.find<QSpinBox>("HCCTargetDoseEdit");
    target->setValue(0);
    // The step is 1000, so one step down from 0 gives -1000; the range allows negative targets.
    target->stepBy(-1);
    EXPECT_EQ(target->value(), -1000);
    auto* monitor = f.find<QDoubleSpinBox>("HCCMonitorDoseEdit");
    monitor->setValue(0);
    // One step must still be visible with the box's three decimals, so the text is checked and not
    // just the value.
    monitor->stepBy(1);
    EXPECT_EQ(Name(monitor->text()), "0.001 nC");
}

TEST_F(Q99Forms, SetupFormTypingIsTakenWhenEditingFinishesButForTheDoseFields)
{
    SetupForm f;
    // The page must be shown, since the checks below send key events to its widgets.
    f.page.show();
    ExpectTakenWhenEditingFinishes(f.page, "SubsamplesEdit", QStringLiteral("120"), 120);

    // HCCMonitorDoseEdit is on the HCC tab, which has to be in front before it is typed into.
    f.find<QTabWidget>("SetupTabWidget")->setCurrentIndex(2);
    auto* monitor = f.find<QDoubleSpinBox>("HCCMonitorDoseEdit");
    // The overload is named because valueChanged of QDoubleSpinBox can have a text version as
    // well, depending on the Qt version.
    QSignalSpy keystrokes(monitor, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    monitor->selectAll();
    QTest::keyClicks(monitor, QStringLiteral("12"));
    // With tracking on, "1" and then "12" each change the value, which gives two signals. With
    // tracking off there would be none before the edit is finished.
    EXPECT_EQ(keystrokes.count(), 2);

    f.find<QTabWidget>("SetupTabWidget")->setCurrentIndex(3);
    // Both boxes sit on the Peak tab selected above and must hold their values against typing.
    ExpectKeysIgnored(f.page, {"peaksEdit", "RegressionWeightingEdit"});
}

TEST_F(Q99Forms, SetupFormLooks)
{
    SetupForm f;
    // The same size as the setup form's render below, so the looks are checked at the size that is
    // shot.
    f.page.resize(340, 860);
    ExpectYellowWhileChecked(f.page, "HVEnableButton");
    ExpectGreenOnBlack(f.page, {"CurrentRangeEdit", "SampleRateEdit"});
    // The column heads of the integrator timing are underlined; the editors
    // use the sheet's font, the rest the page's 8 pt.
    for (const char* name : {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel"})
        EXPECT_TRUE(f.find(name)->font().underline()) << name;
    // A row caption serves as the counterexample: it is not underlined, so the underline applies
    // to the headings and not to labels in general.
    EXPECT_FALSE(f.find("label_9")->font().underline());
    EXPECT_EQ(f.find("label_9")->font().pointSize(), 8);
    // One spin box, one combo and one floating-point box stand for the editors.
    for (const char* name : {"SubsamplesEdit", "IntegrationTimeCombo", "HCCMonitorDoseEdit"}) {
        EXPECT_EQ(f.find(name)->font().pointSize(), 10) << name;
        EXPECT_EQ(Name(f.find(name)->font().family()), "Arial") << name;
    }
    // DoseReadback is on the HCC tab, so that tab is brought to the front before its colours are
    // checked.
    f.find<QTabWidget>("SetupTabWidget")->setCurrentIndex(2);
    ExpectGreenOnBlack(f.page, {"DoseReadback"});
}

// retranslateUi writes the form's own texts again and so wipes out whatever was set at run time.
// Code that replaces these texts must set them again after a retranslation.
TEST_F(Q99Forms, RetranslatingRestoresTheTextsThePageReplaces)
{
    SetupForm setup;
    CalibrationForm calibration;
    DataForm data;
    // None of the expected texts is "47 pF", so a text left unrestored cannot pass by chance.
    const QString replaced = QStringLiteral("47 pF");
    for (const char* name : {"ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "HVMaxLabel", "DoseReadbackLabel",
                             "DoseReadback"})
        setup.find<QLabel>(name)->setText(replaced);
    for (const char* name : {"CalCurrentLowRadio", "CalCurrentHighRadio"})
        calibration.find<QAbstractButton>(name)->setText(replaced);
    // The corner texts are set through VRXTableView's own setter and are read back below as the
    // cornerButtonText property.
    for (const char* name : {"CalibrationView1", "CalibrationView2", "HCCIVCCalibrationView1", "HCCIVCCalibrationView2"})
        calibration.find<PlotKit::VRXTableView>(name)->setCornerButtonText(replaced);
    // The data form's label gets a different text from the others, the one for a dose that is
    // counted up; the form's own text is for the remaining dose.
    data.find<QLabel>("DoseReadbackLabel")->setText(QStringLiteral("Dose Accumulated:"));
    setup.form.retranslateUi(&setup.page);
    calibration.form.retranslateUi(&calibration.page);
    data.form.retranslateUi(&data.page);
    ExpectCaptions(setup.page, {{"ResetTimeSmallCapLabel", "10 pF"}, {"ResetTimeBigCapLabel", "1000 pF"},
                                {"HVMaxLabel", "0 V"}, {"DoseReadbackLabel", "Dose Remaining:"}, {"DoseReadback", "0"}});
    ExpectCaptions(calibration.page, {{"CalCurrentLowRadio", "Low (? nA)"}, {"CalCurrentHighRadio", "High (? nA)"}});
    ExpectProperties(calibration.page, {{"CalibrationView1", "cornerButtonText", "10 pF"},
                                        {"CalibrationView2", "cornerButtonText", "1000 pF"},
                                        {"HCCIVCCalibrationView1", "cornerButtonText", "100 pF"},
                                        {"HCCIVCCalibrationView2", "cornerButtonText", "3400 pF"}});
    ExpectCaptions(data.page, {{"DoseReadbackLabel", "Dose Remaining:"}});
}

// ---------------------------------------------------------------------------
// Renders of every form and tab, with views and combos dressed as the page
// fills them.

TEST_F(Q99Forms, RendersOfEveryFormAndTab)
{
    // The two column headings shared by the dressed calibration tables.
    const QStringList calibration{QStringLiteral("Gain"), QStringLiteral("Offset")};
    {
        // Each form lives in its own block, so it is destroyed before the next one is built and
        // shot.
        DataForm f;
        DressDataForm(f.page, 64, 4);
        ShootTabs(f.page, "q99", "Q99DataPage");
    }
    {
        CalibrationForm f;
        // Each row gives a view, its number of rows and its column headings: 64 rows for the two
        // channel tables, 1 for each HCC and HV table, and 2 and 4 for the analog output and
        // input.
        Dress(f.page, {{"CalibrationView1", 64, calibration}, {"CalibrationView2", 64, calibration},
                       {"HCCCalibrationView1", 1, calibration}, {"HCCCalibrationView5", 1, calibration},
                       {"HCCCalibrationView10", 1, calibration}, {"HCCCalibrationView20", 1, calibration},
                       {"HCCIVCCalibrationView1", 1, calibration}, {"HCCIVCCalibrationView2", 1, calibration},
                       {"CalibrationViewOutput", 2, calibration}, {"CalibrationViewInput", 4, calibration},
                       {"HVDACCalView", 1, calibration}, {"HVADCCalView", 1, calibration},
                       {"HVExtADCCalView", 1, calibration}});
        // Narrow and tall; the size is set after dressing, so the shots are taken with the filled
        // tables at this width.
        f.page.resize(340, 640);
        ShootTabs(f.page, "q99", "Q99CalibrationPage");
    }
    {
        SetupForm f;
        // For a combo the row count is 0 and the list holds its entries. One entry each is enough
        // to show how a typical text fits the width.
        Dress(f.page, {{"IntegrationTimeCombo", 0, {QStringLiteral("1.667e-01")}},
                       {"AveragingCombo", 0, {QStringLiteral("1.667e-01")}},
                       {"CapCombo", 0, {QStringLiteral("1000 pF")}},
                       {"HCCModeCombo", 0, {QStringLiteral("I-V w/ Dig. Integration")}},
                       {"HCCRangeCombo", 0, {QStringLiteral("100uA")}},
                       {"HCCCapCombo", 0, {QStringLiteral("3400 pF")}}});
        // The trigger box is a widget of its own class with its own contents, so it is dressed by
        // a separate helper.
        DressTrigger(f.page);
        f.page.resize(340, 860);
        ShootTabs(f.page, "q99", "Q99SetupPage");
    }
}
