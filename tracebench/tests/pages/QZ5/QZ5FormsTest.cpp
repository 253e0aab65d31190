// The QZ5 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges, defaults and sizes; the forms connect nothing
// themselves.
#include "pages/BoardFormChecks.h"

#include "ui_QZ5CalibrationPage.h"
#include "ui_QZ5DataPage.h"
#include "ui_QZ5SetupPage.h"

#include "widgets/VRXTableView.h"

#include <gtest/gtest.h>

using namespace BoardForms;

namespace {

const QStringList Units = {QStringLiteral("A"),  QStringLiteral("mA"), QStringLiteral("µA"), QStringLiteral("nA"),
                           QStringLiteral("C"),  QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};

} // namespace

TEST(QZ5Forms, DataFormHoldsUnitsLatestValueAndBias)
{
    Built<Ui_QZ5DataPage> data;
    ExpectKinds(data.page, {{"QLabel", {"label", "label_2"}},
                            {"QComboBox", {"UnitsComboBox"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QSpinBox", {"HVReadback"}}});
    ExpectTexts(data.page, Shared::UnitsAndHighVoltage());
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectEntries(data.page, {{"HVReadback", -10000, -10000, "-10000 V"}, {"HVReadback", 12000, 10000, "10000 V"}});
    ExpectMinimumSizes(data.page, {{"UnitsComboBox", 112, 27}, {"HVReadback", 80, 29}});
    ExpectLatestValuesTree(data.page, false);
}

TEST(QZ5Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_QZ5SetupPage> setup;
    ExpectKinds(setup.page,
                {{"QTabWidget", {"tabWidget"}},
                 {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
                 {"QGroupBox", {"DataRateBox", "groupBox_2", "HVBox", "TriggeringBox", "BufferSetupBox", "groupBox"}},
                 {"QSpinBox", {"IntegrationTimeEdit", "SampleRateEdit", "ResolutionEdit", "IntegrationAvgEdit",
                               "ReadAvgEdit", "HVEdit", "HVReadback", "HVHighLimitEdit", "BufferSizeReadback",
                               "BufferSizeEdit", "ResetTimeEdit", "ResetTimeSmall", "ResetTimeBig", "SettleTimeEdit",
                               "SettleTimeSmall", "SettleTimeBig", "SetupTimeReadback", "SW1OffsetEdit",
                               "SW1OffsetReadback", "SW1WidthEdit", "SW1WidthReadback"}},
                 {"QDoubleSpinBox", {"OutputScaleEdit"}},
                 {"QComboBox", {"RangeCombo", "CapCombo", "FrequencyModeCombo", "AcquisitionModeCombo",
                                "BNCStartGateCombo", "BNCStopGateCombo"}},
                 {"QCheckBox", {"LogOutputModeCBox"}},
                 {"QToolButton", {"HVEnableButton"}},
                 {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio"}},
                 {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED"}},
                 {"QFrame", {"line_4"}},
                 {"QLabel", {"label_5", "label", "label_25", "label_3", "label_15", "label_2", "label_4", "label_6",
                             "label_9", "label_10", "label_7", "label_11", "HVMaxLabel", "label_16",
                             "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_12", "label_13",
                             "BufferSizeLabel", "label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel",
                             "label_17", "label_18", "label_19", "label_20", "label_21", "label_22"}}});
    // The board has no optical trigger input and no setup-time command.
    for (const char* absent : {"StartOnOpticalRadio", "OpticalStartGateCombo", "StopOnOpticalLED",
                               "OpticalStopGateCombo", "SetupTimeEdit", "SubsamplesEdit", "AccumulateCombo"})
        EXPECT_EQ(Named<QWidget>(setup.page, absent), nullptr) << absent;
    ExpectTabs(setup.page, "tabWidget",
               {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}});
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(), Shared::HighVoltage("High Voltage"), Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_2", "Resolution:"},
                                         {"label_4", "Integration Avg.:"},
                                         {"label_6", "Read Avg.:"},
                                         {"groupBox_2", "Monitors"},
                                         {"label_9", "Output scale:"},
                                         {"label_10", "Frequency:"},
                                         {"LogOutputModeCBox", "Logarithmic Scaling"},
                                         {"label_20", "SW1 Time:"},
                                         {"label_21", "(Offset)"},
                                         {"label_22", "(Width)"}}}));
    Spin scale = {"OutputScaleEdit", 0, 2, 0, NoTracking};
    scale.decimals = 3;
    scale.step = 0.01;
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(), Shared::HighVoltageSpins(), Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(false),
                                        {scale,
                                         {"ResolutionEdit", 16, 20, 16, NoTracking, " bits"},
                                         {"IntegrationAvgEdit", 1, 16, 1, NoTracking},
                                         {"ReadAvgEdit", 1, 99, 1, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 128, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    ExpectMinimumSizes(setup.page, {{"IntegrationTimeEdit", 120, 29},
                                    {"RangeCombo", 106, 29},
                                    {"CapCombo", 120, 29},
                                    {"SampleRateEdit", 120, 29},
                                    {"ResolutionEdit", 80, 29},
                                    {"IntegrationAvgEdit", 80, 29},
                                    {"ReadAvgEdit", 80, 29},
                                    {"OutputScaleEdit", 120, 29},
                                    {"FrequencyModeCombo", 120, 29},
                                    {"HVReadback", 80, 29},
                                    {"AcquisitionModeCombo", 120, 29},
                                    {"BufferSizeEdit", 90, 29}});
    ExpectProperties(setup.page, {{"SampleRateEdit", "readbackField", true},
                                  {"BufferSizeEdit", "inputField", true},
                                  {"RangeCombo", "editable", true},
                                  {"HVEnableButton", "checkable", true},
                                  {"BufferSetupBox", "checkable", true},
                                  {"StartOnInitRadio", "checked", true},
                                  {"StartOnBNCRadio", "checked", false},
                                  {"BNCStartGateCombo", "enabled", false},
                                  {"BNCStopGateCombo", "enabled", false},
                                  {"LogOutputModeCBox", "checked", false},
                                  {"StartTriggerSourceLabel", "wordWrap", true},
                                  {"StopTriggerSourceLabel", "wordWrap", true},
                                  {"label_20", "wordWrap", true},
                                  {"line_4", "frameShape", int(QFrame::HLine)}});
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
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
                             {"gridLayout", "SetupTimeReadback", 3, 2},
                             {"gridLayout", "label_20", 4, 0, 2, 1},
                             {"gridLayout", "SW1OffsetEdit", 4, 1},
                             {"gridLayout", "SW1OffsetReadback", 4, 2},
                             {"gridLayout", "label_21", 4, 3},
                             {"gridLayout", "SW1WidthEdit", 5, 1},
                             {"gridLayout", "SW1WidthReadback", 5, 2},
                             {"gridLayout", "label_22", 5, 3}});
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"}, {"label", "RangeCombo"},
                                        {"label_3", "CapCombo"},            {"label_2", "ResolutionEdit"},
                                        {"label_4", "IntegrationAvgEdit"},  {"label_6", "ReadAvgEdit"},
                                        {"label_9", "OutputScaleEdit"},     {"label_10", "FrequencyModeCombo"},
                                        {"label_7", "HVHighLimitEdit"},     {"BufferSizeLabel", "BufferSizeEdit"}};
    ExpectBuddies(setup.page, buddies);
    ExpectNoOtherBuddies(setup.page, buddies);
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(QZ5Forms, SetupFormEdgeValues)
{
    Built<Ui_QZ5SetupPage> setup;
    // The setup's read-back of the bias is narrower than the Data form's.
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(),
                                           {{"HVReadback", -6000, -5000, "-5000 V"},
                                            {"SW1OffsetEdit", 128, 127, "127"},
                                            {"ResolutionEdit", 15, 16, "16 bits"},
                                            {"IntegrationAvgEdit", 0, 1, "1"},
                                            {"ReadAvgEdit", 0, 1, "1"},
                                            {"OutputScaleEdit", 2.5, 2, "2.000"}}}));
}

