// The trigger set-up panel: its form, the mode table against the device's
// capabilities, the gate edges kept in step, and the refresh that never
// takes a control from under the user.
#include "tools/TriggerSetupWidget.h"

#include "support/EventLoopAndFiles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using Tracebench::TriggerSetupWidget;

namespace {

// A name's position is the mode number the tests pass around, so 3 means "External Start/Stop".
// The list has eight entries, 0 to 7, while the enabling rules tested below cover modes 0 to 6.
const QStringList kModeNames = {"Custom", "Internal", "External Start", "External Start/Stop",
                                "External Start/Hold", "External Windowed", "Sweep", "Encoder Driven"};

// Finds a control by its object name, at any depth below the panel. A missing or wrongly typed
// control is recorded as a failure without ending the test and comes back null, so a caller that
// goes on to use the pointer needs its own ASSERT to stop there.
template <typename W>
W* child(const QWidget& w, const char* name)
{
    W* c = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// A panel shown in an active window, as on a page, so that focus and visibility are real.
struct Panel
{
    // The mode names go in before the panel is shown, because refresh can select a mode only once
    // the combo holds it. The window is made active because a widget gets keyboard focus only in
    // an active window, and the focus tests rely on that.
    Panel()
    {
        w.SetAcquisitionModes(kModeNames);
        w.show();
        QApplication::setActiveWindow(&w);
        TestSupport::WaitFor([this] { return w.isVisible(); });
    }
    // A const Panel still hands out pointers that can change the controls, as findChild is a const
    // method that returns a non-const child.
    template <typename W>
    W* get(const char* name) const { return child<W>(w, name); }
    QComboBox* combo(const char* name) const { return get<QComboBox>(name); }
    QAbstractButton* button(const char* name) const { return get<QAbstractButton>(name); }
    QSpinBox* spin(const char* name) const { return get<QSpinBox>(name); }

    TriggerSetupWidget w;
};

// The page's part: a change the user makes is sent, and the next refresh
// writes the device's new state back.
void refresh(TriggerSetupWidget& w, int mode)
{
    // The two calls do separate work: the first selects the mode in the combo, the second enables,
    // hides or locks the controls for it. They can part company: while the user has the mode combo
    // focused, the first leaves the selection alone.
    w.SetAcquisitionMode(mode);
    w.SetAcquisitionModeControls(mode);
}

} // namespace

// Checks the panel as constructed, before it is shown or any setter has run, so the values here
// are the starting point of the tests that build a bare widget.
TEST(TriggerSetupForm, ObjectsTextsAndInitialState)
{
    TriggerSetupWidget w;
    EXPECT_EQ(w.windowTitle(), "Triggering");
    EXPECT_EQ(w.size(), QSize(233, 289));
    // The capabilities are a bit mask, and 7 has its three bits set: 1 shows the BNC controls, 2
    // the optical ones and 4 the "Initiate Command" radio, as the mode table further down shows.
    EXPECT_EQ(w.capabilities(), 7);
    auto* grid = child<QGridLayout>(w, "gridLayout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 1);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 1, 0, 3));
    EXPECT_EQ(grid->columnStretch(1), 1);
    EXPECT_EQ(grid->columnStretch(2), 1);

    // One control with its expected texts and grid cell. A null text means that the text is not
    // compared, as for combos, spin boxes and lines; an empty tool tip is compared and means that
    // there must be none.
    struct Row
    {
        const char* name;
        const char* text;
        const char* toolTip;
        int row, column, rowSpan, columnSpan;
    };
    // The three section labels span three rows beside their controls. "Start On:" sits at row 2
    // with a span of 3, for example, and so covers rows 2 to 4, with the separator line following
    // at row 5.
    const Row rows[] = {
        {"BufferContiguousCBox", "Buffer Contiguous Data",
         "<html><head/><body><p>Acquire samples that are contiguous in time.</p><p>Performance may depend on "
         "sample rate, burst size, and stop count.  Setting a stop count is recommended.</p></body></html>",
         0, 1, 1, 2},
        {"label_16", "Mode:", "", 1, 0, 1, 1},
        {"AcquisitionModeCombo", nullptr, "Select preset trigger mode.", 1, 1, 1, 2},
        {"StartTriggerSourceLabel", "Start On:", "On a start condition, the acquisition will begin.", 2, 0, 3, 1},
        {"StartOnInitRadio", "Initiate Command", "", 2, 1, 1, 2},
        {"StartOnBNCRadio", "TTL (BNC)", "", 3, 1, 1, 1},
        {"BNCStartGateCombo", nullptr, "", 3, 2, 1, 1},
        {"StartOnOpticalRadio", "Optical", "", 4, 1, 1, 1},
        {"OpticalStartGateCombo", nullptr, "", 4, 2, 1, 1},
        {"line_3", nullptr, "", 5, 0, 1, 3},
        {"BurstTriggerSourceLabel", "Pause On:",
         "On a pause conditoin, the acquisition will pause until the next start condition.", 6, 0, 3, 1},
        {"PauseOnBurstSizeCBox", "Burst Size:", "", 6, 1, 1, 1},
        {"BurstCountEdit", nullptr, "", 6, 2, 1, 1},
        {"PauseOnBNCCBox", "TTL (BNC)", "", 7, 1, 1, 1},
        {"BNCPauseGateCombo", nullptr, "", 7, 2, 1, 1},
        {"PauseOnOpticalCBox", "Optical", "", 8, 1, 1, 1},
        {"OpticalPauseGateCombo", nullptr, "", 8, 2, 1, 1},
        {"line_4", nullptr, "", 9, 0, 1, 3},
        {"StopTriggerSourceLabel", "Stop On:",
         "On a stop condition, the acquisition will stop until manually re-initiated.", 10, 0, 3, 1},
        {"StopOnStopCountCBox", "Stop Count:", "", 10, 1, 1, 1},
        {"StopCountEdit", nullptr, "Acquire a limited number of samples that are contiguous in time.", 10, 2, 1, 1},
        {"StopOnBNCCBox", "TTL (BNC)", "", 11, 1, 1, 1},
        {"BNCStopGateCombo", nullptr, "", 11, 2, 1, 1},
        {"StopOnOpticalCBox", "Optical", "", 12, 1, 1, 1},
        {"OpticalStopGateCombo", nullptr, "", 12, 2, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget* c = child<QWidget>(w, r.name);
        ASSERT_NE(c, nullptr);
        // The text is read through the property system, so one loop serves labels, radios and
        // check boxes without casting to their classes.
        if (r.text)
            EXPECT_EQ(c->property("text").toString(), QString::fromUtf8(r.text));
        EXPECT_EQ(c->toolTip(), QString::fromUtf8(r.toolTip));
        // indexOf gives -1 for a widget that is not directly in this layout, and getItemPosition
        // would then leave the four numbers unset, hence the ASSERT before it.
        const int at = grid->indexOf(c);
        ASSERT_GE(at, 0);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        // Comparing tuples checks the whole cell in one expectation, so a moved control fails once
        // instead of up to four times.
        EXPECT_EQ(std::make_tuple(row, column, rowSpan, columnSpan),
                  std::make_tuple(r.row, r.column, r.rowSpan, r.columnSpan));
    }

    EXPECT_EQ(child<QLabel>(w, "BurstTriggerSourceLabel")->buddy(), child<QWidget>(w, "BurstCountEdit"));
    EXPECT_EQ(child<QLabel>(w, "StopTriggerSourceLabel")->buddy(), child<QWidget>(w, "StopCountEdit"));
    EXPECT_TRUE(child<QRadioButton>(w, "StartOnInitRadio")->isChecked());
    // The exclusive group is what makes the three start sources alternatives; the pause and stop
    // sources are check boxes and can be combined.
    auto* group = child<QButtonGroup>(w, "StartSourceGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->exclusive());
    EXPECT_EQ(group->buttons().size(), 3);

    // A count box and the value it holds at the start. Both boxes begin disabled, as the check
    // boxes beside them begin unchecked.
    struct Spin
    {
        const char* name;
        int value;
    };
    for (const Spin& s : {Spin{"BurstCountEdit", 0}, Spin{"StopCountEdit", 2000}}) {
        SCOPED_TRACE(s.name);
        QSpinBox* box = child<QSpinBox>(w, s.name);
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 65535);
        EXPECT_EQ(box->value(), s.value);
        // Qt shows the special text in place of the minimum, so with a minimum of 0 a count of 0
        // reads "Unlimited".
        EXPECT_EQ(box->specialValueText(), "Unlimited");
        EXPECT_FALSE(box->isEnabled());
        EXPECT_TRUE(box->alignment() & Qt::AlignRight);
    }
    for (const char* name : {"BNCStartGateCombo", "BNCPauseGateCombo", "BNCStopGateCombo", "OpticalStartGateCombo",
                             "OpticalPauseGateCombo", "OpticalStopGateCombo"}) {
        SCOPED_TRACE(name);
        QComboBox* combo = child<QComboBox>(w, name);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "Rising Edge");
        EXPECT_EQ(combo->itemText(1), "Falling Edge");
        EXPECT_FALSE(combo->isEnabled());
    }
    // No mode names have been set yet, so the combo is empty and its index is -1.
    EXPECT_EQ(w.AcquisitionMode(), -1);
    // StartSource answers with a mask, not with the code SetTriggerSources takes: "Initiate
    // Command" is 4 here and code 0 there. SourceIndex turns the one into the other.
    EXPECT_EQ(w.StartSource(), 4);
    // The box itself holds 2000, as checked above; StopCount reports 0 as long as its check box is
    // off.
    EXPECT_EQ(w.StopCount(), 0) << "the stop count box starts unchecked";
}

// Two texts are spoiled by hand, one on a label and one on a combo entry, so that only setting
// them again can bring them back. sendEvent delivers at once, so no event loop has to run before
// the checks.
TEST(TriggerSetupForm, LanguageChangeSetsTheTextsAgain)
{
    TriggerSetupWidget w;
    child<QLabel>(w, "label_16")->setText("x");
    child<QComboBox>(w, "BNCStopGateCombo")->setItemText(1, "y");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(child<QLabel>(w, "label_16")->text(), "Mode:");
    EXPECT_EQ(child<QComboBox>(w, "BNCStopGateCombo")->itemText(1), "Falling Edge");
}

// Enabled, visible and read-only state of every control after the page sets
// the capabilities and a mode: the mode table with its caps entries.
TEST(TriggerSetupModes, EnabledVisibleAndReadOnlyByModeAndCapabilities)
{
    // The order must match the letters in the case strings: three start, three pause, then three
    // stop controls. The optical ones are therefore at positions 2, 5 and 8.
    const char* const names[] = {"StartOnInitRadio", "StartOnBNCRadio", "StartOnOpticalRadio",
                                 "PauseOnBurstSizeCBox", "PauseOnBNCCBox", "PauseOnOpticalCBox",
                                 "StopOnStopCountCBox", "StopOnBNCCBox", "StopOnOpticalCBox"};
    // One letter per control above: e enabled, - disabled, h hidden and disabled.
    struct Case
    {
        // The capability mask, with the bits 1 for BNC, 2 for optical and 4 for "Initiate
        // Command". burstFixed below tells whether the mode makes the burst size read-only.
        int caps;
        int mode;
        const char* controls;
        bool burstFixed;
    };
    // Capabilities turn letters of a mode's row into h and leave the others. Mode 3 is "eeee--eee"
    // with 7; with 5 the optical bit is missing, so positions 2, 5 and 8 become h and give
    // "eehe-heeh". With 0 just the burst size and stop count check boxes remain.
    const Case cases[] = {
        {7, 0, "eeeeeeeee", false}, {7, 1, "e--e--e--", false}, {7, 2, "eeee--e--", false},
        {7, 3, "eeee--eee", false}, {7, 4, "eee---eee", true},  {7, 5, "eeeeeee--", false},
        {7, 6, "eee------", true},
        {5, 0, "eeheeheeh", false}, {5, 1, "e-he-he-h", false}, {5, 2, "eehe-he-h", false},
        {5, 3, "eehe-heeh", false}, {5, 4, "eeh--heeh", true},  {5, 5, "eeheehe-h", false},
        {5, 6, "eeh--h--h", true},
        {3, 0, "heeeeeeee", false}, {3, 4, "hee---eee", true},
        {0, 0, "hhhehhehh", false},
    };
    // Each case gets a fresh panel, so no state left by an earlier mode or mask can hide an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << c.caps << " mode " << c.mode);
        Panel p;
        TriggerSetupWidget& w = p.w;
        w.SetCapabilities(c.caps);
        // The device runs another mode; the user picks this one in the combo
        // and the page applies what it reads back.
        const int start = c.mode == 0 ? 1 : 0;
        refresh(w, start);
        // Stands in for the page. It applies the controls for the mode just read back and does not
        // write the combo, which the user is still operating.
        QObject::connect(&w, &TriggerSetupWidget::configurationChanged,
                         [&w] { w.SetAcquisitionModeControls(w.AcquisitionMode()); });
        QComboBox* modes = p.combo("AcquisitionModeCombo");
        modes->setFocus();
        // Walks one entry per key press: mode 4 takes four Down keys from 0, and mode 0 one Up key
        // from 1. The modes in between are applied on the way, so the end state must not depend on
        // the mode before.
        for (int i = start; i != c.mode; i += c.mode > start ? 1 : -1)
            QTest::keyClick(modes, c.mode > start ? Qt::Key_Down : Qt::Key_Up);
        // If the keys had not brought the combo to the wanted mode, the checks below would compare
        // against the wrong row.
        ASSERT_EQ(w.AcquisitionMode(), c.mode);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(names[i]);
            QWidget* control = child<QWidget>(w, names[i]);
            const char want = c.controls[i];
            // A hidden control must be disabled too, so the letter h fails the comparison with e
            // here and is told from - by the visibility check that follows.
            EXPECT_EQ(control->isEnabled(), want == 'e');
            // isVisibleTo asks whether the control would be seen if the panel were, which tests
            // the control's own hidden state apart from that of the window.
            EXPECT_EQ(control->isVisibleTo(&w), want != 'h');
        }
        QSpinBox* burst = child<QSpinBox>(w, "BurstCountEdit");
        // The spin box stays visible in each case, even with capabilities 0; modes 4 and 6 lock it
        // by making it read-only and taking away its arrows.
        EXPECT_TRUE(burst->isVisibleTo(&w));
        EXPECT_EQ(burst->isReadOnly(), c.burstFixed);
        EXPECT_EQ(burst->buttonSymbols(), c.burstFixed ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
        // The gate combos follow the capabilities alone.
        for (const char* gate : {"BNCStartGateCombo", "BNCPauseGateCombo", "BNCStopGateCombo"})
            EXPECT_EQ(child<QWidget>(w, gate)->isVisibleTo(&w), (c.caps & 1) != 0) << gate;
        for (const char* gate : {"OpticalStartGateCombo", "OpticalPauseGateCombo", "OpticalStopGateCombo"})
            EXPECT_EQ(child<QWidget>(w, gate)->isVisibleTo(&w), (c.caps & 2) != 0) << gate;
    }
}

// Mode 4 is applied first because it differs from the initial state: burst and BNC pause are
// disabled and the burst size is read-only. Had an unknown mode fallen back to mode 0, these would
// change. Mode 7 has a name in the combo but no row in the table, so it counts as outside.
TEST(TriggerSetupModes, ModesOutsideTheTableChangeNoControl)
{
    TriggerSetupWidget w;
    w.SetAcquisitionModeControls(4);
    for (int mode : {7, -1, 100}) {
        SCOPED_TRACE(mode);
        w.SetAcquisitionModeControls(mode);
        EXPECT_FALSE(child<QWidget>(w, "PauseOnBurstSizeCBox")->isEnabled());
        EXPECT_TRUE(child<QSpinBox>(w, "BurstCountEdit")->isReadOnly());
        EXPECT_FALSE(child<QWidget>(w, "PauseOnBNCCBox")->isEnabled());
    }
}

TEST(TriggerSetupModes, FixedBurstSizeIsDrawnGreenOnBlackAndEditableAgainInMode0)
{
    Panel p;
    QSpinBox* burst = p.spin("BurstCountEdit");
    // A count other than 0 checks the burst box and so enables the spin box. Its colours are then
    // read for an enabled box that is read-only, not for a disabled one.
    p.w.SetBurstSize(100);
    refresh(p.w, 4);
    QApplication::processEvents();
    EXPECT_TRUE(burst->isVisible());
    EXPECT_TRUE(burst->isReadOnly());
    EXPECT_EQ(burst->buttonSymbols(), QAbstractSpinBox::NoButtons);
    // The colours hang on a selector for the readOnly property. Qt does not apply a style sheet
    // again by itself when such a property changes, so the palette is read both after locking and
    // after unlocking.
    EXPECT_TRUE(p.w.styleSheet().contains("QSpinBox[readOnly=\"true\"]"));
    EXPECT_EQ(burst->palette().color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(burst->palette().color(QPalette::Base), QColor(0, 0, 0));

    // Going back to mode 0 shows that the lock leaves nothing behind: the arrows return and the
    // black background goes.
    refresh(p.w, 0);
    QApplication::processEvents();
    EXPECT_FALSE(burst->isReadOnly());
    EXPECT_EQ(burst->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    EXPECT_NE(burst->palette().color(QPalette::Base), QColor(0, 0, 0));
}

// Writes one picture per mode for people to look at. The test itself checks just the selected mode
// and that each file could be saved, as pixels vary with fonts and style.
TEST(TriggerSetupModes, ScreenshotPerMode)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/tools");
    ASSERT_TRUE(QDir().mkpath(dir));
    Panel p;
    p.w.SetBNCText("TTL");
    // The modes run in rising order on one panel. Mode 7 has no row in the table, so its picture
    // shows the controls enabled as mode 6 left them.
    for (int mode = 0; mode < kModeNames.size(); ++mode) {
        SCOPED_TRACE(mode);
        refresh(p.w, mode);
        // Picks sources that suit the mode, in the order start, pause, stop, BNC edge, optical
        // edge. Mode 3 gives 1, 0, 2, 0, 1: start on BNC, no pause input, stop on optical, start
        // edges rising for BNC and falling for optical.
        p.w.SetTriggerSources(mode == 1 ? 0 : 1, mode == 0 || mode == 5 ? 1 : 0, mode == 3 || mode == 4 ? 2 : 0, 0, 1);
        p.w.SetBurstSize(mode == 0 ? 16 : 0);
        p.w.SetStopCount(mode == 6 ? 0 : 500);
        QApplication::processEvents();
        EXPECT_EQ(p.w.AcquisitionMode(), mode);
        EXPECT_TRUE(p.w.grab().save(QString("%1/trigger_mode_%2.png").arg(dir).arg(mode)));
    }
    // A K27, Q77 or Q99 page: no optical input; its refresh writes the sources again.
    p.w.SetCapabilities(5);
    refresh(p.w, 0);
    p.w.SetTriggerSources(1, 1, 0, 0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(p.w.grab().save(dir + "/trigger_caps5_mode_0.png"));
}

TEST(TriggerSetupModes, UserPicksAModeAndThePageAppliesIt)
{
    Panel p;
    // The page: read the mode back, send it, and refresh with what the device now has.
    int sent = -1;
    // The signal carries no mode, so the handler reads it from the panel. It runs for each step of
    // the combo, and the last step leaves 4 in sent.
    QObject::connect(&p.w, &TriggerSetupWidget::configurationChanged, [&] {
        sent = p.w.AcquisitionMode();
        p.w.SetAcquisitionModeControls(sent);
    });
    QComboBox* modes = p.combo("AcquisitionModeCombo");
    refresh(p.w, 0);
    modes->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(modes, Qt::Key_Down);
    EXPECT_EQ(sent, 4);
    // Mode 4 fixes the burst size, so a locked box shows that the handler's call reached the
    // controls and not just the combo.
    EXPECT_TRUE(p.spin("BurstCountEdit")->isReadOnly());
    EXPECT_FALSE(p.button("PauseOnBurstSizeCBox")->isEnabled());
}

TEST(TriggerSetupModes, AModeTheListDoesNotHoldLeavesTheSelection)
{
    TriggerSetupWidget w;
    // The list is cut to seven names, 0 to 6, which makes 7 the first number without an entry.
    // Asking for it must leave 3 selected, not blank the combo.
    w.SetAcquisitionModes(kModeNames.mid(0, 7));
    w.SetAcquisitionMode(3);
    for (int mode : {-1, 7, 42}) {
        SCOPED_TRACE(mode);
        w.SetAcquisitionMode(mode);
        EXPECT_EQ(w.AcquisitionMode(), 3);
    }
    // An empty list leaves no selection, and even mode 0 then has no entry to select, so the
    // answer stays -1.
    w.SetAcquisitionModes({});
    EXPECT_EQ(w.AcquisitionMode(), -1);
    w.SetAcquisitionMode(0);
    EXPECT_EQ(w.AcquisitionMode(), -1);
}

// Covers the eight values three bits can have. Bit 4 adds nothing to the index, so 4 gives 0 and 5
// gives 1, while bits 1 and 2 pass through, so 7 gives 3.
TEST(TriggerSetupSources, SourceIndexOfMasks)
{
    const std::pair<int, int> cases[] = {{4, 0}, {3, 3}, {0, 0}, {1, 1}, {2, 2}, {5, 1}, {6, 2}, {7, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(c.first), c.second) << c.first;
}

TEST(TriggerSetupSources, TriggerSourcesFromTheDevice)
{
    // Start, pause and stop are the codes handed to SetTriggerSources: 0 for none or "Initiate
    // Command", 1 for BNC, 2 for optical and, for pause and stop, 3 for both.
    struct Case
    {
        int caps;
        int start, pause, stop;
        const char* radio;   // the checked start radio
        bool bncStartGate, opticalStartGate;
        bool pauseBNC, pauseOptical, bncPauseGate, opticalPauseGate;
        bool stopBNC, stopOptical, bncStopGate, opticalStopGate;
    };
    // A gate combo is enabled when its source is chosen and the capabilities include its input. In
    // the second row start 1, pause 1 and stop 2 enable the BNC start, BNC pause and optical stop
    // gates and no others.
    const Case cases[] = {
        {7, 0, 0, 0, "StartOnInitRadio", false, false, false, false, false, false, false, false, false, false},
        {7, 1, 1, 2, "StartOnBNCRadio", true, false, true, false, true, false, false, true, false, true},
        {7, 2, 3, 3, "StartOnOpticalRadio", false, true, true, true, true, true, true, true, true, true},
        // Without an optical input its gates stay off whatever the device reports.
        {5, 2, 3, 2, "StartOnOpticalRadio", false, false, true, true, true, false, false, true, false, false},
        {5, 1, 2, 1, "StartOnBNCRadio", true, false, false, true, false, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << c.caps << " sources " << c.start << c.pause << c.stop);
        TriggerSetupWidget w;
        // The capabilities are set first because the enabling of the optical gates depends on
        // them.
        w.SetCapabilities(c.caps);
        w.SetTriggerSources(c.start, c.pause, c.stop, 0, 0);
        EXPECT_TRUE(child<QRadioButton>(w, c.radio)->isChecked());
        EXPECT_EQ(child<QWidget>(w, "BNCStartGateCombo")->isEnabled(), c.bncStartGate);
        EXPECT_EQ(child<QWidget>(w, "OpticalStartGateCombo")->isEnabled(), c.opticalStartGate);
        EXPECT_EQ(child<QCheckBox>(w, "PauseOnBNCCBox")->isChecked(), c.pauseBNC);
        EXPECT_EQ(child<QCheckBox>(w, "PauseOnOpticalCBox")->isChecked(), c.pauseOptical);
        EXPECT_EQ(child<QWidget>(w, "BNCPauseGateCombo")->isEnabled(), c.bncPauseGate);
        EXPECT_EQ(child<QWidget>(w, "OpticalPauseGateCombo")->isEnabled(), c.opticalPauseGate);
        EXPECT_EQ(child<QCheckBox>(w, "StopOnBNCCBox")->isChecked(), c.stopBNC);
        EXPECT_EQ(child<QCheckBox>(w, "StopOnOpticalCBox")->isChecked(), c.stopOptical);
        EXPECT_EQ(child<QWidget>(w, "BNCStopGateCombo")->isEnabled(), c.bncStopGate);
        EXPECT_EQ(child<QWidget>(w, "OpticalStopGateCombo")->isEnabled(), c.opticalStopGate);
        // What a page building a configuration reads back.
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(w.StartSource()), c.start);
        // With capabilities 5 the optical boxes are hidden but still checked, so a pause code of 3
        // reads back as 3. Hiding an input does not drop it from the configuration.
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(w.PauseOnMask()), c.pause);
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(w.StopOnMask()), c.stop);
    }
}

TEST(TriggerSetupSources, CodesOutsideTheirRangeChangeNothing)
{
    TriggerSetupWidget w;
    // Gives each of the five settings a known value, so that a rejected code can be told from one
    // that was written. The second call is out of range in each argument, and each must be refused
    // by itself.
    w.SetTriggerSources(1, 3, 2, 1, 0);
    w.SetTriggerSources(5, 4, -1, 2, -1);
    EXPECT_EQ(w.StartSource(), 1);
    EXPECT_EQ(w.PauseOnMask(), 3);
    EXPECT_EQ(w.StopOnMask(), 2);
    // An edge the combos do not hold would blank them and read back as -1.
    EXPECT_EQ(child<QComboBox>(w, "BNCStartGateCombo")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(w, "OpticalStartGateCombo")->currentIndex(), 0);
    // The argument is the edge last sent, 1 for BNC and 0 for optical. The gates still agree with
    // it, so the same value comes back.
    EXPECT_EQ(w.BNCGatePolarity(1), 1);
    EXPECT_EQ(w.OpticalGatePolarity(0), 0);
}

TEST(TriggerSetupSources, UserClicksReachThePage)
{
    Panel p;
    QSignalSpy changed(&p.w, &TriggerSetupWidget::configurationChanged);
    // A button and the source codes expected after it is clicked. The clicks add up on one panel,
    // so each row depends on the rows before it.
    struct Click
    {
        const char* button;
        int start, pause, stop;
    };
    // Pause goes from 1 to 3 when optical joins BNC, and the second click on the BNC pause box
    // takes it away again, leaving 2. Moving the start radio leaves the pause and stop codes as
    // they were.
    const Click clicks[] = {
        {"StartOnBNCRadio", 1, 0, 0},     {"PauseOnBNCCBox", 1, 1, 0},    {"PauseOnOpticalCBox", 1, 3, 0},
        {"StopOnOpticalCBox", 1, 3, 2},   {"StartOnOpticalRadio", 2, 3, 2}, {"PauseOnBNCCBox", 2, 2, 2},
        {"StartOnInitRadio", 0, 2, 2},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.button);
        // Cleared for each click, so an earlier signal cannot stand in for a missing one.
        changed.clear();
        QTest::mouseClick(p.button(c.button), Qt::LeftButton);
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(p.w.StartSource()), c.start);
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(p.w.PauseOnMask()), c.pause);
        EXPECT_EQ(TriggerSetupWidget::SourceIndex(p.w.StopOnMask()), c.stop);
    }
}

