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

// Compares a combo's items by position, so swapping two entries fails even though the set is the
// same. The ASSERT lines return from this helper alone; the calling test goes on with its next
// check, so one broken combo does not hide the rest of the form.
void ExpectItems(const QWidget& page, const char* name, const QStringList& items)
{
    auto* combo = Named<QComboBox>(page, name);
    ASSERT_NE(combo, nullptr) << name;
    // The count comes first because the loop walks the expected list: an extra item at the end of
    // the combo would otherwise go unnoticed.
    ASSERT_EQ(combo->count(), items.size()) << name;
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(combo->itemText(i), items[i]) << name << " " << i;
    // The first item must be the current one. An empty expected list could not pass here, since an
    // empty combo has the current index -1.
    EXPECT_EQ(combo->currentIndex(), 0) << name;
}

} // namespace

// Works from the outside in: which widgets exist, what they say, what they accept, where they sit.
// All checks share one form, so the entries written halfway through stay in the boxes for the
// later checks.
TEST(Q46Forms, DataFormHoldsUnitsLatestValuesAndPositionReadout)
{
    Built<Ui_Q46DataPage> data;
    ExpectKinds(data.page, {{"QComboBox", {"UnitsComboBox", "monitor", "frequencyInputRange"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QGroupBox", {"groupBox"}},
                            {"QDoubleSpinBox",
                             {"positionMinimum", "doubleSpinBox_xoffset", "doubleSpinBox_yoffset",
                              "doubleSpinBox_xgain", "doubleSpinBox_ygain", "doubleSpinBox_x", "doubleSpinBox_y"}},
                            {"QCheckBox", {"positionPolarity"}},
                            {"QSpinBox", {"HVReadback"}},
                            {"QLabel",
                             {"label", "label_5", "label_10", "label_threshold", "label_6", "label_7", "label_9",
                              "label_8", "label_3", "label_4", "label_2"}}});
    // Join puts the texts shared between pages in front of this page's own, so a caption in the
    // shared list is changed for its other users too.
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
    // One unit in the last of the six decimals, used as the step of the offsets and gains. The X
    // and Y readouts have a step of 1 instead, which the user cannot reach because they are
    // read-only.
    const double fine = 0.000001;
    // The threshold goes to the board: it is taken when editing finishes.
    ExpectSpins(data.page, {DoubleSpin("positionMinimum", 0, 100, 0, NoButtons | NoTracking, 1, 0.1, " %"),
                            DoubleSpin("doubleSpinBox_xoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_yoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_xgain", -9999, 9999, 1, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_ygain", -9999, 9999, 1, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_x", -9999, 9999, 0, ReadOnly, 6, 1),
                            DoubleSpin("doubleSpinBox_y", -9999, 9999, 0, ReadOnly, 6, 1),
                            {"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    // The columns are the value written, the value kept and the text shown. With one decimal 12.34
    // becomes 12.3; 150 is above the maximum and ends at 100; with six decimals -0.0123456 rounds
    // to -0.012346.
    ExpectEntries(data.page, {{"positionMinimum", 12.34, 12.3, "12.3 %"},
                              {"positionMinimum", 150, 100, "100.0 %"},
                              {"doubleSpinBox_x", -0.0123456, -0.012346, "-0.012346"}});
    EXPECT_FALSE(data.find<QCheckBox>("positionPolarity")->isChecked());
    // The numbers are grid row and column, followed by a span where there is one. The polarity box
    // starts in column 0 and takes one row by two columns, as its caption is part of the box and
    // needs no separate label.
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
    // The form itself brings no units. The screenshots test has to supply them through its
    // dressing, or the combo would be drawn empty.
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
}

// Most expectations come from the shared lists; the literal entries are what this page adds to
// them: resolution, the two averages and the SW1 fields.
TEST(Q46Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q46SetupPage> setup;
    ExpectKinds(
        setup.page,
        Join<Kind>({Shared::MeasuringKinds(),
                    Shared::HighVoltageKinds(),
                    Shared::TriggerKinds(),
                    Shared::ResetTimeKinds(),
                    {{"QSpinBox",
                      {"resolution", "integrationAvg", "readAvg", "SetupTimeEdit", "SW1OffsetEdit", "SW1OffsetReadback",
                       "SW1WidthEdit", "SW1WidthReadback"}},
                     {"QLabel", {"label_10", "label_14", "label_20", "label_2", "label_4", "label_6", "label_9"}}}}));
    ExpectTabs(setup.page, "tabWidget", Shared::SetupTabs());
    // Two labels read "SW1:", so a label is identified by its object name and never by its text.
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(),
                                        Shared::HighVoltage("High Voltage"),
                                        Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_10", "Resolution:"},
                                         {"label_14", "Integration Avg"},
                                         {"label_20", "Read Avg"},
                                         {"label_2", "SW1:"},
                                         {"label_4", "SW1:"},
                                         {"label_6", "(Offset)"},
                                         {"label_9", "(Width)"}}}));
    // The SW1 fields are shown but the page neither sends nor fills them.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(),
                                        Shared::HighVoltageSpins(),
                                        Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"resolution", 16, 20, 16, NoTracking, " Bits"},
                                         {"integrationAvg", 1, 8, 1, NoTracking},
                                         {"readAvg", 1, 8, 1, NoTracking},
                                         {"SW1OffsetEdit", 0, 9999, 0, NoTracking},
                                         {"SW1OffsetReadback", 0, 9999, 0, ReadOnly},
                                         {"SW1WidthEdit", 0, 9999, 0, NoTracking},
                                         {"SW1WidthReadback", 0, 9999, 0, ReadOnly}}}));
    // Values just outside the limits are pulled back to them: 9 averages become 8, 0 becomes 1,
    // and a resolution of 21 becomes 20, shown with its suffix as "20 Bits".
    ExpectEntries(
        setup.page,
        Join<Entry>({Shared::BufferEntries(),
                     {{"integrationAvg", 9, 8, "8"}, {"readAvg", 0, 1, "1"}, {"resolution", 21, 20, "20 Bits"}}}));
    ExpectProperties(setup.page, Join<Property>({Shared::SetupProperties(),
                                                 {{"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "checked", true}}}));
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", true}, {"StopOnBNCLED", false}});
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectHolds(setup.page, "hvRow", {"HVEnableButton", "HVEdit", "HVReadback"});
    ExpectHolds(setup.page, "hvLimitRow", {"label_7", "HVHighLimitEdit", "label_11", "HVMaxLabel"});
    // The SW1 cells take the label names as arguments, in the order offset caption, width caption,
    // "(Offset)", "(Width)" as far as the texts above tell them apart. Renaming a label means
    // changing it here, in the kinds and in the texts.
    ExpectCells(setup.page, Join<Cell>({Shared::TriggerCells(4), Shared::ResetTimeCells(true),
                                        Shared::SW1Cells("label_2", "label_4", "label_6", "label_9")}));
    // findChildren searches all levels, so combos nested inside tabs and group boxes are covered
    // too. None may bring items of its own.
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

// The shared check covers what tabbed calibration forms have in common; the rest pins the channel
// box and the two rows of the outer grid.
TEST(Q46Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q46CalibrationPage> calibration;
    ExpectTabbedCalibrationForm(calibration.page, "buttonLayout");
    // The calibration current goes to one of the board's four channels.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 4, 1, NoTracking | Disabled}});
    // The range also holds for values set from code while the box is disabled: 32 is cut to the
    // last channel, 4.
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 32, 4, "4"}});
    ExpectMinimumSizes(calibration.page, {{"CalCurrentChannelEdit", 60, 29}});
    // The tables first, the four board commands in two rows below.
    ExpectCells(calibration.page, {{"gridLayout", "tabWidget", 0, 0}, {"gridLayout", "widget_4", 1, 0}});
}

TEST(Q46Forms, LookOfDataAndSetupForms)
{
    ExpectFormsLook<Ui_Q46DataPage, Ui_Q46SetupPage>();
}

TEST(Q46Forms, NamingAndTranslation)
{
    ExpectFormsNamedAndTranslated<Ui_Q46DataPage, Ui_Q46SetupPage, Ui_Q46CalibrationPage>("Q46");
}

// The dressings follow the order of the form types: data, setup, calibration. Both the data and
// calibration dressings are given 4, the number of channels the calibration form allows.
TEST(Q46Forms, Screenshots)
{
    ShootForms<Ui_Q46DataPage, Ui_Q46SetupPage, Ui_Q46CalibrationPage>(
        "Q46", Shared::DataDressing(Shared::UnitsWithMilli(), 4),
        Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Stop")}, {}),
        Shared::CalibrationDressing(4));
}
