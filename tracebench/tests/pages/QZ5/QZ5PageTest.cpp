// The QZ5 page over a scripted QZ5 behind an R22 on the fake controller,
// driven as the user drives it: each command with the control that sends
// it and the read-back that follows, the mode codes of the start sources,
// the questions before the calibration acts, and the refresh of golden
// records (mode code 3, no integration averages, the measured bias).
#include "pages/boards/QZ5/QZ5Manager.h"

#include "support/BoardDoubles.h"
#include "support/ScriptedDialogs.h"

#include "ui_QZ5CalibrationPage.h"
#include "ui_QZ5DataPage.h"
#include "ui_QZ5SetupPage.h"

#include "loops/VRXLoop9Bit.h"

#include "platform/QwwNavigationBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using FrameworkTest::CountLog;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using HwLink::QZ5;
using HwLink::VRXBoard;
using Tracebench::QZ5Manager;

namespace {

// The address is used for the board object, for its slot on the loop, for the scripted board and
// for its bit in the status word. All four must agree, or commands would not reach the script that
// answers them.
constexpr uint8_t kAddress = 7;
// StartPage waits for this text in the page's log, so it must match the logged message to the
// letter.
const QString kRunning = QStringLiteral("success --> transitioning to running state");

// Copies a record byte by byte into a vector that owns its data, so a reply stays valid after the
// local record in the lambda is gone. It suits plain records only, as pointers inside one would be
// copied without what they point to.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

// The base record for the tests, which change single fields of a copy. Fields not set here stay
// zero through the empty braces, among them gatePolarity, which the polarity case relies on.
QZ5::VRX_OutputQZ5 GoldenOutput()
{
    QZ5::VRX_OutputQZ5 out{};
    // The period is in seconds. Together with the 4 integration averages below it gives the sample
    // rate checked later: 1 / (0.001 x 4) = 250.
    out.integrationPeriod = 0.001f;
    out.range = 1e-7f;
    // The conversion of -1 wraps to 4294967295, the largest 32-bit value.
    out.bufferedSamples = uint32_t(-1);
    out.acquisitionMode = 1;
    out.resetTime[0] = 10;
    out.resetTime[1] = 20;
    out.settleTime[0] = 30;
    out.settleTime[1] = 40;
    out.integrationAverages = 4;
    out.readAverages = 2;
    out.resolution = 16;
    out.frequencyMode = 1;
    out.monitorGain = 1.5f;
    return out;
}

// Adds a QZ5 to the R22 rig and answers its read commands from fixed records. A test calls
// StartPage itself after SetUp, then works on the widgets through the helpers or hands records to
// the page directly with Post.
class QZ5Page : public BoardPageTest::R22BoardRig {
public:
    // The base rig has to be set up first, because the loop is reached through its board 2. The
    // script is installed last, when all four answers are in place.
    void SetUp() override
    {
        R22BoardRig::SetUp();
        auto* loop = static_cast<HwLink::VRXLoop9Bit*>(Board(2)->parent());
        // The fixture keeps only a plain pointer to the board and does not delete it. PlaceInSlot
        // must succeed before the page can be used, so a failure stops the test here.
        qz5 = new QZ5("qz5", kAddress, loop);
        qz5->setDeviceName("qz5_1_7");
        ASSERT_TRUE(loop->PlaceInSlot(qz5, kAddress));
        // The answer is the same at every read and does not follow the commands. After the
        // resolution has been set to 18 the board still reports 16, so the command test checks
        // what was sent and not what the widgets show afterwards.
        scripted.Answer(VRXBoard::GET_OUTPUT, [](int) {
            const QZ5::VRX_OutputQZ5 out = GoldenOutput();
            return Bytes(&out, sizeof out);
        });
        // The first gain grows with the call number, so two successive reads differ in it, while
        // the second gain stays at 2.5 and can be compared exactly.
        scripted.Answer(VRXBoard::GET_CALIBRATION, [](int call) {
            QZ5::VRX_CalibrationQZ5 record{};
            record.chargeGain[0] = 1.25f + float(call);
            record.chargeGain[1] = 2.5f;
            record.offset[0] = -3;
            record.offset[1] = 4;
            return Bytes(&record, sizeof record);
        });
        scripted.Answer(VRXBoard::GET_VALUE, [](int) {
            QZ5::VRX_ValueQZ5 value{};
            value.capacitance[0] = 10;
            value.capacitance[1] = 100;
            value.maxExternalBias = 1000;
            return Bytes(&value, sizeof value);
        });
        // Each configuration read gives 400, also after the external bias limit of 600 has been
        // sent.
        scripted.Answer(VRXBoard::GET_CONFIGURATION, [](int) {
            QZ5::VRX_ConfigurationQZ5 configuration{400};
            return Bytes(&configuration, sizeof configuration);
        });
        SetScript(scripted.Script());
    }
    // The page goes first, while the board, the timing and the dialogs it was given still exist.
    // The script is taken off before the rig is torn down, since it belongs to this fixture.
    void TearDown() override
    {
        page.reset();
        SetScript(nullptr);
        R22BoardRig::TearDown();
    }