TEST(QZ5Forms, CalibrationFormWidgets)
{
    Built<Ui_QZ5CalibrationPage> calibration;
    ExpectKinds(calibration.page,
                {{"QGroupBox", {"groupBox_3", "groupBox_2"}},
                 {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
                 {"QPushButton", {"SaveCalibrationButton", "RecallCalibrationButton", "CalibrateButton",
                                  "ClearCalibrationButton"}},
                 {"QWidget", {"widget_4"}},
                 {"PlotKit::VRXTableView", {"CalibrationView1", "CalibrationView2"}}});
    // One calibration current, no channel to choose, no file buttons.
    for (const char* absent : {"CalCurrentChannelEdit", "tabWidget", "calibration1SaveButton", "calibration1LoadButton"})
        EXPECT_EQ(Named<QWidget>(calibration.page, absent), nullptr) << absent;
    ExpectTexts(calibration.page, Shared::Calibration("On (500 nA)"));
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(false));
    ExpectCalibrationViews(calibration.page, true);
    ExpectCells(calibration.page, {{"gridLayout", "CalibrationView1", 0, 0},
                                   {"gridLayout", "CalibrationView2", 1, 0},
                                   {"gridLayout", "widget_4", 2, 0},
                                   {"buttonLayout", "SaveCalibrationButton", 0, 0},
                                   {"buttonLayout", "RecallCalibrationButton", 0, 1},
                                   {"buttonLayout", "CalibrateButton", 1, 0},
                                   {"buttonLayout", "ClearCalibrationButton", 1, 1}});
    EXPECT_EQ(calibration.find("groupBox_3")->minimumHeight(), 50);
    auto* on = calibration.find<QRadioButton>("CalCurrentChannelRadio");
    on->click();
    EXPECT_TRUE(on->isChecked());
    EXPECT_FALSE(calibration.find<QRadioButton>("CalCurrentOffRadio")->isChecked());

    // The corner buttons carry the capacitor values the page writes there.
    for (const char* name : {"CalibrationView1", "CalibrationView2"}) {
        auto* view = calibration.find<PlotKit::VRXTableView>(name);
        view->setCornerButtonText(QStringLiteral("10 pF"));
        EXPECT_EQ(Str(view->cornerButtonText()), "10 pF") << name;
    }
}

