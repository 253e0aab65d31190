// The Q91 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges, defaults, the tab order and the forms' own
// connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q91CalibrationPage.h"
#include "ui_Q91DataPage.h"
#include "ui_Q91SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

// Widgets are looked up by object name given as a string, so renaming one in the form still
// compiles and shows up only when these tests run.
TEST(Q91Forms, DataFormHoldsUnitsLatestValuesAndBias)
{
    // The form is built afresh inside each test that inspects it directly, so a value changed in
    // one test cannot leak into another.
    Built<Ui_Q91DataPage> data;
    ExpectKinds(data.page, Shared::DataKinds());
    ExpectTexts(data.page, Shared::UnitsAndHighVoltage());
    // The Data form's read-back takes any bias the board reports, wider
    // than the Setup form's.
    ExpectSpins(data.page, {{"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    ExpectLatestValuesTree(data.page, false);
    EXPECT_EQ(data.find<QTreeView>("dataTreeView")->selectionMode(), QAbstractItemView::SingleSelection);
    // The combo must come out of the form without entries. The Screenshots test supplies units as
    // part of its dressing, so entries put into the form itself would fail here.
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
}

TEST(Q91Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q91SetupPage> setup;
    // Each row pairs a widget class with the object names expected under it. Join merges the
    // shared groups with this form's own rows into one list, which is why the local rows sit one
    // brace level deeper. A new widget usually needs a row here and in the text, range or tab
    // order lists that cover its kind.
    ExpectKinds(setup.page,
                Join<Kind>({Shared::MeasuringKinds(),
                            Shared::HighVoltageKinds(),
                            Shared::TriggerKinds(),
                            Shared::ResetTimeKinds(),
                            {{"QGroupBox", {"ActuatorBox"}},
                             {"QSpinBox",
                              {"SubsamplesEdit", "SetupTimeEdit", "SW1OffsetEdit", "SW1OffsetReadback", "SW1WidthEdit",
                               "SW1WidthReadback"}},
                             {"QComboBox",
                              {"AccumulateCombo", "ProgGainCombo", "OpticalStartGateCombo", "OpticalStopGateCombo"}},
                             {"QRadioButton", {"StartOnOpticalRadio"}},
                             {"QwwLed", {"StopOnOpticalLED", "ActuatorALED", "ActuatorBLED"}},
                             {"QCheckBox", {"ContinuityCBox", "ActuatorCBox"}},
                             {"QLabel",
                              {"label_2", "label_4", "label_6", "label_14", "label_20", "label_21", "label_22",
                               "label_9", "label_10"}}}}));
    ExpectTabs(setup.page, "tabWidget", Shared::SetupTabs());
    // Rows give the object name and its text, with an optional third field that only
    // SubsamplesEdit uses among the local rows. label_14 is passed in by name because it is the
    // label standing beside StopOnOpticalLED in horizontalLayout_6, checked further down.
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(),
                                        Shared::HighVoltage("High Voltage"),
                                        Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        Shared::OpticalTrigger("label_14"),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"label_6", "Prog. Gain:"},
                                         {"label_20", "SW1 Time:"},
                                         {"label_21", "(Offset)"},
                                         {"label_22", "(Width)"},
                                         {"ContinuityCBox", "Continuity (5V Out)"},
                                         {"ActuatorBox", "Actuator"},
                                         {"ActuatorCBox", "On"},
                                         {"label_9", "In"},
                                         {"label_10", "Out"}}}));
    // Rows read as name, minimum, maximum, starting value and flags. The SW1 offset edit spans a
    // signed byte, -128 to 127, while the width spans an unsigned one, 0 to 255. With keyboard
    // tracking off, a Qt spin box reports a typed 127 once, when editing ends, instead of 1, 12
    // and 127 in turn. Read-backs have rows of their own because their range need not equal that
    // of the edit.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(),
                                        Shared::HighVoltageSpins(),
                                        Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SW1OffsetEdit", -128, 127, 0, NoTracking},
                                         {"SW1OffsetReadback", -128, 128, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 255, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 255, 0, ReadOnly}}}));
    // The alignment flags are cast to int so that the expected value is a plain number and not a
    // Qt flag type. The optical radio starts unchecked and both optical gate combos start
    // disabled: these rows describe one starting state and should be changed together.
    ExpectProperties(setup.page, Join<Property>({Shared::SetupProperties(),
                                                 {{"SubsamplesEdit", "inputField", true},
                                                  {"label_2", "wordWrap", true},
                                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "checked", false},
                                                  {"StartOnOpticalRadio", "checked", false},
                                                  {"OpticalStartGateCombo", "enabled", false},
                                                  {"OpticalStopGateCombo", "enabled", false},
                                                  {"label_16", "margin", 2},
                                                  {"StartTriggerSourceLabel", "margin", 2},
                                                  {"StopTriggerSourceLabel", "margin", 2},
                                                  {"label_20", "wordWrap", true}}}));
    EXPECT_TRUE(setup.find<QLabel>("label_16")->font().bold());
    // Only the horizontal bit is tested, so the vertical alignment is left free: right plus
    // vertically centred, 0x82, still gives 0x02 and passes. Streaming the heading tells which
    // label failed, since the whole loop shares one line.
    for (const char* heading : {"label_16", "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_17", "label_18",
                                "label_19", "label_20"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignRight) << heading;
    // The same bit test with AlignHCenter also accepts a label set to AlignCenter, which contains
    // that bit.
    for (const char* heading : {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel"})
        EXPECT_TRUE(setup.find<QLabel>(heading)->alignment() & Qt::AlignHCenter) << heading;
    // StopOnBufferSizeLED is the one lamp expected true at the start; the other two stop lamps and
    // both actuator lamps are false.
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true},
                             {"StopOnBNCLED", false},
                             {"StopOnOpticalLED", false},
                             {"ActuatorALED", false},
                             {"ActuatorBLED", false}});
    // A Qt button group is exclusive by default, so picking one start source clears the others
    // even if the radios have different parents. A start radio left out of the group could stay
    // checked beside another.
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    // Read with the texts above, lamp A belongs to label_9, "In", and lamp B to label_10, "Out".
    ExpectHolds(setup.page, "horizontalLayout",
                {"ActuatorCBox", "ActuatorALED", "label_9", "ActuatorBLED", "label_10"});
    // The local rows put the three stop-source layouts one under another, in rows 5, 6 and 7 of
    // column 1 of gridLayout_2.
    ExpectCells(setup.page, Join<Cell>({Shared::TriggerCells(4),
                                        Shared::OpticalTriggerCells(4),
                                        {{"gridLayout_2", "horizontalLayout_4", 5, 1},
                                         {"gridLayout_2", "horizontalLayout_5", 6, 1},
                                         {"gridLayout_2", "horizontalLayout_6", 7, 1}},
                                        Shared::ResetTimeCells(true),
                                        Shared::SW1Cells("label_20", nullptr, "label_21", "label_22")}));
    // These three checks look inside the layouts placed above: each pairs a stop lamp with its own
    // label, so a lamp cannot end up next to the wrong text.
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
    // Each pair is a label and the widget that gets the focus when the label's shortcut is
    // pressed. label_20 heads both the SW1 offset and width edits and is not in the list, so it
    // must have no buddy.
    const std::vector<Buddy> buddies = {{"label_5", "IntegrationTimeEdit"},    {"label", "RangeCombo"},
                                        {"label_2", "SubsamplesEdit"},         {"label_3", "CapCombo"},
                                        {"label_4", "AccumulateCombo"},        {"label_6", "ProgGainCombo"},
                                        {"label_7", "HVHighLimitEdit"},        {"label_16", "AcquisitionModeCombo"},
                                        {"BufferSizeLabel", "BufferSizeEdit"}, {"label_17", "ResetTimeEdit"},
                                        {"label_18", "SettleTimeEdit"},        {"label_19", "SetupTimeEdit"}};
    ExpectBuddies(setup.page, buddies);
    // The same list is used in the other direction, so a buddy added to the form without a row
    // above fails here.
    ExpectNoOtherBuddies(setup.page, buddies);
    // The chain does not follow the grouping of the widgets: BNCStopGateCombo comes last, far from
    // BNCStartGateCombo. Read-backs are listed too, because a widget can have a place in Qt's
    // chain even if its focus policy makes Tab skip it.
    ExpectTabOrder(setup.page, {"IntegrationTimeEdit",
                                "tabWidget",
                                "RangeCombo",
                                "SubsamplesEdit",
                                "CapCombo",
                                "AccumulateCombo",
                                "ProgGainCombo",
                                "HVEnableButton",
                                "HVEdit",
                                "HVReadback",
                                "HVHighLimitEdit",
                                "BufferSizeReadback",
                                "StartOnBNCRadio",
                                "BNCStartGateCombo",
                                "StartOnInitRadio",
                                "AcquisitionModeCombo",
                                "StartOnOpticalRadio",
                                "OpticalStartGateCombo",
                                "OpticalStopGateCombo",
                                "BufferSetupBox",
                                "BufferSizeEdit",
                                "SetupTimeEdit",
                                "SW1OffsetEdit",
                                "SW1WidthEdit",
                                "ResetTimeEdit",
                                "SettleTimeEdit",
                                "ResetTimeSmall",
                                "ResetTimeBig",
                                "SettleTimeSmall",
                                "SettleTimeBig",
                                "SW1OffsetReadback",
                                "SW1WidthReadback",
                                "SetupTimeReadback",
                                "ContinuityCBox",
                                "ActuatorCBox",
                                "BNCStopGateCombo"});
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
    ExpectTabbedCalibrationForm(calibration.page, "gridLayout_6");
    // Channels are counted from 1, not 0, so 1 to 32 covers 32 of them. The Screenshots test
    // passes the same 32 to its data and calibration dressings; keep the numbers in step.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 32, 1, NoTracking | Disabled | LeftAligned}});
}

TEST(Q91Forms, LookOfDataAndSetupForms)
{
    ExpectFormsLook<Ui_Q91DataPage, Ui_Q91SetupPage>();
}

TEST(Q91Forms, NamingAndTranslation)
{
    // The forms are passed as template arguments because the classes Qt generates from form files
    // have no common base to loop over. A new form has to be added to each such list by hand.
    ExpectFormsNamedAndTranslated<Ui_Q91DataPage, Ui_Q91SetupPage, Ui_Q91CalibrationPage>("Q91");
}

TEST(Q91Forms, Screenshots)
{
    // The dressings follow the order of the form types: data, setup, calibration. They give the
    // pictures sample content, such as "128" in ProgGainCombo, because the Setup form's combos are
    // empty as built. The other tests look at the forms undressed.
    ShootForms<Ui_Q91DataPage, Ui_Q91SetupPage, Ui_Q91CalibrationPage>(
        "Q91", Shared::DataDressing(Shared::UnitsWithMilli(), 32),
        Join<Dressing>({Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Hold")},
                                              {QStringLiteral("No Compensation"), QStringLiteral("Estimated")}),
                        {{"ProgGainCombo", {QStringLiteral("128")}}}}),
        Shared::CalibrationDressing(32));
}