    // Brings up the controller, then the page, and returns once the page runs. It returns void
    // because the ASSERT macros leave the function with a plain return.
    void StartPage()
    {
        // One bit is set for each address present: 4 + 32 + 128 = 164 for addresses 2, 5 and 7.
        // The status goes out before StartUp so that the boards are already there when the
        // controller looks for them.
        SendStatus((1u << 2) | (1u << 5) | (1u << kAddress));
        ASSERT_TRUE(controller->StartUp());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
        page = std::make_unique<QZ5Manager>(qz5);
        // The fake timing and the scripted dialogs are put in before Start, so that nothing the
        // page does from then on uses the real ones.
        page->SetTiming(&timing);
        page->setDialogs(&dialogs);
        page->resize(1000, 760);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Key events from the helpers need a focused widget, and a widget gets focus only in the
        // active window.
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(page->Start());
        // On failure the whole page log is printed, one entry per line; character 10 is the line
        // feed.
        ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return setup().ResolutionEdit->value() == 16; }));
    }
    // Selects a page by the title in the navigation bar. A title that matches nothing leaves the
    // current page as it is, and so does a missing bar, since the loop then never runs.
    void Show(const char* title)
    {
        auto* bar = page->findChild<QwwNavigationBar*>();
        for (int index = 0; bar && index < bar->count(); ++index) {
            if (bar->pageTitle(index) == QLatin1String(title))
                bar->setCurrentIndex(index);
        }
        QApplication::processEvents();
    }
    // Both accessors go through the page, so they may be used only after StartPage has created it.
    Ui::QZ5SetupPage& setup() { return *page->setupForm(); }
    Ui::QZ5CalibrationPage& cal() { return *page->calibrationForm(); }
    // Types as a user would. selectAll leaves out the prefix and suffix of a spin box, so the new
    // digits replace the number and the unit stays. Return is needed because the fields do not
    // report a value while typing.
    static void Edit(QAbstractSpinBox* box, const QString& text)
    {
        box->setFocus();
        QApplication::processEvents();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is emitted by hand with the same index.
    static void Pick(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Hands a record straight to the page, without a read from the scripted board, and then has
    // the widgets updated. The record is taken by value, so the caller's copy can be changed and
    // posted again.
    void Post(QZ5::VRX_OutputQZ5 record)
    {
        page->ProcessBoardOutput(&record);
        page->ProcessGUIUpdates();
        QApplication::processEvents();
    }

    QZ5* qz5 = nullptr;
    TestSupport::ScriptedBoard scripted{1, kAddress};
    TestSupport::FakeTiming timing;
    TestSupport::ScriptedDialogs dialogs;
    // Declared last, so it would be destroyed before the timing and dialogs it points to even
    // without the reset in TearDown.
    std::unique_ptr<QZ5Manager> page;
};

// One row of the command table: the name the page logs, the command byte, the payload expected,
// the read that must follow, where the control is found, and the action on it.
struct CommandCase {
    const char* name;
    uint8_t wire;
    std::vector<uint8_t> payload; // empty: not compared
    uint8_t readBack;
    int setupTab; // -1: the Calibration page
    // The fixture comes in as an argument, so the lambdas in the table need no capture and can
    // call its helpers.
    std::function<void(QZ5Page&)> act;
};

// All cases run one after another on a single page, so widget state and the dialog record carry
// over from case to case. The order of the three questions checked at the end follows from the
// order of the rows.
TEST_F(QZ5Page, EveryControlSendsItsCommandAndReadsBack)
{
    const CommandCase cases[] = {
        {"SetCapacitor", QZ5::CONFIGURE_CAPACITOR, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Pick(t.setup().CapCombo, 1); }},
        {"SetIntegrationPeriod", QZ5::CONFIGURE_GATE_INTERNAL_PERIOD, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Edit(t.setup().IntegrationTimeEdit, QStringLiteral("2000")); }},
        {"SetResolution", QZ5::CONFIGURE_RESOLUTION, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Edit(t.setup().ResolutionEdit, QStringLiteral("18")); }},
        {"SetAveraging", QZ5::CONFIGURE_AVERAGING, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Edit(t.setup().IntegrationAvgEdit, QStringLiteral("8")); }},
        {"SetFrequencyMode", QZ5::CONFIGURE_FREQUENCY, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Pick(t.setup().FrequencyModeCombo, 2); }},
        {"SetMonitorGain", QZ5::CONFIGURE_MONITOR_GAIN, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { Edit(t.setup().OutputScaleEdit, QStringLiteral("2.5")); }},
        {"SetLogOutputMode", QZ5::CONFIGURE_LOG_OUTPUT_MODE, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) { QTest::mouseClick(t.setup().LogOutputModeCBox, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"SetRange", QZ5::CONFIGURE_GATE_INTERNAL_RANGE, {}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) {
             // The range combo is editable and is no spin box, so Edit does not fit; the text goes
             // into its line edit and Return commits it.
             QLineEdit* line = t.setup().RangeCombo->lineEdit();
             line->setFocus();
             line->selectAll();
             QTest::keyClicks(line, QStringLiteral("1e-3"));
             QTest::keyClick(line, Qt::Key_Return);
         }},
        {"SetExternalBiasMax", QZ5::CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, {}, VRXBoard::GET_CONFIGURATION, 0,
         [](QZ5Page& t) { Edit(t.setup().HVHighLimitEdit, QStringLiteral("600")); }},
        // The board takes -500 V as its 16-bit word.
        {"SetExternalBias", QZ5::CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS, {0x0C, 0xFE}, VRXBoard::GET_OUTPUT, 0,
         [](QZ5Page& t) {
             // Setting the value alone sends nothing; the click on the button does. As a 16-bit
             // word -500 is 65536 - 500 = 65036, or 0xFE0C, which goes out low byte first as 0C
             // FE.
             t.setup().HVEdit->setValue(-500);
             QTest::mouseClick(t.setup().HVEnableButton, Qt::LeftButton);
         }},
        // External Start/Stop is mode code 5.
        {"SetTriggerSource", VRXBoard::TRIGGER_SOURCE, {5, 0}, VRXBoard::GET_OUTPUT, 1,
         [](QZ5Page& t) { Pick(t.setup().AcquisitionModeCombo, 2); }},
        // Falling on the stop edge: rising on the start, polarity 0.
        {"SetGatePolarity", QZ5::CONFIGURE_GATE_EXTERNAL_POLARITY, {0, 0}, VRXBoard::GET_OUTPUT, 1,
         [](QZ5Page& t) {
             // The golden record has polarity 0, the very value expected in the payload. Posting
             // polarity 1 first makes the pick a real change, from 1 back to 0.
             QZ5::VRX_OutputQZ5 falling = GoldenOutput();
             falling.gatePolarity = 1;
             t.Post(falling);
             Pick(t.setup().BNCStopGateCombo, 1);
         }},
        {"SetTriggerPoints", VRXBoard::TRIGGER_POINTS, {}, VRXBoard::GET_OUTPUT, 1,
         [](QZ5Page& t) { QTest::mouseClick(t.setup().BufferSetupBox, Qt::LeftButton, {}, QPoint(12, 8)); }},
        {"SetResetTime", QZ5::CONFIGURE_GATE_INTERNAL_RESET, {}, VRXBoard::GET_OUTPUT, 2,
         [](QZ5Page& t) { Edit(t.setup().ResetTimeEdit, QStringLiteral("15")); }},
        {"SetCalibrationCurrent", QZ5::CALIBRATION_CHARGE_SOURCE, {1, 0}, VRXBoard::GET_OUTPUT, -1,
         [](QZ5Page& t) { QTest::mouseClick(t.cal().CalCurrentChannelRadio, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"Calibrate", QZ5::CALIBRATION_CHARGE_GAIN, {0, 0}, VRXBoard::GET_CALIBRATION, -1,
         [](QZ5Page& t) { QTest::mouseClick(t.cal().CalibrateButton, Qt::LeftButton); }},
        {"Calibrate(reset)", QZ5::CALIBRATION_CHARGE_GAIN, {1, 0}, VRXBoard::GET_CALIBRATION, -1,
         [](QZ5Page& t) { QTest::mouseClick(t.cal().ClearCalibrationButton, Qt::LeftButton); }},
        {"RecallCalibration", QZ5::CALIBRATION_RCL, {}, VRXBoard::GET_CALIBRATION, -1,
         [](QZ5Page& t) { QTest::mouseClick(t.cal().RecallCalibrationButton, Qt::LeftButton); }},
        {"SaveCalibration", QZ5::CALIBRATION_SAVE, {}, VRXBoard::GET_CALIBRATION, -1,
         [](QZ5Page& t) { QTest::mouseClick(t.cal().SaveCalibrationButton, Qt::LeftButton); }},
    };
    StartPage();
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.setupTab < 0 ? "Calibration" : "Setup");
        if (c.setupTab >= 0)
            setup().tabWidget->setCurrentIndex(c.setupTab);
        // The counts are taken before the action, because the start of the page and earlier cases
        // have already used some of the same commands. Only the growth tells something about this
        // case.
        const int sent = scripted.Calls(c.wire);
        const int reads = scripted.Calls(c.readBack);
        const QString accepted = QStringLiteral("%1 accepted by device.").arg(QLatin1String(c.name));
        const int before = CountLog(page.get(), accepted);
        c.act(*this);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(page.get(), accepted) > before; }))
            << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
        // The read-back only has to grow, as further reads may come in between, while the command
        // itself must have gone out exactly once.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return scripted.Calls(c.readBack) > reads; }));
        EXPECT_EQ(scripted.Calls(c.wire), sent + 1);
        if (!c.payload.empty())
            EXPECT_EQ(scripted.Payloads(c.wire).back(), c.payload);
        // Leaves time for late replies and then brings them to the widgets, so the next case does
        // not begin in the middle of an update.
        QTest::qWait(200);
        page->ProcessGUIUpdates();
    }
    // Exactly three questions may appear. Recalling the calibration and switching the calibration
    // current go ahead without one.
    EXPECT_EQ(dialogs.Kinds(), QStringList({"confirm", "confirm", "confirm"})) << "calibrate, clear and save ask";
}

