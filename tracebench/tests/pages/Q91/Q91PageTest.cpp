// The Q91 page over a scripted Q91 behind an R22 on the fake controller,
// driven as the user drives it: each command with the control that sends
// it, the bytes that reach the board and the read-back that follows; the
// questions before the calibration acts; the refresh of golden records;
// the sample time of a board behind an R22; the gain calibration files.
#include "pages/boards/Q91/Q91Manager.h"

#include "pages/boards/common/HighVoltageControl.h"

#include "support/BoardDoubles.h"
#include "support/ScriptedDialogs.h"

#include "ui_Q91CalibrationPage.h"
#include "ui_Q91DataPage.h"
#include "ui_Q91SetupPage.h"

#include "loops/VRXLoop9Bit.h"

#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using FrameworkTest::CountLog;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using HwLink::Q91;
using HwLink::VRXBoard;
using Tracebench::Q91Manager;

namespace {

// StartPage shifts this into the presence mask, and the board slot and the scripted board take it
// too. All three must agree, or the answers would belong to a different address than the one the
// page talks to.
constexpr uint8_t kAddress = 7;
// StartPage waits for this text, so it must match the page's own log wording exactly.
const QString kRunning = QStringLiteral("success --> transitioning to running state");

// Copies the record's memory as it stands, padding and host byte order included. The copy lets a
// script handler return the bytes of a local record. The size must not exceed the object behind
// the pointer.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

// The board's settings as the tests' board reports them.
Q91::VRX_OutputQ91 GoldenOutput()
{
    // The braces value-initialise the record, so members not set below do not hold stray stack
    // bytes that would then reach the page.
    Q91::VRX_OutputQ91 out{};
    out.capacitor = 0;
    out.accumulateMode = 1;
    // In seconds; the page edits it in microseconds, so this appears as 250 in
    // IntegrationTimeEdit.
    out.integrationPeriod = 0.00025f;
    out.range = 1e-7f;
    // StartPage waits until SubsamplesEdit shows this 4 as proof that the first record has
    // arrived.
    out.subsamples = 4;
    out.triggerConnector = 1;
    // All 32 bits set. It goes out as four 0xFF bytes in ConfigurationBytes and is shown as
    // "Unlimited".
    out.bufferedSamples = uint32_t(-1);
    out.gatePolarity = 1;
    out.acquisitionMode = 1;
    // The two reset times differ so that a test can tell which capacitor index picked the value:
    // 10 for index 0, 20 for index 1.
    out.resetTime[0] = 10;
    out.resetTime[1] = 20;
    out.settleTime[0] = 30;
    out.settleTime[1] = 40;
    out.setupTime = 50;
    out.sw1Offset = -3;
    out.sw1Width = 7;
    out.gainShift = 2;
    return out;
}

// Fixture that puts one Q91 on the rig's loop and answers its reads from records held here.
// SetOutput changes what the next scripted read returns, while Post hands a record straight to the
// page. Tests call StartPage themselves, so they can change the record before the first read.
class Q91Page : public BoardPageTest::R22BoardRig {
public:
    void SetUp() override
    {
        // The rig is set up first because Board(2) is needed on the next line.
        R22BoardRig::SetUp();
        // The cast is unchecked: it relies on Board(2) having a VRXLoop9Bit as its direct parent.
        auto* loop = static_cast<HwLink::VRXLoop9Bit*>(Board(2)->parent());
        q91 = new Q91("q91", kAddress, loop);
        q91->setDeviceName("q91_1_7");
        // The slot must be the address given to the constructor; a refused placement ends the
        // set-up here, before any answers are scripted.
        ASSERT_TRUE(loop->PlaceInSlot(q91, kAddress));
        // The handler reads the member at the time of the call, not a copy made now, so a later
        // SetOutput changes the next answer. The lock keeps it from copying a half-written record.
        scripted.Answer(VRXBoard::GET_OUTPUT, [this](int) {
            std::lock_guard<std::mutex> hold(recordLock);
            return Bytes(&output, sizeof output);
        });
        // The call number is added to each gain, which makes the sets of different calls distinct.
        // For example, channel 5 reads 1.005 with call 0 and 2.005 with call 1. The gain table
        // test depends on this to tell set 0 from set 1.
        scripted.Answer(VRXBoard::GET_CALIBRATION, [](int call) {
            Q91::VRX_CalibrationQ91 set{};
            for (int c = 0; c < 32; ++c)
                set.gain[c] = 1.0f + 0.001f * float(c) + float(call);
            // Sets the low 16 of the 32 mask bits.
            set.mask = 0x0000FFFFu;
            return Bytes(&set, sizeof set);
        });
        scripted.Answer(VRXBoard::GET_VALUE, [](int) {
            Q91::VRX_ValueQ91 value{};
            value.capacitance[0] = 10;
            value.capacitance[1] = 100;
            // The bias values the tests use, 600 as a limit and -500 as a set point, are both
            // within 1000 in magnitude.
            value.maxExternalBias = 1000;
            return Bytes(&value, sizeof value);
        });
        scripted.Answer(VRXBoard::GET_CONFIGURATION, [](int) {
            // The first member is 400, which differs from the 600 typed in the SetExternalBiasMax
            // case, so that edit is a real change.
            Q91::VRX_ConfigurationQ91 configuration{400};
            return Bytes(&configuration, sizeof configuration);
        });
        // Installed once the four answers are registered, so the fake controller does not start on
        // a partial script.
        SetScript(scripted.Script());
    }
    void TearDown() override
    {
        // The page goes first: it holds plain pointers to the board, the timing and the dialogs,
        // and the rig's TearDown comes last.
        page.reset();
        // Detached before the fixture's members are destroyed, because the output handler captures
        // this and uses its lock and record.
        SetScript(nullptr);
        R22BoardRig::TearDown();
    }

