// The Q45 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges and defaults, the position and compensation fields,
// both bias boxes and the form's own connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q45CalibrationPage.h"
#include "ui_Q45DataPage.h"
#include "ui_Q45SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

namespace {

const QStringList Units = {QStringLiteral("A"), QStringLiteral("µA"), QStringLiteral("nA"), QStringLiteral("pA"),
                           QStringLiteral("C"), QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};

Spin Double(const char* name, double minimum, double maximum, double value, int flags, int decimals, double step,
            const char* suffix = "")
{
    Spin spin = {name, minimum, maximum, value, flags, suffix};
    spin.decimals = decimals;
    spin.step = step;
    return spin;
}

} // namespace

TEST(Q45Forms, DataFormHoldsReadingsPositionAndCompensation)
{
    Built<Ui_Q45DataPage> data;
    ExpectKinds(data.page,
                {{"QComboBox", {"UnitsComboBox", "comboBox_xymode"}},
                 {"QTreeView", {"dataTreeView"}},
                 {"QGroupBox", {"groupBox"}},
                 {"QDoubleSpinBox", {"Temperature", "Pressure", "doubleSpinBox_x", "doubleSpinBox_xoffset",
                                     "doubleSpinBox_xgain", "doubleSpinBox_threshold", "Acomp", "Bcomp", "Ccomp",
                                     "Dcomp", "doubleSpinBox_y", "doubleSpinBox_yoffset", "doubleSpinBox_ygain"}},
                 {"QSpinBox", {"HVReadback"}},
                 {"QLabel", {"label", "label_11", "label_10", "label_3", "label_6", "label_9", "label_5",
                             "label_threshold", "label_12", "label_13", "label_14", "label_15", "label_16", "label_4",
                             "label_7", "label_8", "label_2"}}});
    ExpectTexts(data.page, Join<Text>({Shared::UnitsAndHighVoltage(),
                                       {{"label_11", "Temperature"},
                                        {"label_10", "Pressure"},
                                        {"groupBox", "Position Readout"},
                                        {"label_3", "X"},
                                        {"label_6", "X Offset"},
                                        {"label_9", "X Gain"},
                                        {"label_5", "X/Y Mode"},
                                        {"label_threshold", "Threshold"},
                                        {"label_16", "Compensation"},
                                        {"label_12", "A"},
                                        {"label_13", "B"},
                                        {"label_14", "C"},
                                        {"label_15", "D"},
                                        {"label_4", "Y"},
                                        {"label_7", "Y Offset"},
                                        {"label_8", "Y Gain"}}}));
    // No spin box of the Data form has step buttons.
    const double fine = 0.000001;
    ExpectSpins(data.page, {Double("Temperature", -9999, 9999, 0, ReadOnly, 1, 1, " C"),
                            Double("Pressure", 0, 999999, 0, ReadOnly, 0, 1, " Pa"),
                            Double("doubleSpinBox_x", -9999, 9999, 0, ReadOnly, 6, 1),
                            Double("doubleSpinBox_y", -9999, 9999, 0, ReadOnly, 6, 1),
                            Double("doubleSpinBox_xoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            Double("doubleSpinBox_yoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            Double("doubleSpinBox_xgain", -9999, 9999, 1, NoButtons, 6, fine),
                            Double("doubleSpinBox_ygain", -9999, 9999, 1, NoButtons, 6, fine),
                            Double("doubleSpinBox_threshold", -9999, 9999, 0, NoButtons, 6, 1),
                            Double("Acomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            Double("Bcomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            Double("Ccomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            Double("Dcomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            {"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectEntries(data.page, {{"Temperature", 21.46, 21.5, "21.5 C"},
                              {"Pressure", 101325.4, 101325, "101325 Pa"},
                              {"Acomp", 0.05, 0.1, "0.1000"},
                              {"Dcomp", 12, 10, "10.0000"},
                              {"doubleSpinBox_xgain", 1.0000004, 1, "1.000000"}});
    auto* mode = data.find<QComboBox>("comboBox_xymode");
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(Str(mode->itemText(0)), "Quadrant");
    EXPECT_EQ(Str(mode->itemText(1)), "Split");
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
    ExpectLatestValuesTree(data.page, true);
    EXPECT_TRUE(data.find<QTreeView>("dataTreeView")->header()->highlightSections());
    ExpectCells(data.page, {{"formLayout_2", "label_11", 0, 0},
                            {"formLayout_2", "Temperature", 0, 1},
                            {"formLayout_2", "label_10", 1, 0},
                            {"formLayout_2", "Pressure", 1, 1}});
}

TEST(Q45Forms, TranslationRefillsOnlyTheModeCombo)
{
    Built<Ui_Q45DataPage> data;
    auto* mode = data.find<QComboBox>("comboBox_xymode");
    auto* units = data.find<QComboBox>("UnitsComboBox");
    units->addItems(Units);
    mode->setCurrentIndex(1);
    mode->setItemText(0, QStringLiteral("x"));
    data.form.retranslateUi(&data.page);
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(Str(mode->itemText(0)), "Quadrant");
    EXPECT_EQ(Str(mode->itemText(1)), "Split");
    // The user's choice of the split formulas survives a new language.
    EXPECT_EQ(mode->currentIndex(), 1);
    EXPECT_EQ(units->count(), Units.size());
}

TEST(Q45Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q45SetupPage> setup;
    ExpectKinds(setup.page,
                {{"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
                 {"QGroupBox", {"DataRateBox", "HVBox", "groupBox_2", "TriggeringBox", "BufferSetupBox", "groupBox"}},
                 {"QSpinBox", {"IntegrationTimeEdit", "SubsamplesEdit", "SampleRateEdit", "HVEdit", "HVReadback",
                               "HVHighLimitEdit", "SignalBiasEdit", "SignalBiasReadback", "SignalHighLimitEdit",
                               "BufferSizeReadback", "BufferSizeEdit", "ResetTimeEdit", "SettleTimeEdit",
                               "SetupTimeEdit", "ResetTimeSmall", "ResetTimeBig", "SettleTimeSmall", "SettleTimeBig",
                               "SetupTimeReadback"}},
                 {"QComboBox", {"RangeCombo", "CapCombo", "AccumulateCombo", "AcquisitionModeCombo",
                                "BNCStartGateCombo", "BNCStopGateCombo"}},
                 {"QToolButton", {"HVEnableButton", "SignalBiasEnable"}},
                 {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio"}},
                 {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED"}},
                 {"QLabel", {"label_5", "label", "label_25", "label_2", "label_3", "label_15", "label_4", "label_7",
                             "label_11", "HVMaxLabel", "label_6", "label_9", "SignalMaxLabel", "label_16",
                             "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_12", "label_13",
                             "BufferSizeLabel", "label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel",
                             "label_17", "label_18", "label_19"}}});
    ExpectTabs(setup.page, "tabWidget",
               {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(), Shared::HighVoltage("External Bias High Voltage"),
                                        Shared::Trigger(), Shared::ResetTimes(),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"groupBox_2", "Signal Bias High Voltage"},
                                         {"SignalBiasEnable", "HV:"},
                                         {"SignalBiasEdit", ""},
                                         {"label_6", "Limit:"},
                                         {"label_9", "Max:"},
                                         {"SignalMaxLabel", "0 V"}}}));
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(), Shared::HighVoltageSpins(), Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SignalBiasEdit", -400, 400, 0, NoTracking, " V"},
                                         {"SignalBiasReadback", -400, 400, 0, ReadOnly, " V"},
                                         {"SignalHighLimitEdit", -400, 400, 0, NoTracking, " V"}}}));
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(),
                                           {{"SignalBiasEdit", -500, -400, "-400 V"},
                                            {"HVHighLimitEdit", -6000, -5000, "-5000 V"}}}));
    ExpectProperties(setup.page, {{"SubsamplesEdit", "inputField", true},
                                  {"BufferSizeEdit", "inputField", true},
                                  {"SampleRateEdit", "readbackField", true},
                                  {"RangeCombo", "editable", true},
                                  {"HVEnableButton", "checkable", true},
                                  {"SignalBiasEnable", "checkable", true},
                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "checkable", true},
                                  {"StartOnInitRadio", "checked", true},
                                  {"BNCStartGateCombo", "enabled", false},
                                  {"BNCStopGateCombo", "enabled", false},
                                  {"StartTriggerSourceLabel", "wordWrap", true},
                                  {"StopTriggerSourceLabel", "wordWrap", true}});
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", false}, {"StopOnBNCLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectCells(setup.page, {{"gridLayout", "label_8", 0, 1},
                             {"gridLayout", "ResetTimeSmallCapLabel", 0, 2},
                             {"gridLayout", "ResetTimeBigCapLabel", 0, 3},
                             {"gridLayout", "ResetTimeEdit", 1, 1},
                             {"gridLayout", "ResetTimeSmall", 1, 2},
                             {"gridLayout", "ResetTimeBig", 1, 3},
                             {"gridLayout", "SettleTimeEdit", 2, 1},
                             {"gridLayout", "SettleTimeSmall", 2, 2},
                             {"gridLayout", "SettleTimeBig", 2, 3},
                             {"gridLayout", "SetupTimeEdit", 3, 1},
                             {"gridLayout", "SetupTimeReadback", 3, 2}});
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q45Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q45CalibrationPage> calibration;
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
    // The calibration current goes to one of the board's four channels.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 4, 1, NoTracking | Disabled | LeftAligned}});
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 5, 4, "4"}, {"CalCurrentChannelEdit", 0, 1, "1"}});
    ExpectTabs(calibration.page, "tabWidget", {{"Cap1CalTab", "Cap 1"}, {"Cap2CalTab", "Cap 2"}});
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(true));
    ExpectCalibrationViews(calibration.page, false);
    EXPECT_TRUE(calibration.page.styleSheet().isEmpty());
    ExpectChannelFollowsRadio(calibration.page);
}

