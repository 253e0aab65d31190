// The Q12 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges, defaults and sizes, the tab order and the form's own
// connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q12CalibrationPage.h"
#include "ui_Q12DataPage.h"
#include "ui_Q12SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

namespace {

const QStringList Units = {QStringLiteral("A"), QStringLiteral("µA"), QStringLiteral("nA"), QStringLiteral("pA"),
                           QStringLiteral("C"), QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};

} // namespace

TEST(Q12Forms, DataFormHoldsUnitsLatestValuesDigitalsAndBias)
{
    Built<Ui_Q12DataPage> data;
    ExpectKinds(data.page, {{"QLabel", {"label", "label_2", "label_3", "label_4"}},
                            {"QComboBox", {"UnitsComboBox"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QGroupBox", {"groupBox"}},
                            {"QSpinBox", {"HVReadback"}}});
    ExpectTexts(data.page, Join<Text>({Shared::UnitsAndHighVoltage(),
                                       {{"groupBox", "Digitals"}, {"label_3", "OptoA"}, {"label_4", "OptoB"}}}));
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectLamps(data.page, {{"ActuatorALED", false}, {"ActuatorBLED", false}});
    ExpectCells(data.page, {{"formLayout", "label", 0, 0},
                            {"formLayout", "UnitsComboBox", 0, 1},
                            {"gridLayout", "label_3", 0, 0},
                            {"gridLayout", "ActuatorALED", 0, 1},
                            {"gridLayout", "label_4", 0, 2},
                            {"gridLayout", "ActuatorBLED", 0, 3}});
    EXPECT_EQ(qobject_cast<QGridLayout*>(data.find<QGroupBox>("groupBox")->layout())->horizontalSpacing(), 20);
    ExpectLatestValuesTree(data.page, false);
    EXPECT_EQ(data.page.size(), QSize(348, 531));
}

TEST(Q12Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q12SetupPage> setup;
    ExpectKinds(setup.page,
                {{"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
                 {"QGroupBox", {"DataRateBox", "HVBox", "TriggeringBox", "BufferSetupBox", "groupBox"}},
                 {"QSpinBox", {"IntegrationTimeEdit", "SubsamplesEdit", "SampleRateEdit", "HVEdit", "HVReadback",
                               "HVHighLimitEdit", "BufferSizeReadback", "BufferSizeEdit", "ResetTimeEdit",
                               "ResetTimeSmall", "ResetTimeBig", "SettleTimeEdit", "SettleTimeSmall", "SettleTimeBig",
                               "SetupTimeEdit", "SetupTimeReadback", "SW1OffsetEdit", "SW1OffsetReadback",
                               "SW1WidthEdit", "SW1WidthReadback"}},
                 {"QComboBox", {"RangeCombo", "CapCombo", "AccumulateCombo", "AcquisitionModeCombo",
                                "BNCStartGateCombo", "OpticalStartGateCombo", "BNCStopGateCombo",
                                "OpticalStopGateCombo"}},
                 {"QToolButton", {"HVEnableButton"}},
                 {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"}},
                 {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED", "StopOnOpticalLED"}},
                 {"QFrame", {"line_4"}},
                 {"QLabel", {"label_5", "label", "label_25", "label_2", "label_3", "label_15", "label_4", "label_7",
                             "label_11", "HVMaxLabel", "label_16", "StartTriggerSourceLabel",
                             "StopTriggerSourceLabel", "label_12", "label_13", "label_22", "BufferSizeLabel",
                             "label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "label_17", "label_18",
                             "label_19", "label_6", "label_20", "label_14", "label_21"}}});
    ExpectTabs(setup.page, "tabWidget",
               {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(), Shared::HighVoltage("High Voltage"), Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"StartOnOpticalRadio", "Optical"},
                                         {"StopOnOpticalLED", "", Shared::BufferTip},
                                         {"label_22", "Optical:", Shared::BufferTip},
                                         {"label_6", "SW1:"},
                                         {"label_20", "SW1:"},
                                         {"label_14", "(Offset)"},
                                         {"label_21", "(Width)"}}}));
    // The SW1 offset and width travel as one signed and one unsigned byte.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(), Shared::HighVoltageSpins(), Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 127, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(),
                                           {{"SW1OffsetEdit", 300, 127, "127"},
                                            {"SW1OffsetReadback", -5, -5, "-5"},
                                            {"SW1WidthEdit", 300, 255, "255"}}}));
    ExpectMinimumSizes(setup.page, {{"IntegrationTimeEdit", 120, 29},
                                    {"RangeCombo", 100, 27},
                                    {"SubsamplesEdit", 100, 29},
                                    {"SampleRateEdit", 120, 29},
                                    {"HVReadback", 80, 29},
                                    {"AcquisitionModeCombo", 120, 27},
                                    {"BufferSizeEdit", 90, 29}});
    ExpectProperties(setup.page, {{"SubsamplesEdit", "inputField", true},
                                  {"BufferSizeEdit", "inputField", true},
                                  {"SampleRateEdit", "readbackField", true},
                                  {"RangeCombo", "editable", true},
                                  {"label_2", "wordWrap", true},
                                  {"HVEnableButton", "checkable", true},
                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "checkable", true},
                                  {"BufferSetupBox", "checked", true},
                                  {"StartOnInitRadio", "checked", true},
                                  {"BNCStartGateCombo", "enabled", false},
                                  {"OpticalStartGateCombo", "enabled", false},
                                  {"BNCStopGateCombo", "enabled", false},
                                  {"OpticalStopGateCombo", "enabled", false},
                                  {"label_16", "margin", 2},
                                  {"StartTriggerSourceLabel", "margin", 2},
                                  {"StartTriggerSourceLabel", "wordWrap", true},
                                  {"StopTriggerSourceLabel", "margin", 2},
                                  {"StopTriggerSourceLabel", "wordWrap", true},
                                  {"line_4", "frameShape", int(QFrame::HLine)},
                                  {"line_4", "frameShadow", int(QFrame::Sunken)}});
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    for (const char* heading : {"label_16", "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_17",
                                "label_18", "label_19", "label_6", "label_20"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignRight) << heading;
    for (const char* heading : {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignHCenter) << heading;
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}, {"StopOnOpticalLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectCells(setup.page, {{"gridLayout_2", "label_16", 0, 0},
                             {"gridLayout_2", "AcquisitionModeCombo", 0, 1, 1, 2},
                             {"gridLayout_2", "StartTriggerSourceLabel", 1, 0, 3, 1},
                             {"gridLayout_2", "StartOnInitRadio", 1, 1},
                             {"gridLayout_2", "StartOnBNCRadio", 2, 1},
                             {"gridLayout_2", "BNCStartGateCombo", 2, 2},
                             {"gridLayout_2", "StartOnOpticalRadio", 3, 1},
                             {"gridLayout_2", "OpticalStartGateCombo", 3, 2},
                             {"gridLayout_2", "line_4", 5, 0, 1, 3},
                             {"gridLayout_2", "StopTriggerSourceLabel", 6, 0, 3, 1},
                             {"gridLayout_2", "BufferSizeReadback", 6, 2},
                             {"gridLayout_2", "BNCStopGateCombo", 7, 2},
                             {"gridLayout_2", "OpticalStopGateCombo", 8, 2},
                             {"gridLayout", "label_8", 0, 1},
                             {"gridLayout", "ResetTimeSmallCapLabel", 0, 2},
                             {"gridLayout", "ResetTimeBigCapLabel", 0, 3},
                             {"gridLayout", "label_17", 1, 0},
                             {"gridLayout", "ResetTimeEdit", 1, 1},
                             {"gridLayout", "ResetTimeSmall", 1, 2},
                             {"gridLayout", "ResetTimeBig", 1, 3},
                             {"gridLayout", "label_18", 2, 0},
                             {"gridLayout", "SettleTimeEdit", 2, 1},
                             {"gridLayout", "SettleTimeSmall", 2, 2},
                             {"gridLayout", "SettleTimeBig", 2, 3},
                             {"gridLayout", "label_19", 3, 0},
                             {"gridLayout", "SetupTimeEdit", 3, 1},
                             {"gridLayout", "SetupTimeReadback", 3, 2},
                             {"gridLayout", "label_6", 4, 0},
                             {"gridLayout", "SW1OffsetEdit", 4, 1},
                             {"gridLayout", "SW1OffsetReadback", 4, 2},
                             {"gridLayout", "label_14", 4, 3},
                             {"gridLayout", "label_20", 5, 0},
                             {"gridLayout", "SW1WidthEdit", 5, 1},
                             {"gridLayout", "SW1WidthReadback", 5, 2},
                             {"gridLayout", "label_21", 5, 3}});
    EXPECT_EQ(setup.find<QGroupBox>("TriggeringBox")->layout()->spacing(), 1);
    EXPECT_EQ(setup.find<QGroupBox>("groupBox")->layout()->spacing(), 0);
    EXPECT_EQ(setup.page.size(), QSize(258, 448));
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q12Forms, SetupFormBuddiesAndTabOrder)
{
    Built<Ui_Q12SetupPage> setup;
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"}, {"label", "RangeCombo"},
                                        {"label_2", "SubsamplesEdit"},      {"label_3", "CapCombo"},
                                        {"label_4", "AccumulateCombo"},     {"label_7", "HVHighLimitEdit"},
                                        {"label_16", "AcquisitionModeCombo"}, {"BufferSizeLabel", "BufferSizeEdit"},
                                        {"label_18", "SettleTimeEdit"},     {"label_17", "ResetTimeEdit"},
                                        {"label_19", "SetupTimeEdit"}};
    ExpectBuddies(setup.page, buddies);
    ExpectNoOtherBuddies(setup.page, buddies);
    ExpectTabOrder(setup.page, {"IntegrationTimeEdit", "tabWidget", "RangeCombo", "SubsamplesEdit", "CapCombo",
                                "AccumulateCombo", "HVEnableButton", "HVEdit", "HVReadback", "HVHighLimitEdit",
                                "BufferSizeReadback", "StartOnBNCRadio", "BNCStartGateCombo", "StartOnInitRadio",
                                "AcquisitionModeCombo", "BufferSetupBox", "BufferSizeEdit", "SetupTimeEdit",
                                "ResetTimeEdit", "SettleTimeEdit", "ResetTimeSmall", "ResetTimeBig",
                                "SettleTimeSmall", "SettleTimeBig", "SetupTimeReadback", "BNCStopGateCombo"});
}

