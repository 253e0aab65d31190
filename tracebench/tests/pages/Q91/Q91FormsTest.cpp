// The Q91 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges, defaults, the tab order and the forms' own
// connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q91CalibrationPage.h"
#include "ui_Q91DataPage.h"
#include "ui_Q91SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

namespace {

const QStringList Units = {QStringLiteral("A"),      QStringLiteral("mA"), QStringLiteral("µA"),
                           QStringLiteral("nA"),     QStringLiteral("C"),  QStringLiteral("µC"),
                           QStringLiteral("nC"),     QStringLiteral("pC")};

} // namespace

TEST(Q91Forms, DataFormHoldsUnitsLatestValuesAndBias)
{
    Built<Ui_Q91DataPage> data;
    ExpectKinds(data.page, {{"QLabel", {"label", "label_2"}},
                            {"QComboBox", {"UnitsComboBox"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QSpinBox", {"HVReadback"}}});
    ExpectTexts(data.page, Shared::UnitsAndHighVoltage());
    // The Data form's read-back takes any bias the board reports, wider
    // than the Setup form's.
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectLatestValuesTree(data.page, false);
    EXPECT_EQ(data.find<QTreeView>("dataTreeView")->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
}

TEST(Q91Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q91SetupPage> setup;
    ExpectKinds(setup.page,
                {{"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
                 {"QGroupBox", {"DataRateBox", "HVBox", "TriggeringBox", "BufferSetupBox", "groupBox", "ActuatorBox"}},
                 {"QSpinBox", {"IntegrationTimeEdit", "SubsamplesEdit", "SampleRateEdit", "HVEdit", "HVReadback",
                               "HVHighLimitEdit", "BufferSizeReadback", "BufferSizeEdit", "ResetTimeEdit",
                               "ResetTimeSmall", "ResetTimeBig", "SettleTimeEdit", "SettleTimeSmall", "SettleTimeBig",
                               "SetupTimeEdit", "SetupTimeReadback", "SW1OffsetEdit", "SW1OffsetReadback",
                               "SW1WidthEdit", "SW1WidthReadback"}},
                 {"QComboBox", {"RangeCombo", "CapCombo", "AccumulateCombo", "ProgGainCombo", "AcquisitionModeCombo",
                                "BNCStartGateCombo", "OpticalStartGateCombo", "BNCStopGateCombo",
                                "OpticalStopGateCombo"}},
                 {"QToolButton", {"HVEnableButton"}},
                 {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"}},
                 {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED", "StopOnOpticalLED", "ActuatorALED", "ActuatorBLED"}},
                 {"QCheckBox", {"ContinuityCBox", "ActuatorCBox"}},
                 {"QFrame", {"line_4"}},
                 {"QLabel", {"label_5", "label", "label_25", "label_2", "label_3", "label_15", "label_4", "label_6",
                             "label_7", "label_11", "HVMaxLabel", "label_16", "StartTriggerSourceLabel",
                             "StopTriggerSourceLabel", "label_12", "label_13", "label_14", "BufferSizeLabel",
                             "label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "label_17", "label_18",
                             "label_19", "label_20", "label_21", "label_22", "label_9", "label_10"}}});
    ExpectTabs(setup.page, "tabWidget",
               {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(), Shared::HighVoltage("High Voltage"), Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"label_6", "Prog. Gain:"},
                                         {"StartOnOpticalRadio", "Optical"},
                                         {"StopOnOpticalLED", "", Shared::BufferTip},
                                         {"label_14", "Optical:", Shared::BufferTip},
                                         {"label_20", "SW1 Time:"},
                                         {"label_21", "(Offset)"},
                                         {"label_22", "(Width)"},
                                         {"ContinuityCBox", "Continuity (5V Out)"},
                                         {"ActuatorBox", "Actuator"},
                                         {"ActuatorCBox", "On"},
                                         {"label_9", "In"},
                                         {"label_10", "Out"}}}));
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(), Shared::HighVoltageSpins(), Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 128, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    ExpectProperties(setup.page, {{"SubsamplesEdit", "inputField", true},
                                  {"BufferSizeEdit", "inputField", true},
                                  {"SampleRateEdit", "readbackField", true},
                                  {"RangeCombo", "editable", true},
                                  {"label_2", "wordWrap", true},
                                  {"HVEnableButton", "checkable", true},
                                  {"HVEnableButton", "checked", false},
                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "checkable", true},
                                  {"BufferSetupBox", "checked", false},
                                  {"StartOnInitRadio", "checked", true},
                                  {"StartOnBNCRadio", "checked", false},
                                  {"StartOnOpticalRadio", "checked", false},
                                  {"BNCStartGateCombo", "enabled", false},
                                  {"OpticalStartGateCombo", "enabled", false},
                                  {"BNCStopGateCombo", "enabled", false},
                                  {"OpticalStopGateCombo", "enabled", false},
                                  {"label_16", "margin", 2},
                                  {"StartTriggerSourceLabel", "margin", 2},
                                  {"StartTriggerSourceLabel", "wordWrap", true},
                                  {"StopTriggerSourceLabel", "margin", 2},
                                  {"StopTriggerSourceLabel", "wordWrap", true},
                                  {"label_20", "wordWrap", true},
                                  {"line_4", "frameShape", int(QFrame::HLine)},
                                  {"line_4", "frameShadow", int(QFrame::Sunken)}});
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    for (const char* heading : {"label_16", "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_17",
                                "label_18", "label_19", "label_20"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignRight) << heading;
    for (const char* heading : {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignHCenter) << heading;
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true},
                             {"StopOnBNCLED", false},
                             {"StopOnOpticalLED", false},
                             {"ActuatorALED", false},
                             {"ActuatorBLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectHolds(setup.page, "horizontalLayout", {"ActuatorCBox", "ActuatorALED", "label_9", "ActuatorBLED", "label_10"});
    ExpectCells(setup.page, {{"gridLayout_2", "label_16", 0, 0},
                             {"gridLayout_2", "AcquisitionModeCombo", 0, 1, 1, 2},
                             {"gridLayout_2", "StartTriggerSourceLabel", 1, 0, 3, 1},
                             {"gridLayout_2", "StartOnInitRadio", 1, 1},
                             {"gridLayout_2", "StartOnBNCRadio", 2, 1},
                             {"gridLayout_2", "BNCStartGateCombo", 2, 2},
                             {"gridLayout_2", "StartOnOpticalRadio", 3, 1},
                             {"gridLayout_2", "OpticalStartGateCombo", 3, 2},
                             {"gridLayout_2", "line_4", 4, 0, 1, 3},
                             {"gridLayout_2", "StopTriggerSourceLabel", 5, 0, 3, 1},
                             {"gridLayout_2", "horizontalLayout_4", 5, 1},
                             {"gridLayout_2", "BufferSizeReadback", 5, 2},
                             {"gridLayout_2", "horizontalLayout_5", 6, 1},
                             {"gridLayout_2", "BNCStopGateCombo", 6, 2},
                             {"gridLayout_2", "horizontalLayout_6", 7, 1},
                             {"gridLayout_2", "OpticalStopGateCombo", 7, 2},
                             {"gridLayout", "label_8", 0, 1},
                             {"gridLayout", "ResetTimeSmallCapLabel", 0, 2},
                             {"gridLayout", "ResetTimeBigCapLabel", 0, 3},
                             {"gridLayout", "ResetTimeEdit", 1, 1},
                             {"gridLayout", "ResetTimeSmall", 1, 2},
                             {"gridLayout", "ResetTimeBig", 1, 3},
                             {"gridLayout", "SettleTimeEdit", 2, 1},
                             {"gridLayout", "SettleTimeSmall", 2, 2},
                             {"gridLayout", "SettleTimeBig", 2, 3},
                             {"gridLayout", "SetupTimeEdit", 3, 1},
                             {"gridLayout", "SetupTimeReadback", 3, 2},
                             {"gridLayout", "label_20", 4, 0, 2, 1},
                             {"gridLayout", "SW1OffsetEdit", 4, 1},
                             {"gridLayout", "SW1OffsetReadback", 4, 2},
                             {"gridLayout", "label_21", 4, 3},
                             {"gridLayout", "SW1WidthEdit", 5, 1},
                             {"gridLayout", "SW1WidthReadback", 5, 2},
                             {"gridLayout", "label_22", 5, 3}});
    ExpectHolds(setup.page, "horizontalLayout_4", {"StopOnBufferSizeLED", "label_12"});
    ExpectHolds(setup.page, "horizontalLayout_5", {"StopOnBNCLED", "label_13"});
    ExpectHolds(setup.page, "horizontalLayout_6", {"StopOnOpticalLED", "label_14"});
    // The page fills every combo of the Setup form.
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q91Forms, SetupFormBuddiesAndTabOrder)
{
    Built<Ui_Q91SetupPage> setup;
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"}, {"label", "RangeCombo"},
                                        {"label_2", "SubsamplesEdit"},      {"label_3", "CapCombo"},
                                        {"label_4", "AccumulateCombo"},     {"label_6", "ProgGainCombo"},
                                        {"label_7", "HVHighLimitEdit"},     {"label_16", "AcquisitionModeCombo"},
                                        {"BufferSizeLabel", "BufferSizeEdit"}, {"label_17", "ResetTimeEdit"},
                                        {"label_18", "SettleTimeEdit"},     {"label_19", "SetupTimeEdit"}};
    ExpectBuddies(setup.page, buddies);
    ExpectNoOtherBuddies(setup.page, buddies);
    ExpectTabOrder(setup.page,
                   {"IntegrationTimeEdit", "tabWidget", "RangeCombo", "SubsamplesEdit", "CapCombo", "AccumulateCombo",
                    "ProgGainCombo", "HVEnableButton", "HVEdit", "HVReadback", "HVHighLimitEdit",
                    "BufferSizeReadback", "StartOnBNCRadio", "BNCStartGateCombo", "StartOnInitRadio",
                    "AcquisitionModeCombo", "StartOnOpticalRadio", "OpticalStartGateCombo", "OpticalStopGateCombo",
                    "BufferSetupBox", "BufferSizeEdit", "SetupTimeEdit", "SW1OffsetEdit", "SW1WidthEdit",
                    "ResetTimeEdit", "SettleTimeEdit", "ResetTimeSmall", "ResetTimeBig", "SettleTimeSmall",
                    "SettleTimeBig", "SW1OffsetReadback", "SW1WidthReadback", "SetupTimeReadback", "ContinuityCBox",
                    "ActuatorCBox", "BNCStopGateCombo"});
}

TEST(Q91Forms, SetupFormEdgeValues)
{
    Built<Ui_Q91SetupPage> setup;
    // The SW1 offset goes out as a signed byte: 128 would arrive as -128.
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(),
                                           {{"SW1OffsetEdit", 128, 127, "127"},
                                            {"SW1OffsetEdit", -129, -128, "-128"},
                                            {"SW1WidthEdit", 256, 255, "255"},
                                            {"IntegrationTimeEdit", 9, 10, "10 µs"},
                                            {"SubsamplesEdit", 256, 255, "255"}}}));
}

TEST(Q91Forms, CalibrationFormWidgets)
{
    Built<Ui_Q91CalibrationPage> calibration;
    ExpectKinds(calibration.page,
                {{"QGroupBox", {"groupBox_3", "groupBox_2"}},
                 {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
                 {"QSpinBox", {"CalCurrentChannelEdit"}},
                 {"QPushButton", {"SaveCalibrationButton", "RecallCalibrationButton", "CalibrateButton",
                                  "ClearCalibrationButton", "calibration1SaveButton", "calibration2SaveButton",
                                  "calibration1LoadButton", "calibration2LoadButton"}},
                 {"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"Cap1CalTab", "Cap2CalTab"}},
                 {"QTableView", {"CalibrationView1", "CalibrationView2"}}});
    ExpectTexts(calibration.page, Join<Text>({Shared::Calibration("Channel:"), Shared::CalibrationFiles()}));
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 32, 1, NoTracking | Disabled | LeftAligned}});
    ExpectTabs(calibration.page, "tabWidget", {{"Cap1CalTab", "Cap 1"}, {"Cap2CalTab", "Cap 2"}});
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(true));
    ExpectCalibrationViews(calibration.page, false);
    ExpectCells(calibration.page, {{"gridLayout_6", "SaveCalibrationButton", 0, 0},
                                   {"gridLayout_6", "RecallCalibrationButton", 0, 1},
                                   {"gridLayout_6", "CalibrateButton", 1, 0},
                                   {"gridLayout_6", "ClearCalibrationButton", 1, 1}});
    EXPECT_EQ(calibration.find("groupBox_3")->minimumHeight(), 50);
    ExpectChannelFollowsRadio(calibration.page);
}