    // Brings the controller up, builds the page on the board and returns once the page runs and
    // shows the first record. A test that needs another initial record must call SetOutput before
    // this.
    void StartPage()
    {
        // Bits 2, 5 and 7 are set, which makes the mask 0xA4. It is posted before StartUp so that
        // the controller finds it when it connects.
        SendStatus((1u << 2) | (1u << 5) | (1u << kAddress));
        ASSERT_TRUE(controller->StartUp());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
        page = std::make_unique<Q91Manager>(q91);
        // The doubles are installed before Start(), so the page's questions go to the scripted
        // answers instead of a dialog that would wait for a user.
        page->SetTiming(&timing);
        page->setDialogs(&dialogs);
        page->resize(1000, 760);
        page->show();
        // Later key clicks and focus changes need a window that is exposed and active; without
        // this the edits could miss their fields.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(page->Start());
        ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
        // The first output record is on the widgets.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return setup().SubsamplesEdit->value() == 4; }));
    }
    // Selects the navigation page by its visible title. A title that matches nothing, or a missing
    // bar, leaves the current page as it is. Events are processed at the end so that the new page
    // is laid out before a test clicks on it.
    void Show(const char* title)
    {
        auto* bar = page->findChild<QwwNavigationBar*>();
        for (int index = 0; bar && index < bar->count(); ++index) {
            if (bar->pageTitle(index) == QLatin1String(title))
                bar->setCurrentIndex(index);
        }
        QApplication::processEvents();
    }
    Ui::Q91SetupPage& setup() { return *page->setupForm(); }
    Ui::Q91CalibrationPage& cal() { return *page->calibrationForm(); }