TEST(Q12Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q12CalibrationPage> calibration;
    ExpectKinds(calibration.page,
                {{"QGroupBox", {"groupBox_3", "groupBox_2"}},
                 {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
                 {"QSpinBox", {"CalCurrentChannelEdit"}},
                 {"QPushButton", {"SaveCalibrationButton", "RecallCalibrationButton", "CalibrateButton",
                                  "ClearCalibrationButton", "calibration1SaveButton", "calibration2SaveButton",
                                  "calibration1LoadButton", "calibration2LoadButton"}},
                 {"QWidget", {"widget_4", "Cap1CalTab", "Cap2CalTab"}},
                 {"QTabWidget", {"tabWidget"}},
                 {"QTableView", {"CalibrationView1", "CalibrationView2"}}});
    ExpectTexts(calibration.page, Join<Text>({Shared::Calibration("Channel:"), Shared::CalibrationFiles()}));
    // The calibration current goes to one of the board's two channels.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 2, 1, NoTracking | Disabled}});
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 3, 2, "2"}});
    ExpectMinimumSizes(calibration.page, {{"CalCurrentChannelEdit", 60, 29}});
    ExpectTabs(calibration.page, "tabWidget", {{"Cap1CalTab", "Cap 1"}, {"Cap2CalTab", "Cap 2"}});
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(true));
    ExpectCalibrationViews(calibration.page, false);
    ExpectCells(calibration.page, {{"gridLayout_2", "tabWidget", 0, 0},
                                   {"gridLayout_2", "widget_4", 1, 0},
                                   {"buttonLayout", "SaveCalibrationButton", 0, 0},
                                   {"buttonLayout", "RecallCalibrationButton", 0, 1},
                                   {"buttonLayout", "CalibrateButton", 1, 0},
                                   {"buttonLayout", "ClearCalibrationButton", 1, 1}});
    EXPECT_EQ(calibration.find("groupBox_3")->minimumHeight(), 50);
    EXPECT_EQ(calibration.page.size(), QSize(242, 476));
    ExpectChannelFollowsRadio(calibration.page);
}