TEST(Q45Forms, LookOfDataAndSetupForms)
{
    Built<Ui_Q45DataPage> data;
    ExpectDataSetupLook(data.page);
    Built<Ui_Q45SetupPage> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

TEST(Q45Forms, NamingAndTranslation)
{
    ExpectNamingAndTranslation<Ui_Q45DataPage>("Q45DataPage", "Data");
    ExpectNamingAndTranslation<Ui_Q45SetupPage>("Q45SetupPage", "Setup");
    ExpectNamingAndTranslation<Ui_Q45CalibrationPage>("Q45CalibrationPage", "Calibration");
}

TEST(Q45Forms, Screenshots)
{
    Built<Ui_Q45DataPage> data;
    Dress(data.page, Shared::DataDressing(Units, 4));
    // The page hides the threshold with its label.
    data.find("doubleSpinBox_threshold")->hide();
    data.find("label_threshold")->hide();
    ShootTabs(data.page, "q45", "Q45DataPage");

    Built<Ui_Q45SetupPage> setup;
    Dress(setup.page, Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Stop")},
                                            {QStringLiteral("No Compensation"), QStringLiteral("Estimated")}));
    ShootTabs(setup.page, "q45", "Q45SetupPage");

    Built<Ui_Q45CalibrationPage> calibration;
    Dress(calibration.page, Shared::CalibrationDressing(4));
    calibration.find("calibration1LoadButton")->hide();
    calibration.find("calibration2LoadButton")->hide();
    ShootTabs(calibration.page, "q45", "Q45CalibrationPage");
}