    // The user puts the value into the field and finishes the edit.
    static void Edit(QAbstractSpinBox* box, const QString& text)
    {
        // Focus comes first and is given time to take effect, since finishing an edit and the
        // page's handling of focused fields both depend on it.
        box->setFocus();
        QApplication::processEvents();
        // Selecting the old text makes the typed text replace it instead of being inserted into
        // it.
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Changes the scripted answer, not the page: the widgets follow at the next GET_OUTPUT. The
    // lock pairs with the one in the handler.
    void SetOutput(const Q91::VRX_OutputQ91& record)
    {
        std::lock_guard<std::mutex> hold(recordLock);
        output = record;
    }
    // A record the board posts, shown by the next refresh.
    void Post(Q91::VRX_OutputQ91 record)
    {
        // The page gets a pointer to this call's own copy. The scripted record stays unchanged, so
        // a later GET_OUTPUT still reports the old settings.
        page->ProcessBoardOutput(&record);
        page->ProcessGUIUpdates();
        QApplication::processEvents();
    }

    Q91* q91 = nullptr;
    TestSupport::ScriptedBoard scripted{1, kAddress};
    TestSupport::FakeTiming timing;
    TestSupport::ScriptedDialogs dialogs;
    // Guards output, which SetOutput writes and the script handler reads.
    std::mutex recordLock;
    Q91::VRX_OutputQ91 output = GoldenOutput();
    // Declared last so that it would be destroyed first, before the dialogs and timing it points
    // to, even without the reset in TearDown.
    std::unique_ptr<Q91Manager> page;
};

// The configuration the board is sent: capacitor, accumulate mode, mode
// code, trigger points, start edge, period and subsamples, from the golden
// record with another period.
std::vector<uint8_t> ConfigurationBytes(float period)
{
    // Index 2 is the mode code, 3 to 6 are the trigger points (-1 as four 0xFF) and 7 is the start
    // edge. The period follows at 8 to 11 and the subsamples at 12, so the command has 13 bytes.
    // Other tests check indexes 2 and 7 directly.
    std::vector<uint8_t> bytes = {0, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1};
    // The float is compared bit for bit, so the page's conversion of 251 microseconds must round
    // to the same float as the literal 0.000251f.
    const std::vector<uint8_t> p = Bytes(&period, sizeof period);
    bytes.insert(bytes.end(), p.begin(), p.end());
    bytes.push_back(4);
    return bytes;
}

// One row of the command test: the act on a control, and what must be seen in the log, on the wire
// and in the read that follows.
struct CommandCase {
    const char* name;   // the log name of the command
    uint8_t wire;       // the board command that goes out
    std::vector<uint8_t> payload; // its data bytes; empty: not compared
    uint8_t readBack;   // the read that follows
    const char* tab;    // the navigation page the control is on
    std::function<void(Q91Page&)> act;
};

// The cases run in order on one page, so each starts from the widget state left by those before
// it. That is why several of them select their inner tab explicitly.
TEST_F(Q91Page, EveryControlSendsItsCommandWithItsBytesAndReadsBack)
{
    // -500 is 0xFFFFFE0C in 32 bits; low byte first, that gives 0C FE FF FF.
    const std::vector<uint8_t> minus500Bytes = {0x0C, 0xFE, 0xFF, 0xFF};
    const CommandCase cases[] = {
        {"SetContinuity", Q91::CONTINUITY, {1, 0}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) { QTest::mouseClick(t.setup().ContinuityCBox, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"ActuateRelay", Q91::ACTUATE_RELAY, {}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             // The check box must be on the visible tab to take the mouse click.
             t.setup().tabWidget->setCurrentIndex(2);
             QTest::mouseClick(t.setup().ActuatorCBox, Qt::LeftButton, {}, QPoint(5, 5));
         }},
        {"SetProgrammableGain", Q91::SET_PROG_GAIN, {3, 0}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             t.setup().tabWidget->setCurrentIndex(0);
             QComboBox* combo = t.setup().ProgGainCombo;
             combo->setCurrentIndex(3);
             // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the
             // signal is sent by hand to stand for the user picking entry 3.
             emit combo->activated(3);
         }},
        {"SetExternalBiasMax", Q91::CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, {}, VRXBoard::GET_CONFIGURATION, "Setup",
         [](Q91Page& t) { Edit(t.setup().HVHighLimitEdit, QStringLiteral("600")); }},
        // A negative set point goes out sign-extended over the four bytes.
        {"SetExternalBias", Q91::CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS, minus500Bytes, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             // While the bias is off, the set point is not sent; the click on the enable button
             // sends it.
             t.setup().HVEdit->setValue(-500);
             QTest::mouseClick(t.setup().HVEnableButton, Qt::LeftButton);
         }},
        {"SetCalibrationCurrent", Q91::CALIBRATION_SOURCE, {5, 0}, VRXBoard::GET_OUTPUT, "Calibration",
         [](Q91Page& t) {
             // The channel is set before its radio is clicked, so the single command carries 5.
             t.cal().CalCurrentChannelEdit->setValue(5);
             QTest::mouseClick(t.cal().CalCurrentChannelRadio, Qt::LeftButton, {}, QPoint(5, 5));
         }},
        {"SetTriggerConnector", Q91::TRIGGER_CONNECTOR, {2, 0}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             t.setup().tabWidget->setCurrentIndex(1);
             // The golden record is in mode 1, where the external start radios are disabled. A
             // disabled radio would ignore the click.
             t.setup().StartOnOpticalRadio->setEnabled(true);
             QTest::mouseClick(t.setup().StartOnOpticalRadio, Qt::LeftButton, {}, QPoint(5, 5));
         }},
        {"SetConfiguration", Q91::SET_CONFIGURATION, ConfigurationBytes(0.000251f), VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             t.setup().tabWidget->setCurrentIndex(0);
             Edit(t.setup().IntegrationTimeEdit, QStringLiteral("251"));
         }},
        {"SetResetTime", Q91::CONFIGURE_GATE_INTERNAL_RESET, {}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             t.setup().tabWidget->setCurrentIndex(2);
             // The golden reset time for capacitor 0 is 10, so 15 is a change.
             Edit(t.setup().ResetTimeEdit, QStringLiteral("15"));
         }},
        {"SetRange", Q91::CONFIGURE_GATE_INTERNAL_RANGE, {}, VRXBoard::GET_OUTPUT, "Setup",
         [](Q91Page& t) {
             t.setup().tabWidget->setCurrentIndex(0);
             // The range is typed into a combo's line edit, which is not a spin box, so Edit
             // cannot be used. The value 1e-3 differs from the golden 1e-7.
             QLineEdit* line = t.setup().RangeCombo->lineEdit();
             line->setFocus();
             line->selectAll();
             QTest::keyClicks(line, QStringLiteral("1e-3"));
             QTest::keyClick(line, Qt::Key_Return);
         }},
        {"Calibrate", Q91::CALIBRATION_GAIN, {0, 0}, VRXBoard::GET_CALIBRATION, "Calibration",
         [](Q91Page& t) { QTest::mouseClick(t.cal().CalibrateButton, Qt::LeftButton); }},
        {"Calibrate(reset)", Q91::CALIBRATION_GAIN, {1, 0}, VRXBoard::GET_CALIBRATION, "Calibration",
         [](Q91Page& t) { QTest::mouseClick(t.cal().ClearCalibrationButton, Qt::LeftButton); }},
        {"RecallCalibration", Q91::CALIBRATION_RCL, {}, VRXBoard::GET_CALIBRATION, "Calibration",
         [](Q91Page& t) { QTest::mouseClick(t.cal().RecallCalibrationButton, Qt::LeftButton); }},
        {"SaveCalibration", Q91::CALIBRATION_SAVE, {}, VRXBoard::GET_CALIBRATION, "Calibration",
         [](Q91Page& t) { QTest::mouseClick(t.cal().SaveCalibrationButton, Qt::LeftButton); }},
    };
    StartPage();
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.tab);
        // Both counts are taken after the navigation page is shown and before the act, so only
        // traffic from here on counts.
        const int sent = scripted.Calls(c.wire);
        const int reads = scripted.Calls(c.readBack);
        // For the first case this is "SetContinuity accepted by device.", so the case names must
        // match the page's log names.
        const QString accepted = QStringLiteral("%1 accepted by device.").arg(QLatin1String(c.name));
        const int before = CountLog(page.get(), accepted);
        c.act(*this);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(page.get(), accepted) > before; }))
            << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
        // The read may happen more than once, so any increase will do, while the command itself
        // must go out exactly once.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return scripted.Calls(c.readBack) > reads; }));
        EXPECT_EQ(scripted.Calls(c.wire), sent + 1);
        if (!c.payload.empty())
            EXPECT_EQ(scripted.Payloads(c.wire).back(), c.payload);
        // Let the read-back reach the widgets before the next act.
        QTest::qWait(200);
        // Puts the records received during the wait on the widgets, so the next case does not act
        // on stale values.
        page->ProcessGUIUpdates();
    }
}

