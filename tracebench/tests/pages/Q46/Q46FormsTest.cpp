// The Q46 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, items, ranges and defaults, the SW1 fields the page leaves
// alone, and the form's own connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q46CalibrationPage.h"
#include "ui_Q46DataPage.h"
#include "ui_Q46SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

namespace {

const QStringList Units = {QStringLiteral("A"),  QStringLiteral("mA"), QStringLiteral("µA"), QStringLiteral("nA"),
                           QStringLiteral("C"),  QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};

Spin Double(const char* name, double minimum, double maximum, double value, int flags, int decimals, double step,
            const char* suffix = "")
{
    Spin spin = {name, minimum, maximum, value, flags, suffix};
    spin.decimals = decimals;
    spin.step = step;
    return spin;
}

void ExpectItems(const QWidget& page, const char* name, const QStringList& items)
{
    auto* combo = Named<QComboBox>(page, name);
    ASSERT_NE(combo, nullptr) << name;
    ASSERT_EQ(combo->count(), items.size()) << name;
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(combo->itemText(i), items[i]) << name << " " << i;
    EXPECT_EQ(combo->currentIndex(), 0) << name;
}

} // namespace

TEST(Q46Forms, DataFormHoldsUnitsLatestValuesAndPositionReadout)
{
    Built<Ui_Q46DataPage> data;
    ExpectKinds(data.page,
                {{"QComboBox", {"UnitsComboBox", "monitor", "frequencyInputRange"}},
                 {"QTreeView", {"dataTreeView"}},
                 {"QGroupBox", {"groupBox"}},
                 {"QDoubleSpinBox", {"positionMinimum", "doubleSpinBox_xoffset", "doubleSpinBox_yoffset",
                                     "doubleSpinBox_xgain", "doubleSpinBox_ygain", "doubleSpinBox_x",
                                     "doubleSpinBox_y"}},
                 {"QCheckBox", {"positionPolarity"}},
                 {"QSpinBox", {"HVReadback"}},
                 {"QLabel", {"label", "label_5", "label_10", "label_threshold", "label_6", "label_7", "label_9",
                             "label_8", "label_3", "label_4", "label_2"}}});
    ExpectTexts(data.page, Join<Text>({Shared::UnitsAndHighVoltage(),
                                       {{"groupBox", "Position Readout"},
                                        {"label_5", "Output Monitor"},
                                        {"label_10", "Freq Mapping"},
                                        {"label_threshold", "Threshold"},
                                        {"positionPolarity", "Negative Input"},
                                        {"label_6", "X Offset"},
                                        {"label_7", "Y Offset"},
                                        {"label_9", "X Gain"},
                                        {"label_8", "Y Gain"},
                                        {"label_3", "X"},
                                        {"label_4", "Y"}}}));
    ExpectItems(data.page, "monitor", {QStringLiteral("Current"), QStringLiteral("Split"), QStringLiteral("Quadrant")});
    ExpectItems(data.page, "frequencyInputRange", {QStringLiteral("Normal"), QStringLiteral("Absolute")});
    const double fine = 0.000001;
    // The threshold goes to the board: it is taken when editing finishes.
    ExpectSpins(data.page, {Double("positionMinimum", 0, 100, 0, NoButtons | NoTracking, 1, 0.1, " %"),
                            Double("doubleSpinBox_xoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            Double("doubleSpinBox_yoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            Double("doubleSpinBox_xgain", -9999, 9999, 1, NoButtons, 6, fine),
                            Double("doubleSpinBox_ygain", -9999, 9999, 1, NoButtons, 6, fine),
                            Double("doubleSpinBox_x", -9999, 9999, 0, ReadOnly, 6, 1),
                            Double("doubleSpinBox_y", -9999, 9999, 0, ReadOnly, 6, 1),
                            {"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectEntries(data.page, {{"positionMinimum", 12.34, 12.3, "12.3 %"},
                              {"positionMinimum", 150, 100, "100.0 %"},
                              {"doubleSpinBox_x", -0.0123456, -0.012346, "-0.012346"}});
    EXPECT_FALSE(data.find<QCheckBox>("positionPolarity")->isChecked());
    ExpectCells(data.page, {{"positionLayout", "label_5", 0, 0},
                            {"positionLayout", "monitor", 0, 1},
                            {"positionLayout", "frequencyInputRange", 1, 1},
                            {"positionLayout", "positionMinimum", 2, 1},
                            {"positionLayout", "positionPolarity", 3, 0, 1, 2},
                            {"positionLayout", "doubleSpinBox_xoffset", 4, 1},
                            {"positionLayout", "doubleSpinBox_yoffset", 5, 1},
                            {"positionLayout", "doubleSpinBox_xgain", 6, 1},
                            {"positionLayout", "doubleSpinBox_ygain", 7, 1},
                            {"positionLayout", "doubleSpinBox_x", 8, 1},
                            {"positionLayout", "doubleSpinBox_y", 9, 1}});
    ExpectLatestValuesTree(data.page, false);
    EXPECT_TRUE(data.find<QTreeView>("dataTreeView")->header()->highlightSections());
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
}

TEST(Q46Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q46SetupPage> setup;
    ExpectKinds(setup.page,
                {{"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
                 {"QGroupBox", {"DataRateBox", "HVBox", "TriggeringBox", "BufferSetupBox", "groupBox"}},
                 {"QSpinBox", {"IntegrationTimeEdit", "SampleRateEdit", "resolution", "integrationAvg", "readAvg",
                               "HVEdit", "HVReadback", "HVHighLimitEdit", "BufferSizeReadback", "BufferSizeEdit",
                               "ResetTimeEdit", "ResetTimeSmall", "ResetTimeBig", "SettleTimeEdit", "SettleTimeSmall",
                               "SettleTimeBig", "SetupTimeEdit", "SetupTimeReadback", "SW1OffsetEdit",
                               "SW1OffsetReadback", "SW1WidthEdit", "SW1WidthReadback"}},
                 {"QComboBox", {"RangeCombo", "CapCombo", "AcquisitionModeCombo", "BNCStartGateCombo",
                                "BNCStopGateCombo"}},
                 {"QToolButton", {"HVEnableButton"}},
                 {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio"}},
                 {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED"}},
                 {"QFrame", {"line_4"}},
                 {"QLabel", {"label_5", "label", "label_25", "label_3", "label_15", "label_10", "label_14", "label_20",
                             "label_7", "label_11", "HVMaxLabel", "label_16", "StartTriggerSourceLabel",
                             "StopTriggerSourceLabel", "label_12", "label_13", "BufferSizeLabel", "label_8",
                             "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "label_17", "label_18", "label_19",
                             "label_2", "label_4", "label_6", "label_9"}}});
    ExpectTabs(setup.page, "tabWidget",
               {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(), Shared::HighVoltage("High Voltage"), Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_10", "Resolution:"},
                                         {"label_14", "Integration Avg"},
                                         {"label_20", "Read Avg"},
                                         {"label_2", "SW1:"},
                                         {"label_4", "SW1:"},
                                         {"label_6", "(Offset)"},
                                         {"label_9", "(Width)"}}}));
    // The SW1 fields are shown but the page neither sends nor fills them.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(), Shared::HighVoltageSpins(), Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"resolution", 16, 20, 16, NoTracking, " Bits"},
                                         {"integrationAvg", 1, 8, 1, NoTracking},
                                         {"readAvg", 1, 8, 1, NoTracking},
                                         {"SW1OffsetEdit", 0, 9999, 0, NoTracking},
                                         {"SW1OffsetReadback", 0, 9999, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 9999, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 9999, 0, ReadOnly}}}));
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(), {{"integrationAvg", 9, 8, "8"},
                                                                     {"readAvg", 0, 1, "1"},
                                                                     {"resolution", 21, 20, "20 Bits"}}}));
    ExpectProperties(setup.page, {{"SampleRateEdit", "readbackField", true},
                                  {"RangeCombo", "editable", true},
                                  {"HVEnableButton", "checkable", true},
                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                  {"BufferSetupBox", "checkable", true},
                                  {"BufferSetupBox", "checked", true},
                                  {"StartOnInitRadio", "checked", true},
                                  {"BNCStartGateCombo", "enabled", false},
                                  {"BNCStopGateCombo", "enabled", false},
                                  {"line_4", "frameShape", int(QFrame::HLine)}});
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectHolds(setup.page, "hvRow", {"HVEnableButton", "HVEdit", "HVReadback"});
    ExpectHolds(setup.page, "hvLimitRow", {"label_7", "HVHighLimitEdit", "label_11", "HVMaxLabel"});
    ExpectCells(setup.page, {{"gridLayout_2", "label_16", 0, 0},
                             {"gridLayout_2", "AcquisitionModeCombo", 0, 1, 1, 2},
                             {"gridLayout_2", "StartTriggerSourceLabel", 1, 0, 3, 1},
                             {"gridLayout_2", "StartOnInitRadio", 1, 1},
                             {"gridLayout_2", "StartOnBNCRadio", 2, 1},
                             {"gridLayout_2", "BNCStartGateCombo", 2, 2},
                             {"gridLayout_2", "line_4", 4, 0, 1, 3},
                             {"gridLayout_2", "StopTriggerSourceLabel", 5, 0, 3, 1},
                             {"gridLayout_2", "BufferSizeReadback", 5, 2},
                             {"gridLayout_2", "BNCStopGateCombo", 6, 2},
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
                             {"gridLayout", "label_2", 4, 0},
                             {"gridLayout", "SW1OffsetEdit", 4, 1},
                             {"gridLayout", "SW1OffsetReadback", 4, 2},
                             {"gridLayout", "label_6", 4, 3},
                             {"gridLayout", "label_4", 5, 0},
                             {"gridLayout", "SW1WidthEdit", 5, 1},
                             {"gridLayout", "SW1WidthReadback", 5, 2},
                             {"gridLayout", "label_9", 5, 3}});
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q46Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q46CalibrationPage> calibration;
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
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 4, 1, NoTracking | Disabled}});
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 32, 4, "4"}});
    ExpectMinimumSizes(calibration.page, {{"CalCurrentChannelEdit", 60, 29}});
    ExpectTabs(calibration.page, "tabWidget", {{"Cap1CalTab", "Cap 1"}, {"Cap2CalTab", "Cap 2"}});
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(true));
    ExpectCalibrationViews(calibration.page, false);
    // The tables first, the four board commands in two rows below.
    ExpectCells(calibration.page, {{"gridLayout", "tabWidget", 0, 0},
                                   {"gridLayout", "widget_4", 1, 0},
                                   {"buttonLayout", "SaveCalibrationButton", 0, 0},
                                   {"buttonLayout", "RecallCalibrationButton", 0, 1},
                                   {"buttonLayout", "CalibrateButton", 1, 0},
                                   {"buttonLayout", "ClearCalibrationButton", 1, 1}});
    EXPECT_EQ(calibration.find("groupBox_3")->minimumHeight(), 50);
    ExpectChannelFollowsRadio(calibration.page);
}