TEST(QZ5ModeCodes, TheStartSourcesAndTheComboIndexesThatShowThem)
{
    // The combo indexes 0 to 3 give the codes 1, 2, 5 and 6. Index 4 lies past them and falls back
    // to code 1.
    const int codes[] = {1, 2, 5, 6, 1};
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(QZ5Manager::ModeCode(index), codes[index]) << index;
    // Each pair is a mode code and the index that shows it. Code 3 has no item and gives -1, which
    // clears the selection of a combo box, while code 0 is shown as the first item.
    const std::pair<int, int> shown[] = {{1, 0}, {2, 1}, {3, -1}, {5, 2}, {6, 3}, {0, 0}};
    for (const auto& s : shown)
        EXPECT_EQ(QZ5Manager::ModeIndex(s.first), s.second) << s.first;
}

// The same record is changed step by step and posted again, so each step keeps the earlier
// changes: mode 4 is posted with the averages still at 0.
TEST_F(QZ5Page, TheRefreshOfGoldenRecords)
{
    StartPage();
    // Mode code 3: no item is selected, the tool tip names the code, the
    // widgets show an external start.
    QZ5::VRX_OutputQZ5 record = GoldenOutput();
    record.acquisitionMode = 3;
    Post(record);
    EXPECT_EQ(setup().AcquisitionModeCombo->currentIndex(), -1);
    EXPECT_TRUE(setup().AcquisitionModeCombo->toolTip().contains(QStringLiteral("code 3")));
    EXPECT_TRUE(setup().StartOnBNCRadio->isChecked());
    EXPECT_TRUE(setup().BNCStartGateCombo->isEnabled());
    EXPECT_FALSE(setup().BNCStopGateCombo->isEnabled());
    // 1 / (0.001 s x 4 averages).
    EXPECT_EQ(setup().SampleRateEdit->value(), 250);
    // No integration averages: no rate, and no division by zero.
    record.integrationAverages = 0;
    Post(record);
    EXPECT_EQ(setup().SampleRateEdit->value(), 0);
    // An unknown mode is logged.
    record.acquisitionMode = 4;
    Post(record);
    EXPECT_EQ(CountLog(page.get(), "Invalid acquisition mode reported by device: 4"), 1);
    // The measured bias shows on both tabs.
    QZ5::ExternalBiasQZ5 bias{-499.5f};
    page->ProcessExternalBias(&bias);
    page->ProcessGUIUpdates();
    // The integer field drops the half volt towards zero, so -499.5 shows as -499. The value lies
    // inside the limits of both forms, so neither cuts it.
    EXPECT_EQ(page->dataForm()->HVReadback->value(), -499);
    EXPECT_EQ(setup().HVReadback->value(), -499);
    EXPECT_FALSE(page->dataForm()->HVReadback->isHidden());
}

TEST_F(QZ5Page, TheCalibrationRecordGivesTwoRows)
{
    StartPage();
    // The calibration record arrives after the start, so the wait itself keeps running the updates
    // that carry it into the models. A gain other than 0 is the sign that it is there. The second
    // model is used because its gain does not depend on the number of reads.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        page->ProcessGUIUpdates();
        return page->calibrationModel(1)->gain(0) != 0.0f;
    }));
    EXPECT_EQ(page->calibrationModel(1)->gain(0), 2.5f);
    EXPECT_TRUE(page->calibrationModel(0)->maskBit(0));
    // Each model takes its own entry of the record: the first offset, -3, goes to model 0 and the
    // second, 4, to model 1, both as floating-point values.
    EXPECT_EQ(page->calibrationModel(0)->Calibration().offset, -3.0f);
    EXPECT_EQ(page->calibrationModel(1)->Calibration().offset, 4.0f);
    EXPECT_FALSE(page->calibrationModel(0)->isEditable());
}

} // namespace