TEST_F(Q91Page, CalibrationActsAskFirstAndACancelSendsNothing)
{
    StartPage();
    Show("Calibration");
    // The scripted dialogs now decline each question.
    dialogs.confirm = false;
    const int calibrations = scripted.Calls(Q91::CALIBRATION_GAIN);
    const int saves = scripted.Calls(Q91::CALIBRATION_SAVE);
    QTest::mouseClick(cal().CalibrateButton, Qt::LeftButton);
    QTest::mouseClick(cal().ClearCalibrationButton, Qt::LeftButton);
    QTest::mouseClick(cal().SaveCalibrationButton, Qt::LeftButton);
    // A command sent in spite of the cancel needs time to reach the script; comparing the counts
    // at once could miss it.
    QTest::qWait(300);
    EXPECT_EQ(scripted.Calls(Q91::CALIBRATION_GAIN), calibrations);
    EXPECT_EQ(scripted.Calls(Q91::CALIBRATION_SAVE), saves);
    // Fatal on a mismatch, because the lines below index the first three questions in click order.
    ASSERT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Calibrate Q91"));
    EXPECT_EQ(dialogs.asked[0].act, QStringLiteral("Calibrate"));
    EXPECT_EQ(dialogs.asked[1].title, QStringLiteral("Clear Q91 Calibration"));
    EXPECT_EQ(dialogs.asked[1].act, QStringLiteral("Clear"));
    // The save into the board names the board and the capacitor.
    EXPECT_TRUE(dialogs.asked[2].text.contains(QStringLiteral("capacitor 1"))) << dialogs.asked[2].text.toStdString();
    EXPECT_TRUE(dialogs.asked[2].text.contains(QStringLiteral("Q91"))) << dialogs.asked[2].text.toStdString();
    EXPECT_EQ(CountLog(page.get(), "cancelled"), 3);
}

