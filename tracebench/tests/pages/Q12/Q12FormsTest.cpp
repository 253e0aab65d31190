// The Q12 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges, defaults and sizes, the tab order and the form's own
// connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q12CalibrationPage.h"
#include "ui_Q12DataPage.h"
#include "ui_Q12SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

// Pins down the generated Q12 forms through tables of expected values keyed by object name, so
// renaming a widget in a form means changing its rows here. Four tests build a form of their own
// and hand its page to the checks, which leaves no state shared between tests. The last three pass
// the form types to template helpers that treat several forms alike. Tables for parts common to
// several boards come from Shared and are joined with the rows that belong to this board.
TEST(Q12Forms, DataFormHoldsUnitsLatestValuesDigitalsAndBias)
{
    Built<Ui_Q12DataPage> data;
    // Widgets are grouped by class name. The two actuator lamps are missing from this table and
    // are checked by ExpectLamps further down.
    ExpectKinds(data.page, {{"QLabel", {"label", "label_2", "label_3", "label_4"}},
                            {"QComboBox", {"UnitsComboBox"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QGroupBox", {"groupBox"}},
                            {"QSpinBox", {"HVReadback"}}});
    ExpectTexts(data.page, Join<Text>({Shared::UnitsAndHighVoltage(),
                                       {{"groupBox", "Digitals"}, {"label_3", "OptoA"}, {"label_4", "OptoB"}}}));
    // A row gives the name, minimum, maximum, starting value, flags and suffix. The readback spans
    // both signs, -10000 to 10000, and starts at 0.
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectLamps(data.page, {{"ActuatorALED", false}, {"ActuatorBLED", false}});
    // A row gives the layout, the widget, its row and its column. Both actuators share row 0 of
    // the grid, each label directly left of its lamp: columns 0 and 1 for the first, 2 and 3 for
    // the second.
    ExpectCells(data.page, {{"formLayout", "label", 0, 0},
                            {"formLayout", "UnitsComboBox", 0, 1},
                            {"gridLayout", "label_3", 0, 0},
                            {"gridLayout", "ActuatorALED", 0, 1},
                            {"gridLayout", "label_4", 0, 2},
                            {"gridLayout", "ActuatorBLED", 0, 3}});
    // Horizontal spacing belongs to QGridLayout and not to the QLayout base class, so the layout
    // has to be cast first; the line relies on groupBox holding a grid.
    EXPECT_EQ(qobject_cast<QGridLayout*>(data.find<QGroupBox>("groupBox")->layout())->horizontalSpacing(), 20);
    ExpectLatestValuesTree(data.page, false);
    EXPECT_EQ(data.page.size(), QSize(348, 531));
}

TEST(Q12Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q12SetupPage> setup;
    // The shared lists cover the widgets this form has in common with other boards. The last list
    // adds what is particular to it, mainly the SW1 fields and the optical start and stop
    // controls.
    ExpectKinds(
        setup.page,
        Join<Kind>({Shared::MeasuringKinds(),
                    Shared::HighVoltageKinds(),
                    Shared::TriggerKinds(),
                    Shared::ResetTimeKinds(),
                    {{"QSpinBox",
                      {"SubsamplesEdit", "SetupTimeEdit", "SW1OffsetEdit", "SW1OffsetReadback", "SW1WidthEdit",
                       "SW1WidthReadback"}},
                     {"QComboBox", {"AccumulateCombo", "OpticalStartGateCombo", "OpticalStopGateCombo"}},
                     {"QRadioButton", {"StartOnOpticalRadio"}},
                     {"QwwLed", {"StopOnOpticalLED"}},
                     {"QLabel", {"label_2", "label_4", "label_22", "label_6", "label_20", "label_14", "label_21"}}}}));
    ExpectTabs(setup.page, "tabWidget", Shared::SetupTabs());
    // The high voltage title and the name of the optical label are passed in because they differ
    // between forms. An empty text with a third value, as for SubsamplesEdit, goes with the tip of
    // a widget that has no caption.
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(),
                                        Shared::HighVoltage("High Voltage"),
                                        Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        Shared::OpticalTrigger("label_22"),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"label_6", "SW1:"},
                                         {"label_20", "SW1:"},
                                         {"label_14", "(Offset)"},
                                         {"label_21", "(Width)"}}}));
    // The SW1 offset and width travel as one signed and one unsigned byte.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(),
                                        Shared::HighVoltageSpins(),
                                        Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 127, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    // A row gives the value put in, the value held afterwards and the text shown. Values beyond
    // the range stop at its nearest end: 300 becomes 127 in the signed offset and 255 in the
    // unsigned width, while -5 fits the offset and stays as it is.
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
    // Alignment flags are cast to int so that they can be held and compared as a plain property
    // value. AlignCenter combines the horizontal and vertical centre flags, so both directions are
    // fixed for these boxes.
    ExpectProperties(setup.page, Join<Property>({Shared::SetupProperties(),
                                                 {{"SubsamplesEdit", "inputField", true},
                                                  {"label_2", "wordWrap", true},
                                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "checked", true},
                                                  {"OpticalStartGateCombo", "enabled", false},
                                                  {"OpticalStopGateCombo", "enabled", false},
                                                  {"label_16", "margin", 2},
                                                  {"StartTriggerSourceLabel", "margin", 2},
                                                  {"StopTriggerSourceLabel", "margin", 2}}}));
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    // The mask tests the right-hand flag alone, which leaves the vertical alignment of these
    // labels free. Streaming the name into the expectation tells which label failed.
    for (const char* heading : {"label_16", "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_17", "label_18",
                                "label_19", "label_6", "label_20"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignRight) << heading;
    // A label set to AlignCenter passes as well, since that value contains the horizontal flag.
    for (const char* heading : {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignHCenter) << heading;
    // The buffer size lamp is expected true here, along with the checked BufferSetupBox above; the
    // Q45 form expects false for the same lamp.
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}, {"StopOnOpticalLED", false}});
    // The three start sources must be in one group, because a QButtonGroup is exclusive by default
    // and so lets one of them be chosen at a time.
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    // Row 4 of the trigger grid stays empty.
    ExpectCells(setup.page,
                Join<Cell>({Shared::TriggerCells(5), Shared::OpticalTriggerCells(5), Shared::ResetTimeCells(true),
                            Shared::SW1Cells("label_6", "label_20", "label_14", "label_21")}));
    EXPECT_EQ(setup.find<QGroupBox>("TriggeringBox")->layout()->spacing(), 1);
    EXPECT_EQ(setup.find<QGroupBox>("groupBox")->layout()->spacing(), 0);
    EXPECT_EQ(setup.page.size(), QSize(258, 448));
    // The form has to arrive with empty combos, as items left in it would mix with those added at
    // run time. findChildren searches nested widgets too, so combos inside the tabs, and any added
    // later, are covered without being named.
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q12Forms, SetupFormBuddiesAndTabOrder)
{
    Built<Ui_Q12SetupPage> setup;
    // One list feeds both buddy checks, so a label that gains or loses a buddy needs a single
    // change here. The label numbers don't follow the order of the fields: label_18 belongs to the
    // settle time and label_17 to the reset time.
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"},   {"label", "RangeCombo"},
                                        {"label_2", "SubsamplesEdit"},        {"label_3", "CapCombo"},
                                        {"label_4", "AccumulateCombo"},       {"label_7", "HVHighLimitEdit"},
                                        {"label_16", "AcquisitionModeCombo"}, {"BufferSizeLabel", "BufferSizeEdit"},
                                        {"label_18", "SettleTimeEdit"},       {"label_17", "ResetTimeEdit"},
                                        {"label_19", "SetupTimeEdit"}};
    ExpectBuddies(setup.page, buddies);
    ExpectNoOtherBuddies(setup.page, buddies);
    // The sequence itself is what is checked, so rows can't be sorted or regrouped. It doesn't
    // simply follow the sections: SetupTimeReadback comes after the settle times, far from
    // SetupTimeEdit. The SW1 fields and the optical controls aren't listed, so nothing is stated
    // about their place.
    ExpectTabOrder(setup.page, {"IntegrationTimeEdit",
                                "tabWidget",
                                "RangeCombo",
                                "SubsamplesEdit",
                                "CapCombo",
                                "AccumulateCombo",
                                "HVEnableButton",
                                "HVEdit",
                                "HVReadback",
                                "HVHighLimitEdit",
                                "BufferSizeReadback",
                                "StartOnBNCRadio",
                                "BNCStartGateCombo",
                                "StartOnInitRadio",
                                "AcquisitionModeCombo",
                                "BufferSetupBox",
                                "BufferSizeEdit",
                                "SetupTimeEdit",
                                "ResetTimeEdit",
                                "SettleTimeEdit",
                                "ResetTimeSmall",
                                "ResetTimeBig",
                                "SettleTimeSmall",
                                "SettleTimeBig",
                                "SetupTimeReadback",
                                "BNCStopGateCombo"});
}