TEST(Q46Forms, LookOfDataAndSetupForms)
{
    Built<Ui_Q46DataPage> data;
    ExpectDataSetupLook(data.page);
    Built<Ui_Q46SetupPage> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

TEST(Q46Forms, NamingAndTranslation)
{
    ExpectNamingAndTranslation<Ui_Q46DataPage>("Q46DataPage", "Data");
    ExpectNamingAndTranslation<Ui_Q46SetupPage>("Q46SetupPage", "Setup");
    ExpectNamingAndTranslation<Ui_Q46CalibrationPage>("Q46CalibrationPage", "Calibration");
}

TEST(Q46Forms, Screenshots)
{
    Built<Ui_Q46DataPage> data;
    Dress(data.page, Shared::DataDressing(Units, 4));
    ShootTabs(data.page, "q46", "Q46DataPage");

    Built<Ui_Q46SetupPage> setup;
    Dress(setup.page, Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Stop")}, {}));
    ShootTabs(setup.page, "q46", "Q46SetupPage");

    Built<Ui_Q46CalibrationPage> calibration;
    Dress(calibration.page, Shared::CalibrationDressing(4));
    calibration.find("calibration1LoadButton")->hide();
    calibration.find("calibration2LoadButton")->hide();
    ShootTabs(calibration.page, "q46", "Q46CalibrationPage");
}