TEST_F(Q91Page, EditsThatChangeNothingSendNothing)
{
    StartPage();
    Show("Setup");
    // The counts are baselines because starting the page may already have sent commands.
    const int configurations = scripted.Calls(Q91::SET_CONFIGURATION);
    const int ranges = scripted.Calls(Q91::CONFIGURE_GATE_INTERNAL_RANGE);
    const int biases = scripted.Calls(Q91::CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS);
    // 250 us is the board's 0.00025 s.
    Edit(setup().IntegrationTimeEdit, QStringLiteral("250"));
    // None of these may be sent: 2e-3 and 0 are not accepted as ranges, and 1.000e-07 is the range
    // the board already has, written differently.
    for (const char* text : {"2e-3", "0", "1.000e-07"}) {
        QLineEdit* line = setup().RangeCombo->lineEdit();
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, QLatin1String(text));
        QTest::keyClick(line, Qt::Key_Return);
    }
    // A set point edited while the bias is off is kept, not sent.
    Edit(setup().HVEdit, QStringLiteral("300"));
    QTest::qWait(400);
    EXPECT_EQ(scripted.Calls(Q91::SET_CONFIGURATION), configurations);
    EXPECT_EQ(scripted.Calls(Q91::CONFIGURE_GATE_INTERNAL_RANGE), ranges);
    EXPECT_EQ(scripted.Calls(Q91::CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS), biases);
    EXPECT_EQ(CountLog(page.get(), "kept while high voltage is off"), 1);
    // A refresh while the field has the focus leaves it alone but writes
    // its read-back neighbours.
    setup().tabWidget->setCurrentIndex(2);
    setup().SetupTimeEdit->setFocus();
    QApplication::processEvents();
    Q91::VRX_OutputQ91 record = GoldenOutput();
    // The editor must keep 50 from the first record while the read-back beside it moves to 77.
    record.setupTime = 77;
    Post(record);
    EXPECT_EQ(setup().SetupTimeEdit->value(), 50);
    EXPECT_EQ(setup().SetupTimeReadback->value(), 77);
}

TEST_F(Q91Page, FallingStopEdgeSelectsARisingStartAndSendsThePolarity)
{
    Q91::VRX_OutputQ91 gated = GoldenOutput();
    gated.acquisitionMode = 5;
    // Set before StartPage, so that the first record read already has mode 5.
    SetOutput(gated);
    StartPage();
    Show("Setup");
    setup().tabWidget->setCurrentIndex(1);
    ASSERT_EQ(setup().BNCStartGateCombo->currentIndex(), 1);
    const int sent = scripted.Calls(Q91::SET_CONFIGURATION);
    // The start edge is at index 1 from the golden polarity. Choosing index 1 for the stop edge
    // forces the start to 0, and the optical combos must follow the BNC pair.
    setup().BNCStopGateCombo->setCurrentIndex(1);
    EXPECT_EQ(setup().BNCStartGateCombo->currentIndex(), 0);
    EXPECT_EQ(setup().OpticalStartGateCombo->currentIndex(), 0);
    EXPECT_EQ(setup().OpticalStopGateCombo->currentIndex(), 1);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scripted.Calls(Q91::SET_CONFIGURATION) > sent; }));
    // Byte 7 changes from the golden 1 to 0.
    EXPECT_EQ(scripted.Payloads(Q91::SET_CONFIGURATION).back().at(7), 0) << "the start edge";
}