TEST(Q12Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q12CalibrationPage> calibration;
    ExpectTabbedCalibrationForm(calibration.page, "buttonLayout");
    // The calibration current goes to one of the board's two channels.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 2, 1, NoTracking | Disabled}});
    // Channels count from 1, so with two of them an entry of 3 falls back to 2. The field being
    // disabled doesn't matter here, as that blocks the user and not a value set from code.
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 3, 2, "2"}});
    ExpectMinimumSizes(calibration.page, {{"CalCurrentChannelEdit", 60, 29}});
    ExpectCells(calibration.page, {{"gridLayout_2", "tabWidget", 0, 0}, {"gridLayout_2", "widget_4", 1, 0}});
    EXPECT_EQ(calibration.page.size(), QSize(242, 476));
}

TEST(Q12Forms, LookOfDataAndSetupForms)
{
    // The calibration form is left out here but takes part in the naming test and the screenshots
    // below.
    ExpectFormsLook<Ui_Q12DataPage, Ui_Q12SetupPage>();
}

TEST(Q12Forms, NamingAndTranslation)
{
    ExpectFormsNamedAndTranslated<Ui_Q12DataPage, Ui_Q12SetupPage, Ui_Q12CalibrationPage>("Q12");
}

TEST(Q12Forms, Screenshots)
{
    // The 2 given to the data and calibration dressings matches the board's two channels. Modes
    // and accumulate choices have to be supplied because the form's own combos are empty, as the
    // setup test requires.
    ShootForms<Ui_Q12DataPage, Ui_Q12SetupPage, Ui_Q12CalibrationPage>(
        "Q12", Shared::DataDressing(Shared::UnitsWithPico(), 2),
        Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")},
                              {QStringLiteral("Off"), QStringLiteral("Estimated"), QStringLiteral("Lossless")}),
        Shared::CalibrationDressing(2));
}