TEST(Q91Forms, LookOfDataAndSetupForms)
{
    Built<Ui_Q91DataPage> data;
    ExpectDataSetupLook(data.page);
    Built<Ui_Q91SetupPage> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

TEST(Q91Forms, NamingAndTranslation)
{
    ExpectNamingAndTranslation<Ui_Q91DataPage>("Q91DataPage", "Data");
    ExpectNamingAndTranslation<Ui_Q91SetupPage>("Q91SetupPage", "Setup");
    ExpectNamingAndTranslation<Ui_Q91CalibrationPage>("Q91CalibrationPage", "Calibration");
}

TEST(Q91Forms, Screenshots)
{
    Built<Ui_Q91DataPage> data;
    Dress(data.page, Shared::DataDressing(Units, 32));
    ShootTabs(data.page, "q91", "Q91DataPage");

    Built<Ui_Q91SetupPage> setup;
    Dress(setup.page, Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")},
                                            {QStringLiteral("No Compensation"), QStringLiteral("Estimated")}));
    Dress(setup.page, {{"ProgGainCombo", {QStringLiteral("128")}}});
    ShootTabs(setup.page, "q91", "Q91SetupPage");

    Built<Ui_Q91CalibrationPage> calibration;
    Dress(calibration.page, Shared::CalibrationDressing(32));
    calibration.find("calibration1LoadButton")->hide();
    calibration.find("calibration2LoadButton")->hide();
    ShootTabs(calibration.page, "q91", "Q91CalibrationPage");
}