TEST_F(Q91Page, ExternalStartChecksTheBNCRadioWithoutAConnectorCommand)
{
    StartPage();
    Show("Setup");
    setup().tabWidget->setCurrentIndex(1);
    const int connectors = scripted.Calls(Q91::TRIGGER_CONNECTOR);
    const int sent = scripted.Calls(Q91::SET_CONFIGURATION);
    // The combo index is the mode less one, so index 1 stands for mode 2.
    setup().AcquisitionModeCombo->setCurrentIndex(1);
    EXPECT_TRUE(setup().StartOnBNCRadio->isChecked());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scripted.Calls(Q91::SET_CONFIGURATION) > sent; }));
    // The configuration is already out; the extra wait gives an unwanted connector command time to
    // show up.
    QTest::qWait(200);
    EXPECT_EQ(scripted.Calls(Q91::TRIGGER_CONNECTOR), connectors);
    EXPECT_EQ(scripted.Payloads(Q91::SET_CONFIGURATION).back().at(2), 2) << "the mode code";
}

// What the board reports, and which trigger widgets must then be enabled.
struct ModeCase {
    uint8_t mode;
    uint8_t connector;
    bool initEnabled, externalEnabled, bncStartGate, bncStopGate, opticalStartGate;
};

TEST_F(Q91Page, TheRefreshShowsTheModeTableAndTheConnectorAfterIt)
{
    const ModeCase cases[] = {
        {1, 1, true, false, false, false, false},
        // The connector step comes after the mode table.
        {2, 1, false, true, true, true, false},
        {3, 2, false, true, false, false, true},
        {4, 1, false, false, true, true, false},
        {5, 1, false, true, true, true, false},
        {6, 2, false, true, false, false, true},
    };
    StartPage();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Q91::VRX_OutputQ91 record = GoldenOutput();
        record.acquisitionMode = c.mode;
        record.triggerConnector = c.connector;
        Post(record);
        EXPECT_EQ(setup().AcquisitionModeCombo->currentIndex(), c.mode - 1);
        EXPECT_EQ(setup().StartOnInitRadio->isEnabled(), c.initEnabled);
        EXPECT_EQ(setup().StartOnBNCRadio->isEnabled(), c.externalEnabled);
        EXPECT_EQ(setup().BNCStartGateCombo->isEnabled(), c.bncStartGate);
        EXPECT_EQ(setup().BNCStopGateCombo->isEnabled(), c.bncStopGate);
        EXPECT_EQ(setup().OpticalStartGateCombo->isEnabled(), c.opticalStartGate);
        // In mode 1 the connector does not decide whether the BNC radio is checked, so it is not
        // compared.
        if (c.mode != 1)
            EXPECT_EQ(setup().StartOnBNCRadio->isChecked(), c.connector == 1);
    }
    // An unknown mode is logged and leaves the widgets.
    Q91::VRX_OutputQ91 record = GoldenOutput();
    record.acquisitionMode = 0;
    Post(record);
    EXPECT_EQ(CountLog(page.get(), "Invalid acquisition mode reported by device: 0"), 1);
    // -1 trigger points: unlimited.
    EXPECT_FALSE(setup().BufferSetupBox->isChecked());
    EXPECT_EQ(setup().BufferSizeReadback->text(), QStringLiteral("Unlimited"));
    // A capacitor index above 1 counts as 0 wherever it picks a time.
    record.acquisitionMode = 1;
    // The record has two reset times, so 9 cannot be used as an index; 10 in the editor shows that
    // entry 0 was taken, not the 20 of entry 1.
    record.capacitor = 9;
    Post(record);
    EXPECT_EQ(setup().ResetTimeEdit->value(), 10);
    EXPECT_EQ(setup().CapCombo->currentIndex(), 0);
    // A period of 0 leaves the sample rate.
    const int rate = setup().SampleRateEdit->value();
    // Subsamples changes from 4 to 9 along with the period, yet the shown rate must stay.
    record.integrationPeriod = 0.0f;
    record.subsamples = 9;
    Post(record);
    EXPECT_EQ(setup().SampleRateEdit->value(), rate);
}