// Runs the same steps on both counts, which follow one rule: the count reported is the box's value
// while its check box is on, and 0 while it is off.
TEST(TriggerSetupCounts, BurstSizeAndStopCountAt0And500)
{
    struct Case
    {
        bool burst;
        int n;
    };
    for (const Case& c : {Case{true, 0}, Case{true, 500}, Case{false, 0}, Case{false, 500}}) {
        SCOPED_TRACE(testing::Message() << (c.burst ? "burst " : "stop ") << c.n);
        Panel p;
        QSpinBox* box = p.spin(c.burst ? "BurstCountEdit" : "StopCountEdit");
        QAbstractButton* check = p.button(c.burst ? "PauseOnBurstSizeCBox" : "StopOnStopCountCBox");
        // Reads the count through the panel's own method, as a page would, since the spin box
        // alone does not tell whether the count is in force.
        const auto get = [&] { return c.burst ? p.w.BurstSize() : p.w.StopCount(); };
        if (c.burst)
            p.w.SetBurstSize(c.n);
        else
            p.w.SetStopCount(c.n);
        EXPECT_EQ(box->value(), c.n);
        EXPECT_EQ(check->isChecked(), c.n != 0);
        EXPECT_EQ(box->isEnabled(), c.n != 0) << "the form's own connection enables the count";
        EXPECT_EQ(box->text(), c.n == 0 ? QString("Unlimited") : QString::number(c.n));
        EXPECT_EQ(get(), c.n);
        // The user's click on the check box turns the count off or on whatever the box holds.
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_EQ(box->isEnabled(), c.n == 0);
        // Both cases give 0, for different reasons. From 500 the click turns the check box off;
        // from 0 it turns it on while the box still holds 0.
        EXPECT_EQ(get(), 0);
        // Setting the value tells the two apart: from 0 the check box is now on and 77 is
        // reported, from 500 it is off and the count stays 0 although the box holds 77.
        box->setValue(77);
        EXPECT_EQ(get(), c.n == 0 ? 77 : 0);
    }
}

