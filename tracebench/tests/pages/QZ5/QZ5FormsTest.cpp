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

// The bias read-back here covers -10000 to 10000 V, twice the span of the field with the same name
// on the Setup form. The two forms keep separate limits, so a change to one range leaves the
// expectations for the other untouched.
TEST(QZ5Forms, DataFormHoldsUnitsLatestValueAndBias)
{
    Built<Ui_QZ5DataPage> data;
    ExpectKinds(data.page, Shared::DataKinds());
    ExpectTexts(data.page, Shared::UnitsAndHighVoltage());
    // Each row gives the widget name, the lowest, highest and starting value, the flags and the
    // unit suffix. The read-back must refuse both editing and focus, because it only shows a
    // measured value.
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    // Each row names a widget, the value put in, the value that must remain and the text then
    // shown. -10000 is the limit itself and stays, while 12000 is cut to 10000 and reads "10000
    // V".
    ExpectEntries(data.page, {{"HVReadback", -10000, -10000, "-10000 V"}, {"HVReadback", 12000, 10000, "10000 V"}});
    ExpectMinimumSizes(data.page, {{"UnitsComboBox", 112, 27}, {"HVReadback", 80, 29}});
    ExpectLatestValuesTree(data.page, false);
}

// What this board has in common with others comes from the Shared lists, and what is written out
// here is its own. A widget added to the form needs a row in each list that applies to it: kind,
// text, range, cell and buddy.
TEST(QZ5Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_QZ5SetupPage> setup;
    // Join puts the shared lists and the board's own rows into one list, so a single call checks
    // the whole form. The widgets named here are those the Shared lists leave to this board.
    ExpectKinds(
        setup.page,
        Join<Kind>({Shared::MeasuringKinds(),
                    Shared::HighVoltageKinds(),
                    Shared::TriggerKinds(),
                    Shared::ResetTimeKinds(),
                    {{"QGroupBox", {"groupBox_2"}},
                     {"QSpinBox",
                      {"ResolutionEdit", "IntegrationAvgEdit", "ReadAvgEdit", "SW1OffsetEdit", "SW1OffsetReadback",
                       "SW1WidthEdit", "SW1WidthReadback"}},
                     {"QDoubleSpinBox", {"OutputScaleEdit"}},
                     {"QComboBox", {"FrequencyModeCombo"}},
                     {"QCheckBox", {"LogOutputModeCBox"}},
                     {"QLabel",
                      {"label_2", "label_4", "label_6", "label_9", "label_10", "label_20", "label_21", "label_22"}}}}));
    // The board has no optical trigger input and no setup-time command.
    for (const char* absent : {"StartOnOpticalRadio", "OpticalStartGateCombo", "StopOnOpticalLED",
                               "OpticalStopGateCombo", "SetupTimeEdit", "SubsamplesEdit", "AccumulateCombo"})
        EXPECT_EQ(Named<QWidget>(setup.page, absent), nullptr) << absent;
    ExpectTabs(setup.page, "tabWidget", Shared::SetupTabs());
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(),
                                        Shared::HighVoltage("High Voltage"),
                                        Shared::Trigger(),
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
    // The output scale is built ahead of the list because its decimals and step are set by name
    // after the positional fields. It runs from 0 to 2 in steps of 0.01 and shows three decimals.
    Spin scale = {"OutputScaleEdit", 0, 2, 0, NoTracking};
    scale.decimals = 3;
    scale.step = 0.01;
    // Edit fields carry NoTracking, so a half-typed number is not reported as a value. Typing 18
    // into the resolution gives one change on Return, not a first one for the digit 1. The
    // read-backs are ReadOnly instead, and the SW1 offset read-back has its own upper limit of 128
    // beside the 127 of its edit field.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(),
                                        Shared::HighVoltageSpins(),
                                        Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(false),
                                        {scale,
                                         {"ResolutionEdit", 16, 20, 16, NoTracking, " bits"},
                                         {"IntegrationAvgEdit", 1, 16, 1, NoTracking},
                                         {"ReadAvgEdit", 1, 99, 1, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 128, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    // The numbers are minimum width and height in pixels. Only widgets listed here are held to a
    // size, so a new field with a fixed minimum needs its own row.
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
    // Logarithmic scaling must start switched off, and the SW1 time label must be allowed to break
    // its text over several lines.
    ExpectProperties(setup.page,
                     Join<Property>({Shared::SetupProperties(),
                                     {{"LogOutputModeCBox", "checked", false}, {"label_20", "wordWrap", true}}}));
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}});
    // Both start radios must sit in one group so that choosing one clears the other. With no
    // optical input on this board, the group has just these two members.
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    // The range combo and its label share the container RangeWidget, so hiding or moving the
    // container takes both along.
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectCells(setup.page, Join<Cell>({Shared::TriggerCells(4), Shared::ResetTimeCells(false),
                                        Shared::SW1Cells("label_20", nullptr, "label_21", "label_22")}));
    // The list is kept in a variable because two checks use it: the first wants each of these
    // pairs to exist, the second wants no label outside the list to have a buddy. Giving another
    // label a buddy in the form therefore fails the test until its row is added here.
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"},
                                        {"label", "RangeCombo"},
                                        {"label_3", "CapCombo"},
                                        {"label_2", "ResolutionEdit"},
                                        {"label_4", "IntegrationAvgEdit"},
                                        {"label_6", "ReadAvgEdit"},
                                        {"label_9", "OutputScaleEdit"},
                                        {"label_10", "FrequencyModeCombo"},
                                        {"label_7", "HVHighLimitEdit"},
                                        {"BufferSizeLabel", "BufferSizeEdit"}};
    ExpectBuddies(setup.page, buddies);
    ExpectNoOtherBuddies(setup.page, buddies);
    // Each combo box in the form must start without items, since the choices are filled in by
    // code. An item typed into the form would end up next to those, and the indexes the code works
    // with would shift. The screenshot test fills some of the boxes itself for the same reason.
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
    // The table views are listed under their full class name with the namespace, while the Qt
    // widgets go by their plain names.
    ExpectKinds(calibration.page,
                {{"QGroupBox", {"groupBox_3", "groupBox_2"}},
                 {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
                 {"QPushButton",
                  {"SaveCalibrationButton", "RecallCalibrationButton", "CalibrateButton", "ClearCalibrationButton"}},
                 {"QWidget", {"widget_4"}},
                 {"PlotKit::VRXTableView", {"CalibrationView1", "CalibrationView2"}}});
    // One calibration current, no channel to choose, no file buttons.
    for (const char* absent :
         {"CalCurrentChannelEdit", "tabWidget", "calibration1SaveButton", "calibration1LoadButton"})
        EXPECT_EQ(Named<QWidget>(calibration.page, absent), nullptr) << absent;
    // The one calibration current is part of the text of the On radio, so the form states 500 nA
    // without any field to set it.
    ExpectTexts(calibration.page, Shared::Calibration("On (500 nA)"));
    ExpectButtonGroup(calibration.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(calibration.page, Shared::CalibrationIcons(false));
    ExpectCalibrationViews(calibration.page, true);
    // Each row gives the layout, the widget, its row and its column. The two tables are stacked in
    // rows 0 and 1, and the strip widget_4 stands below them in row 2.
    ExpectCells(calibration.page, Join<Cell>({{{"gridLayout", "CalibrationView1", 0, 0},
                                               {"gridLayout", "CalibrationView2", 1, 0},
                                               {"gridLayout", "widget_4", 2, 0}},
                                              Shared::CalibrationButtonCells("buttonLayout")}));
    EXPECT_EQ(calibration.find("groupBox_3")->minimumHeight(), 50);
    auto* on = calibration.find<QRadioButton>("CalCurrentChannelRadio");
    // The click goes through the real widget, so it proves that the two radios exclude each other:
    // the On radio becomes checked and the Off radio loses its check. Nothing is sent, as the bare
    // form has no page behind it.
    on->click();
    EXPECT_TRUE(on->isChecked());
    EXPECT_FALSE(calibration.find<QRadioButton>("CalCurrentOffRadio")->isChecked());

    // The corner buttons carry the capacitor values the page writes there.
    for (const char* name : {"CalibrationView1", "CalibrationView2"}) {
        auto* view = calibration.find<PlotKit::VRXTableView>(name);
        // The text is written and read back through the view's own accessors, for both tables,
        // since the page needs a separate label on each.
        view->setCornerButtonText(QStringLiteral("10 pF"));
        EXPECT_EQ(Str(view->cornerButtonText()), "10 pF") << name;
    }
}

TEST(QZ5Forms, LookOfDataAndSetupForms)
{
    // Only these two forms are compared here. The Calibration form is covered by its widget test,
    // the naming test and the screenshots.
    ExpectFormsLook<Ui_QZ5DataPage, Ui_QZ5SetupPage>();
}

TEST(QZ5Forms, NamingAndTranslation)
{
    // The text "QZ5" is handed over so that the shared check can tell which board the three forms
    // belong to.
    ExpectFormsNamedAndTranslated<Ui_QZ5DataPage, Ui_QZ5SetupPage, Ui_QZ5CalibrationPage>("QZ5");
}

// Bare forms have empty combo boxes and tables, so pictures of them would say little. The
// dressings supply sample items, headers and corner texts before the forms are shot.
TEST(QZ5Forms, Screenshots)
{
    // The corner buttons carry the capacitor values the page writes there.
    const std::vector<Dressing> calibration = {{"CalibrationView1", {QStringLiteral("Gain")}, 1, "10 pF"},
                                               {"CalibrationView2", {QStringLiteral("Gain")}, 1, "1000 pF"}};
    // The dressings follow the order of the template arguments: Data, Setup, Calibration. Swapping
    // two of them would look for widgets on the wrong form.
    ShootForms<Ui_QZ5DataPage, Ui_QZ5SetupPage, Ui_QZ5CalibrationPage>(
        "QZ5", Shared::DataDressing(Shared::UnitsWithMilli(), 1),
        Join<Dressing>({Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")}, {}),
                        {{"FrequencyModeCombo", {QStringLiteral("Positive Only")}}}}),
        calibration);
}