TEST_F(Q91Page, ACalibrationChannelReportedByTheBoardIsShownWithoutSending)
{
    StartPage();
    const int sent = scripted.Calls(Q91::CALIBRATION_SOURCE);
    Q91::VRX_OutputQ91 record = GoldenOutput();
    record.calibrationChannel = 7;
    Post(record);
    EXPECT_TRUE(cal().CalCurrentChannelRadio->isChecked());
    EXPECT_EQ(cal().CalCurrentChannelEdit->value(), 7);
    // Updating the radio and the channel field from a record must not act like a user's click,
    // which would send CALIBRATION_SOURCE back to the board.
    QTest::qWait(200);
    EXPECT_EQ(scripted.Calls(Q91::CALIBRATION_SOURCE), sent);
}

TEST_F(Q91Page, SamplesBehindAnR22TakeTheirTimeFromTicksAndDriveTheActuatorLeds)
{
    StartPage();
    Q91::VRX_DataQ91 sample{};
    // Ticks of 100 microseconds: 67890 of them are 6.789 s, stored as 6 s and 789000000 ns.
    sample.seconds = 67890;
    // Bit 5 lights the A LED and leaves the B LED off.
    sample.status = 1u << 5;
    sample.sampleTime = 1.0f;
    EXPECT_TRUE(page->ProcessData(&sample));
    Q91::VRX_DataQ91 none{};
    // Seconds of all ones mark a record without a sample; ProcessData must return false for it.
    none.seconds = 0xFFFFFFFFu;
    EXPECT_FALSE(page->ProcessData(&none));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page->dataModel()->SampleCount() >= 1; }));
    const Q91::VRX_DataQ91* stored = page->dataModel()->Sample(page->dataModel()->SampleCount() - 1);
    EXPECT_EQ(stored->seconds, 6u);
    EXPECT_EQ(stored->nanoseconds, 789000000u);
    page->ProcessGUIUpdates();
    EXPECT_TRUE(setup().ActuatorALED->isChecked());
    EXPECT_FALSE(setup().ActuatorBLED->isChecked());
}

TEST_F(Q91Page, TheGainTablesShowTheBoardsSetsAndSaveThemAsCsv)
{
    StartPage();
    // The sets reach the models through a refresh, so the condition runs one on each try. Scripted
    // gains start at 1, so a nonzero gain shows that set 1 has arrived.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        page->ProcessGUIUpdates();
        return page->calibrationModel(1)->gain(0) != 0.0f;
    }));
    EXPECT_FALSE(page->calibrationModel(0)->isEditable());
    EXPECT_NE(page->calibrationModel(0)->gain(0), page->calibrationModel(1)->gain(0)) << "set 0 and set 1";
    QTemporaryDir dir;
    // The scripted file dialog returns this path, whereas the name the page suggests is checked
    // below in the question's text.
    dialogs.fileName = dir.filePath(QStringLiteral("cap2.csv"));
    Show("Calibration");
    cal().tabWidget->setCurrentIndex(1);
    QTest::mouseClick(cal().calibration2SaveButton, Qt::LeftButton);
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked.back().text.endsWith(QStringLiteral("Q91_Cal_Cap2.csv")));
    QFile file(dialogs.fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // One heading line and 32 channels.
    ASSERT_GE(lines.size(), 33);
    EXPECT_EQ(lines[0], QByteArray("gain"));
    // Channel 0 has a gain of 1 plus the call number, a whole number, so the exact comparison
    // survives the trip through text.
    EXPECT_EQ(lines[1].toFloat(), page->calibrationModel(1)->gain(0));
    // A save that fails warns.
    dialogs.fileName = dir.filePath(QStringLiteral("missing/cap1.csv"));
    cal().tabWidget->setCurrentIndex(0);
    QTest::mouseClick(cal().calibration1SaveButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.Kinds().last(), QStringLiteral("warning"));
}

} // namespace