TEST(TriggerSetupCounts, EditingACountReachesThePageWhenTheUserFinishes)
{
    Panel p;
    p.w.SetStopCount(500);
    // The spy starts after SetStopCount, because setters can emit the signal too and would spoil
    // the count of 0 expected while typing.
    QSignalSpy changed(&p.w, &TriggerSetupWidget::configurationChanged);
    QSpinBox* box = p.spin("StopCountEdit");
    box->setFocus();
    // With the old value selected, the typed digits replace 500 instead of being added to it.
    box->selectAll();
    QTest::keyClicks(box, "1234");
    EXPECT_EQ(changed.count(), 0) << "no command while the user types";
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(p.w.StopCount(), 1234);
}

TEST(TriggerSetupBuffering, BufferContiguousModes)
{
    struct Case
    {
        int mode;
        bool before;
        bool enabled, checked;
    };
    // Mode 0 leaves the choice to the user and keeps the box as it was. Mode 1 forces it on and
    // mode 2 off, both disabling it. Numbers outside these, such as 9 and -1, act like 0.
    const Case cases[] = {{0, false, true, false}, {0, true, true, true},   {1, false, false, true},
                          {2, true, false, false}, {9, true, true, true},   {-1, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TriggerSetupWidget w;
        w.SetBufferContiguous(c.before);
        w.SetBufferContiguousMode(c.mode);
        QAbstractButton* box = child<QAbstractButton>(w, "BufferContiguousCBox");
        EXPECT_EQ(box->isEnabled(), c.enabled);
        EXPECT_EQ(box->isChecked(), c.checked);
        // The forced state counts: a disabled box that is checked still reads back as true.
        EXPECT_EQ(w.BufferContiguous(), c.checked);
    }
}

TEST(TriggerSetupGates, BNCTextNamesTheThreeControls)
{
    TriggerSetupWidget w;
    // The form starts these controls with "TTL (BNC)", so the shorter text can only come from this
    // call.
    w.SetBNCText("TTL");
    for (const char* name : {"StartOnBNCRadio", "PauseOnBNCCBox", "StopOnBNCCBox"})
        EXPECT_EQ(child<QAbstractButton>(w, name)->text(), "TTL") << name;
}

// The device has one edge per input, and it is the start edge; pause and stop take the opposite
// one. BNC 0 with optical 1 therefore puts the BNC gates at 0, 1, 1 and the optical gates at 1, 0,
// 0 in the order start, pause, stop. The gates are set even with no source chosen.
TEST(TriggerSetupGates, RefreshSetsOneEdgePerInput)
{
    struct Case
    {
        int bnc, optical;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.bnc << c.optical);
        TriggerSetupWidget w;
        w.SetTriggerSources(0, 0, 0, c.bnc, c.optical);
        EXPECT_EQ(child<QComboBox>(w, "BNCStartGateCombo")->currentIndex(), c.bnc);
        EXPECT_EQ(child<QComboBox>(w, "BNCPauseGateCombo")->currentIndex(), 1 - c.bnc);
        EXPECT_EQ(child<QComboBox>(w, "BNCStopGateCombo")->currentIndex(), 1 - c.bnc);
        EXPECT_EQ(child<QComboBox>(w, "OpticalStartGateCombo")->currentIndex(), c.optical);
        EXPECT_EQ(child<QComboBox>(w, "OpticalPauseGateCombo")->currentIndex(), 1 - c.optical);
        EXPECT_EQ(child<QComboBox>(w, "OpticalStopGateCombo")->currentIndex(), 1 - c.optical);
    }
}