TEST(QZ5Forms, LookOfDataAndSetupForms)
{
    Built<Ui_QZ5DataPage> data;
    ExpectDataSetupLook(data.page);
    Built<Ui_QZ5SetupPage> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

TEST(QZ5Forms, NamingAndTranslation)
{
    ExpectNamingAndTranslation<Ui_QZ5DataPage>("QZ5DataPage", "Data");
    ExpectNamingAndTranslation<Ui_QZ5SetupPage>("QZ5SetupPage", "Setup");
    ExpectNamingAndTranslation<Ui_QZ5CalibrationPage>("QZ5CalibrationPage", "Calibration");
}

TEST(QZ5Forms, Screenshots)
{
    Built<Ui_QZ5DataPage> data;
    Dress(data.page, Shared::DataDressing(Units, 1));
    ShootTabs(data.page, "qz5", "QZ5DataPage");

    Built<Ui_QZ5SetupPage> setup;
    Dress(setup.page, Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")}, {}));
    Dress(setup.page, {{"FrequencyModeCombo", {QStringLiteral("Positive Only")}}});
    ShootTabs(setup.page, "qz5", "QZ5SetupPage");

    Built<Ui_QZ5CalibrationPage> calibration;
    Dress(calibration.page, Shared::CalibrationDressing(1));
    calibration.find<PlotKit::VRXTableView>("CalibrationView1")->setCornerButtonText(QStringLiteral("10 pF"));
    calibration.find<PlotKit::VRXTableView>("CalibrationView2")->setCornerButtonText(QStringLiteral("1000 pF"));
    ShootTabs(calibration.page, "qz5", "QZ5CalibrationPage");
}
