// The Q45 page's Data, Setup and Calibration forms as the page takes them:
// names, texts, ranges and defaults, the position and compensation fields,
// both bias boxes and the form's own connection.
#include "pages/BoardFormChecks.h"

#include "ui_Q45CalibrationPage.h"
#include "ui_Q45DataPage.h"
#include "ui_Q45SetupPage.h"

#include <gtest/gtest.h>

using namespace BoardForms;

// Pins down the generated Q45 forms, with most weight on the numeric fields of the Data form and
// on how its mode combo behaves when texts are translated again. Tests that look into one form
// build it themselves, so the changes made in one can't reach the next. Common tables come from
// Shared and are joined with this board's rows, while look, naming and screenshots go through
// template helpers that take the form types. Widgets are found by object name, so the names here
// and in the forms have to change together.
TEST(Q45Forms, DataFormHoldsReadingsPositionAndCompensation)
{
    Built<Ui_Q45DataPage> data;
    // Readings, offsets, gains and compensation factors are double spin boxes. The high voltage
    // readback is a plain QSpinBox, which is why its range below is a bare row and not a
    // DoubleSpin.
    ExpectKinds(data.page, {{"QComboBox", {"UnitsComboBox", "comboBox_xymode"}},
                            {"QTreeView", {"dataTreeView"}},
                            {"QGroupBox", {"groupBox"}},
                            {"QDoubleSpinBox",
                             {"Temperature", "Pressure", "doubleSpinBox_x", "doubleSpinBox_xoffset",
                              "doubleSpinBox_xgain", "doubleSpinBox_threshold", "Acomp", "Bcomp", "Ccomp", "Dcomp",
                              "doubleSpinBox_y", "doubleSpinBox_yoffset", "doubleSpinBox_ygain"}},
                            {"QSpinBox", {"HVReadback"}},
                            {"QLabel",
                             {"label", "label_11", "label_10", "label_3", "label_6", "label_9", "label_5",
                              "label_threshold", "label_12", "label_13", "label_14", "label_15", "label_16", "label_4",
                              "label_7", "label_8", "label_2"}}});
    // Labels are listed in reading order, not by number, so a neighbouring number says nothing
    // about a neighbouring field: label_6 is the X offset, while its Y counterpart is label_7.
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
    // After the flags, a DoubleSpin row gives the decimals, the step and an optional suffix. Gains
    // and compensation factors start at 1, which leaves a multiplied value unchanged, while
    // offsets start at 0. Compensation is held between 0.1 and 10, so it can be neither zero nor
    // negative. Offsets and gains step by their last shown decimal, 0.000001, but the threshold
    // steps by a whole 1 although it also has six decimals.
    ExpectSpins(data.page, {DoubleSpin("Temperature", -9999, 9999, 0, ReadOnly, 1, 1, " C"),
                            DoubleSpin("Pressure", 0, 999999, 0, ReadOnly, 0, 1, " Pa"),
                            DoubleSpin("doubleSpinBox_x", -9999, 9999, 0, ReadOnly, 6, 1),
                            DoubleSpin("doubleSpinBox_y", -9999, 9999, 0, ReadOnly, 6, 1),
                            DoubleSpin("doubleSpinBox_xoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_yoffset", -9999, 9999, 0, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_xgain", -9999, 9999, 1, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_ygain", -9999, 9999, 1, NoButtons, 6, fine),
                            DoubleSpin("doubleSpinBox_threshold", -9999, 9999, 0, NoButtons, 6, 1),
                            DoubleSpin("Acomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            DoubleSpin("Bcomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            DoubleSpin("Ccomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            DoubleSpin("Dcomp", 0.1, 10, 1, NoButtons, 4, 0.0001),
                            {"HVReadback", -10000, 10000, 0, ReadOnly | NoFocus, " V"}});
    // A double spin box rounds to its decimals as well as keeping to its range. With one decimal
    // 21.46 becomes 21.5, with none 101325.4 becomes 101325, and with six 1.0000004 becomes
    // exactly 1. The two compensation rows hit the ends instead: 0.05 is raised to 0.1 and 12 is
    // lowered to 10, both shown with four decimals.
    ExpectEntries(data.page, {{"Temperature", 21.46, 21.5, "21.5 C"},
                              {"Pressure", 101325.4, 101325, "101325 Pa"},
                              {"Acomp", 0.05, 0.1, "0.1000"},
                              {"Dcomp", 12, 10, "10.0000"},
                              {"doubleSpinBox_xgain", 1.0000004, 1, "1.000000"}});
    auto* mode = data.find<QComboBox>("comboBox_xymode");
    // A wrong count ends the test here, since the item checks that follow make sense with exactly
    // two entries.
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(Str(mode->itemText(0)), "Quadrant");
    EXPECT_EQ(Str(mode->itemText(1)), "Split");
    // The form starts on index 0, the quadrant mode. The order of the two items matters to any
    // code that goes by the index.
    EXPECT_EQ(mode->currentIndex(), 0);
    // Unlike the mode combo, whose items are part of the form, the units combo starts empty.
    EXPECT_EQ(data.find<QComboBox>("UnitsComboBox")->count(), 0);
    ExpectLatestValuesTree(data.page, true);
    EXPECT_TRUE(data.find<QTreeView>("dataTreeView")->header()->highlightSections());
    // Labels sit in column 0 and their fields in column 1, with temperature above pressure.
    ExpectCells(data.page, {{"formLayout_2", "label_11", 0, 0},
                            {"formLayout_2", "Temperature", 0, 1},
                            {"formLayout_2", "label_10", 1, 0},
                            {"formLayout_2", "Pressure", 1, 1}});
}

// Puts both combos into a state that differs from a new form, translates again and checks what was
// rewritten and what was kept.
TEST(Q45Forms, TranslationRefillsOnlyTheModeCombo)
{
    Built<Ui_Q45DataPage> data;
    auto* mode = data.find<QComboBox>("comboBox_xymode");
    auto* units = data.find<QComboBox>("UnitsComboBox");
    // The units are added from outside the form, so retranslateUi has no texts for them and has to
    // leave them alone.
    units->addItems(Shared::UnitsWithPico());
    // The second entry is chosen because index 0 is also the starting value; with that, a reset of
    // the choice would go unnoticed.
    mode->setCurrentIndex(1);
    // Overwriting the first text proves that translation writes it again. Without this step the
    // check for Quadrant would pass even if retranslateUi did nothing.
    mode->setItemText(0, QStringLiteral("x"));
    data.form.retranslateUi(&data.page);
    // Two entries after the call mean the texts were replaced and not appended; appending would
    // have given four.
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(Str(mode->itemText(0)), "Quadrant");
    EXPECT_EQ(Str(mode->itemText(1)), "Split");
    // The user's choice of the split formulas survives a new language.
    EXPECT_EQ(mode->currentIndex(), 1);
    // The count is compared with the list that was added, so the test keeps working if the shared
    // units change.
    EXPECT_EQ(units->count(), Shared::UnitsWithPico().size());
}

TEST(Q45Forms, SetupFormWidgetsTextsAndRanges)
{
    Built<Ui_Q45SetupPage> setup;
    // On top of the shared widgets this form has a second bias box, groupBox_2, with its own
    // enable button, edit, readback and limit. It has no optical controls and no SW1 fields, which
    // the Q12 form does have.
    ExpectKinds(setup.page, Join<Kind>({Shared::MeasuringKinds(),
                                        Shared::HighVoltageKinds(),
                                        Shared::TriggerKinds(),
                                        Shared::ResetTimeKinds(),
                                        {{"QGroupBox", {"groupBox_2"}},
                                         {"QSpinBox",
                                          {"SubsamplesEdit", "SignalBiasEdit", "SignalBiasReadback",
                                           "SignalHighLimitEdit", "SetupTimeEdit"}},
                                         {"QComboBox", {"AccumulateCombo"}},
                                         {"QToolButton", {"SignalBiasEnable"}},
                                         {"QLabel", {"label_2", "label_4", "label_6", "label_9", "SignalMaxLabel"}}}}));
    ExpectTabs(setup.page, "tabWidget", Shared::SetupTabs());
    // The title passed to Shared::HighVoltage tells the external bias apart from the signal bias,
    // since both boxes are on the same form.
    ExpectTexts(setup.page, Join<Text>({Shared::DataRate(),
                                        Shared::HighVoltage("External Bias High Voltage"),
                                        Shared::Trigger(),
                                        Shared::ResetTimes(),
                                        {{"label_2", "Subsamples:"},
                                         {"SubsamplesEdit", "", Shared::SubsamplesTip},
                                         {"label_4", "Accumulate:"},
                                         {"groupBox_2", "Signal Bias High Voltage"},
                                         {"SignalBiasEnable", "HV:"},
                                         {"SignalBiasEdit", ""},
                                         {"label_6", "Limit:"},
                                         {"label_9", "Max:"},
                                         {"SignalMaxLabel", "0 V"}}}));
    // Edit, readback and limit of the signal bias share the range -400 to 400 V, so a readback can
    // show whatever the edit accepts. If one of the three changes, the others have to be looked at
    // too.
    ExpectSpins(setup.page, Join<Spin>({Shared::MeasuringSpins(),
                                        Shared::HighVoltageSpins(),
                                        Shared::TriggerSpins(),
                                        Shared::ResetTimeSpins(true),
                                        {{"SubsamplesEdit", 0, 255, 0, NoTracking},
                                         {"SignalBiasEdit", -400, 400, 0, NoTracking, " V"},
                                         {"SignalBiasReadback", -400, 400, 0, ReadOnly, " V"},
                                         {"SignalHighLimitEdit", -400, 400, 0, NoTracking, " V"}}}));
    // These rows test the lower ends, where a slip in the sign would show: -500 stops at -400 for
    // the signal bias and -6000 at -5000 for the external limit. The expected text includes the
    // suffix.
    ExpectEntries(setup.page, Join<Entry>({Shared::BufferEntries(),
                                           {{"SignalBiasEdit", -500, -400, "-400 V"},
                                            {"HVHighLimitEdit", -6000, -5000, "-5000 V"}}}));
    // SignalBiasEnable has to be checkable so that the tool button can stay pressed and serve as
    // an on/off switch.
    ExpectProperties(setup.page, Join<Property>({Shared::SetupProperties(),
                                                 {{"SubsamplesEdit", "inputField", true},
                                                  {"SignalBiasEnable", "checkable", true},
                                                  {"DataRateBox", "alignment", int(Qt::AlignCenter)},
                                                  {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
                                                  {"BufferSetupBox", "alignment", int(Qt::AlignCenter)}}}));
    ExpectLamps(setup.page, {{"StopOnBufferSizeLED", false}, {"StopOnBNCLED", false}});
    // Two start sources form the group here; there is no optical one as on the Q12 form.
    ExpectButtonGroup(setup.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});
    ExpectHolds(setup.page, "RangeWidget", {"RangeCombo", "label_25"});
    ExpectCells(setup.page, Shared::ResetTimeCells(true));
    // The loop covers every combo of the form, nested ones included, and the streamed name shows
    // which one holds an item it shouldn't.
    for (QComboBox* combo : setup.page.findChildren<QComboBox*>())
        EXPECT_EQ(combo->count(), 0) << Str(combo->objectName());
}

TEST(Q45Forms, CalibrationFormWidgetsAndChannel)
{
    Built<Ui_Q45CalibrationPage> calibration;
    ExpectTabbedCalibrationForm(calibration.page, "buttonLayout");
    // The calibration current goes to one of the board's four channels.
    ExpectSpins(calibration.page, {{"CalCurrentChannelEdit", 1, 4, 1, NoTracking | Disabled | LeftAligned}});
    // Both ends are tried: with channels 1 to 4, an entry of 5 gives 4 and an entry of 0 gives 1,
    // so the field can't hold a channel number of zero.
    ExpectEntries(calibration.page, {{"CalCurrentChannelEdit", 5, 4, "4"}, {"CalCurrentChannelEdit", 0, 1, "1"}});
    ExpectCells(calibration.page, {{"gridLayout", "tabWidget", 0, 0}, {"gridLayout", "widget_4", 1, 0}});
    // With no style sheet of its own, the page takes its look from its parent or the application.
    EXPECT_TRUE(calibration.page.styleSheet().isEmpty());
}

TEST(Q45Forms, LookOfDataAndSetupForms)
{
    ExpectFormsLook<Ui_Q45DataPage, Ui_Q45SetupPage>();
}

TEST(Q45Forms, NamingAndTranslation)
{
    // The calibration form joins in here, though the look test above leaves it out.
    ExpectFormsNamedAndTranslated<Ui_Q45DataPage, Ui_Q45SetupPage, Ui_Q45CalibrationPage>("Q45");
}

TEST(Q45Forms, Screenshots)
{
    // The 4 in the data and calibration dressings matches the board's four channels. The threshold
    // field and its label are separate widgets, so each needs its own row to be hidden; with one
    // row missing, a lone label or field would remain in the picture. The setup dressing supplies
    // modes and accumulate choices for combos that are empty in the form.
    ShootForms<Ui_Q45DataPage, Ui_Q45SetupPage, Ui_Q45CalibrationPage>(
        "Q45",
        // The page hides the threshold with its label.
        Join<Dressing>(
            {Shared::DataDressing(Shared::UnitsWithPico(), 4),
             {{"doubleSpinBox_threshold", {}, 0, nullptr, true}, {"label_threshold", {}, 0, nullptr, true}}}),
        Shared::SetupDressing({QStringLiteral("Internal"), QStringLiteral("External Start/Stop")},
                              {QStringLiteral("No Compensation"), QStringLiteral("Estimated")}),
        Shared::CalibrationDressing(4));
}