TEST(TriggerSetupGates, PauseGateTurnsTheStartGateAndThePageSyncsTheStopGate)
{
    // Pause names the gate the user turns and stop the one that must follow. The optical case
    // swaps the two roles, so its pause field holds the stop gate.
    struct Case
    {
        const char* pause;
        const char* start;
        const char* stop;
        bool bnc;
    };
    for (const Case& c : {Case{"BNCPauseGateCombo", "BNCStartGateCombo", "BNCStopGateCombo", true},
                          Case{"OpticalStopGateCombo", "OpticalStartGateCombo", "OpticalPauseGateCombo", false}}) {
        SCOPED_TRACE(c.pause);
        Panel p;
        // Codes 3 and 3 enable the pause and stop gates of both inputs, so the key press below
        // reaches an enabled combo in either case.
        p.w.SetTriggerSources(1, 3, 3, 0, 0); // the device: rising start edge, so pause and stop fall
        ASSERT_EQ(p.combo(c.pause)->currentIndex(), 1);
        QSignalSpy changed(&p.w, &TriggerSetupWidget::configurationChanged);
        // The user chooses "Rising Edge" for the pause (or stop) gate.
        QComboBox* gate = p.combo(c.pause);
        gate->setFocus();
        QTest::keyClick(gate, Qt::Key_Up);
        ASSERT_EQ(gate->currentIndex(), 0);
        EXPECT_EQ(p.combo(c.start)->currentIndex(), 1) << "the start gate takes the opposite edge";
        EXPECT_GE(changed.count(), 1);
        // The page reads the polarity, passing the one it sent last.
        const int polarity = c.bnc ? p.w.BNCGatePolarity(0) : p.w.OpticalGatePolarity(0);
        // The user moved the gate from falling to rising, so the start edge is now falling, which
        // is 1 and differs from the 0 passed in.
        EXPECT_EQ(polarity, 1);
        EXPECT_EQ(p.combo(c.pause)->currentIndex(), 0);
        // The third gate is checked after the polarity is read, because that read is also what
        // brings it into line. A page that skipped the call could be left with pause and stop on
        // different edges.
        EXPECT_EQ(p.combo(c.stop)->currentIndex(), 0);
    }
}