TEST(Q12Forms, LookOfDataAndSetupForms)
{
    Built<Ui_Q12DataPage> data;
    ExpectDataSetupLook(data.page);
    Built<Ui_Q12SetupPage> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

TEST(Q12Forms, NamingAndTranslation)
{
    ExpectNamingAndTranslation<Ui_Q12DataPage>("Q12DataPage", "Data");
    ExpectNamingAndTranslation<Ui_Q12SetupPage>("Q12SetupPage", "Setup");
    ExpectNamingAndTranslation<Ui_Q12CalibrationPage>("Q12CalibrationPage", "Calibration");
}

TEST(Q12Forms, Screenshots)
{
    Built<Ui_Q12DataPage> data;
    Dress(data.page, Shared::DataDressing(Units, 2));
    ShootTabs(data.page, "q12", "Q12DataPage");

    Built<Ui_Q12SetupPage> setup;
    Dress(setup.page, Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")},
                                            {QStringLiteral("Off"), QStringLiteral("Estimated"),
                                             QStringLiteral("Lossless")}));
    ShootTabs(setup.page, "q12", "Q12SetupPage");

    Built<Ui_Q12CalibrationPage> calibration;
    Dress(calibration.page, Shared::CalibrationDressing(2));
    calibration.find("calibration1LoadButton")->hide();
    calibration.find("calibration2LoadButton")->hide();
    ShootTabs(calibration.page, "q12", "Q12CalibrationPage");
}