TEST(TriggerSetupGates, RefreshDoesNotSyncTheStartGate)
{
    TriggerSetupWidget w;
    // Leaves the start gate at 1 and the pause gate at 0, so the refresh below has to move both.
    // The spy is created afterwards and counts that second call alone.
    w.SetTriggerSources(1, 1, 1, 1, 1);
    QSignalSpy changed(&w, &TriggerSetupWidget::configurationChanged);
    // The device's own edges arrive with the pause gate set last: the start gate stays as sent.
    w.SetTriggerSources(1, 1, 1, 0, 0);
    EXPECT_EQ(child<QComboBox>(w, "BNCStartGateCombo")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(w, "BNCPauseGateCombo")->currentIndex(), 1);
    EXPECT_GE(changed.count(), 1) << "setter changes still tell the page";
}

// Repeats the refresh with each combo focused in turn. The focused one must keep its index while
// the start gates and the mode, where not focused, take the new values.
TEST(TriggerSetupFocus, RefreshNeverOverwritesAComboTheUserOperates)
{
    for (const char* name : {"AcquisitionModeCombo", "BNCStartGateCombo", "BNCPauseGateCombo", "BNCStopGateCombo",
                             "OpticalStartGateCombo", "OpticalPauseGateCombo", "OpticalStopGateCombo"}) {
        SCOPED_TRACE(name);
        Panel p;
        // The combo is one the user can operate: its input starts the acquisition.
        const int start = QString(name).startsWith("Optical") ? 2 : 1;
        refresh(p.w, 2);
        // Pause and stop codes of 3 enable those gates for both inputs, but a start gate is
        // enabled just for the input that starts, hence the start code chosen by name. Edges 0 and
        // 0 put the start gates at 0 and the others at 1.
        p.w.SetTriggerSources(start, 3, 3, 0, 0);
        QComboBox* focused = p.combo(name);
        const int before = focused->currentIndex();
        ASSERT_TRUE(focused->isEnabled());
        focused->setFocus();
        // Focus can arrive late from the window system, and without it the refresh would rightly
        // overwrite the combo.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return focused->hasFocus(); }, 5000));
        // The device reports other settings on the next refresh.
        refresh(p.w, 5);
        // Both edges turn to 1, which would move each of the six gates: the start gates to 1, the
        // pause and stop gates to 0. An unchanged index therefore shows that the write was held
        // back.
        p.w.SetTriggerSources(start, 3, 3, 1, 1);
        EXPECT_TRUE(focused->hasFocus());
        p.w.SetBurstSize(300);
        p.w.SetStopCount(400);
        EXPECT_EQ(focused->currentIndex(), before);
        for (const char* other : {"BNCStartGateCombo", "OpticalStartGateCombo"})
            if (QString(other) != name)
                EXPECT_EQ(p.combo(other)->currentIndex(), 1) << other;
        // With the mode combo focused the selection stays at 2, already covered by the check
        // against before; with a gate focused the device's mode 5 must come through.
        if (QString(name) != "AcquisitionModeCombo")
            EXPECT_EQ(p.w.AcquisitionMode(), 5);
        // The spin boxes are set regardless.
        EXPECT_EQ(p.spin("BurstCountEdit")->value(), 300);
        EXPECT_EQ(p.spin("StopCountEdit")->value(), 400);
    }
}
