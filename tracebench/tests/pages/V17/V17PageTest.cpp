// The V17 page over a scripted V17 behind an R22 on the fake controller:
// each control the user works gives its frame with its payload and its log
// line; the refresh shows the board's records and sends nothing; the range
// list follows the value record even when it came while a range combo had
// the focus; the safety acts ask or log as they must.
#include "support/BoardDoubles.h"
#include "support/ScriptedDialogs.h"

#include "pages/boards/V17/V17Manager.h"

#include "ui_V17CalibrationPage.h"
#include "ui_V17DataPage.h"
#include "ui_V17SetupPage.h"

#include "framework/V17BufferedDataModel.h"
#include "tools/V17OutputModel.h"

#include "boards/IOBoard/VRXRampedIOBoard.h"
#include "loops/VRXLoop9Bit.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using FrameworkTest::CountLog;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using Tracebench::V17Manager;
using namespace HwLink;

namespace {

// Used for the board's constructor, its slot on the loop, the scripted board and the status bit in
// StartPage; these must agree for the page to find its board.
constexpr uint8_t kAddress = 7;
// The log text StartPage waits for before it lets a test go on. It has to match the wording the
// page logs.
const QString kRunning = QStringLiteral("success --> transitioning to running state");

// Copies the object's memory as it lies, so T must be trivially copyable and numbers come out in
// the host's byte order. uint32_t(100) gives four bytes, 100, 0, 0, 0 on a little-endian machine.
template <class T>
std::vector<uint8_t> Bytes(const T& record)
{
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}
// The float parameter fixes the width at four bytes. Bytes(2.5) would take a double and give
// eight, which no expected payload here has.
std::vector<uint8_t> FloatBytes(float value)
{
    return Bytes(value);
}
// The first vector is taken by value and extended, so the caller's own stays as it was. Join({1},
// FloatBytes(2.5f)) gives five bytes: the channel index, then the voltage or rate.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The mask 0x05 has bits 0 and 2 set, which makes the first and third range two-sided. With the
// scales 10, 10, 1, 1 the list reads -10V/+10V, 0V/+10V, -1V/+1V, 0V/+1V.
V17::VRX_ValueV17 GoldenValue()
{
    V17::VRX_ValueV17 value{};
    const float scales[4] = {10, 10, 1, 1};
    std::memcpy(value.fullScale, scales, sizeof scales);
    value.bipolarMask = 0x05;
    value.reference = 10;
    return value;
}

// Puts a V17 on the rig's loop and answers its four record reads from a script. SetUp prepares the
// board and the answers; the page exists only after a test calls StartPage, which keeps the
// start-up reads behind the script's installation.
class V17Page : public BoardPageTest::R22BoardRig {
protected:
    void SetUp() override
    {
        R22BoardRig::SetUp();
        // The rig does not hand out the loop directly here, so it is reached as the parent of
        // board 2. The cast gives null for another kind of loop, and the ASSERT then keeps the
        // test body from running.
        auto* loop = dynamic_cast<VRXLoop9Bit*>(Board(2)->parent());
        ASSERT_NE(loop, nullptr);
        v17 = new V17("v17", kAddress, loop);
        v17->setDeviceName("b1_7");
        ASSERT_TRUE(loop->PlaceInSlot(v17, kAddress));

        // The braces zero the record, so channel 2 starts on range 0 while channel 1 starts on
        // range 1. The tests below count on both: a change to channel 2 must still send range 1
        // for channel 1.
        V17::VRX_ConfigurationV17 configuration{};
        configuration.ranges[0] = 1;
        V17::VRX_OutputV17 output{};
        output.period = 0.001f;
        // All bits set is -1 as an unsigned number and means no buffering, so the page shows the
        // buffer box unticked after its first refresh.
        output.triggerPoints = 0xFFFFFFFFu;
        V17::VRX_CalibrationV17 calibration{};
        // Every input gain starts at 1, which the calibration test needs for its log line "1 ->
        // 1.23457".
        for (float& gain : calibration.inputGains)
            gain = 1.0f;
        // The answers capture the records by value because they are called long after this
        // function's locals are gone.
        scripted.Answer(VRXBoard::GET_CONFIGURATION, [configuration](int) { return Bytes(configuration); });
        scripted.Answer(VRXBoard::GET_VALUE, [](int) { return Bytes(GoldenValue()); });
        scripted.Answer(VRXBoard::GET_OUTPUT, [output](int) { return Bytes(output); });
        scripted.Answer(VRXBoard::GET_CALIBRATION, [calibration](int) { return Bytes(calibration); });
        SetScript(scripted.Script());
    }
    void TearDown() override
    {
        // The page goes first, since it holds pointers to the board, the timing and the dialogs.
        // The script is then taken off before the rig is torn down and before the member it came
        // from is destroyed.
        page.reset();
        SetScript(nullptr);
        R22BoardRig::TearDown();
    }

    void StartPage()
    {
        // The bits are 4 + 32 + 128 = 164. Writing the last one through kAddress keeps the status
        // in step with the slot taken in SetUp, and the status has to be in place before the
        // controller starts.
        SendStatus((1u << 2) | (1u << 5) | (1u << kAddress));
        ASSERT_TRUE(controller->StartUp());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
        page = std::make_unique<V17Manager>(v17);
        // The fakes are put in before Start, so that no step of the start-up runs on real timing
        // or opens a real dialog.
        page->SetTiming(&timing);
        page->setDialogs(&dialogs);
        page->resize(900, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // hasFocus is true only inside the active window. The tests that type into the averaging
        // combo or hold a range combo depend on this activation.
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(page->Start());
        // On a failure the whole log is printed, one line per entry, which shows how far the
        // start-up came.
        ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
        // The start-up reads reach the mailboxes; one refresh shows them.
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            // The refresh runs inside the condition, so it is repeated until the value record has
            // arrived. The form starts with an empty combo, so 4 entries can only come from that
            // record.
            page->ProcessGUIUpdates();
            return page->setupForm()->InRange1Combo->count() == 4;
        }));
    }

    // The payloads of the board's frames of one command after the given
    // number of earlier ones, once count of them arrived.
    std::vector<std::vector<uint8_t>> NewFrames(uint8_t command, size_t before, size_t count)
    {
        // EXPECT is used because ASSERT cannot leave a function that returns a value. The wait
        // ends at before + count frames, but all later ones are returned too, so an extra frame
        // that has arrived makes an exact comparison fail. With before = 3 and 5 frames there, the
        // last 2 come back.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return scripted.Payloads(command).size() >= before + count; }))
            << "command " << int(command);
        std::vector<std::vector<uint8_t>> all = scripted.Payloads(command);
        // After a timeout there may be fewer frames than expected, and begin() + before must not
        // go past the end.
        if (all.size() < before)
            return {};
        return std::vector<std::vector<uint8_t>>(all.begin() + long(before), all.end());
    }

    TestSupport::ScriptedBoard scripted{1, kAddress};
    TestSupport::FakeTiming timing;
    TestSupport::ScriptedDialogs dialogs;
    V17* v17 = nullptr;
    // Declared last and so destroyed first, in line with the order in TearDown, because the page
    // points at the members above it.
    std::unique_ptr<V17Manager> page;
};

} // namespace

TEST(V17PageParts, RangeItemsFromGoldenValueRecords)
{
    // Bit i of the mask decides whether range i starts at 0 or at minus its scale. The same scales
    // with 0x00 and 0x0F show both forms of every range, and 0.1f has to read "0.1" without the
    // digits a float adds.
    const struct {
        float scales[4];
        uint8_t bipolar;
        QStringList items;
    } cases[] = {
        {{10, 10, 1, 1}, 0x05, {"-10V/+10V", "0V/+10V", "-1V/+1V", "0V/+1V"}},
        {{2.5f, 5, 0.1f, 20}, 0x00, {"0V/+2.5V", "0V/+5V", "0V/+0.1V", "0V/+20V"}},
        {{2.5f, 5, 0.1f, 20}, 0x0F, {"-2.5V/+2.5V", "-5V/+5V", "-0.1V/+0.1V", "-20V/+20V"}},
    };
    for (const auto& c : cases) {
        V17::VRX_ValueV17 value{};
        std::memcpy(value.fullScale, c.scales, sizeof c.scales);
        value.bipolarMask = c.bipolar;
        EXPECT_EQ(V17Manager::RangeItems(value), c.items);
    }
}

TEST_F(V17Page, EachControlSendsItsFrameAndLogsItsResult)
{
    StartPage();
    Ui::V17SetupPage& setup = *page->setupForm();
    Ui::V17DataPage& data = *page->dataForm();
    // Counts across the whole test: the accepted range change brings it to 1, and the refused one
    // must leave it there.
    QSignalSpy sent(page.get(), &Tracebench::VRXBoardManager::SetConfigurationSent);

    // The road of one edit: a range change sends both channels' ranges,
    // logs each and reads the configuration back.
    size_t ranges = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size();
    const size_t configurations = scripted.Payloads(VRXBoard::GET_CONFIGURATION).size();
    // Payloads count channels and ranges from 0, log lines count channels from 1. So {1, 2} is
    // channel 2 on the third range, and {0, 1} is channel 1 keeping the range from the scripted
    // configuration.
    setup.InRange2Combo->setCurrentIndex(2);
    EXPECT_EQ(NewFrames(VRXRampedIOBoard::CONFIGURE_RANGE, ranges, 2),
              (std::vector<std::vector<uint8_t>>{{0, 1}, {1, 2}}));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetRange Channel 1 accepted by device.")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetRange Channel 2 accepted by device.")));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return sent.count() == 1; }));
    EXPECT_EQ(NewFrames(VRXBoard::GET_CONFIGURATION, configurations, 1).size(), 1u);

    // A refused channel 1 skips channel 2 and the configuration signal.
    scripted.Refuse(VRXRampedIOBoard::CONFIGURE_RANGE, -224, "busy");
    ranges = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size();
    setup.InRange1Combo->setCurrentIndex(3);
    EXPECT_EQ(NewFrames(VRXRampedIOBoard::CONFIGURE_RANGE, ranges, 1).size(), 1u);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetRange Channel 1")));
    // Nothing signals that a frame was not sent, so the test allows 200 ms for a stray one and
    // then compares the count. The later waits of this kind have the same purpose.
    QTest::qWait(200);
    EXPECT_EQ(scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size(), ranges + 1);
    EXPECT_EQ(sent.count(), 1);
    // The refusal stays in force until it is lifted, and the steps below need a board that
    // accepts.
    scripted.Accept(VRXRampedIOBoard::CONFIGURE_RANGE);

    // One ramp rate: that channel's ramp and a configuration read, no range.
    ranges = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size();
    const size_t ramps = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RAMP).size();
    setup.OutRate2Edit->setValue(2.5);
    const auto ramp = NewFrames(VRXRampedIOBoard::CONFIGURE_RAMP, ramps, 1);
    ASSERT_EQ(ramp.size(), 1u);
    EXPECT_EQ(ramp[0], Join({1}, FloatBytes(2.5f)));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("ConfigureRamp Channel 2 accepted by device.")));
    EXPECT_EQ(scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size(), ranges);

    // Buffered acquisition: the count, then -1 on unchecking.
    // A count typed while the box is unchecked sends -1 as well.
    const size_t points = scripted.Payloads(VRXBoard::TRIGGER_POINTS).size();
    setup.BufferSizeEdit->setValue(100);
    setup.BufferSetupBox->setChecked(true);
    setup.BufferSetupBox->setChecked(false);
    // The expected frames are in the order of the acts: the size typed while the box is off, the
    // tick that sends the 100 now in the editor, and the untick.
    const std::vector<uint8_t> off = Bytes(uint32_t(0xFFFFFFFFu));
    EXPECT_EQ(NewFrames(VRXBoard::TRIGGER_POINTS, points, 3),
              (std::vector<std::vector<uint8_t>>{off, Bytes(uint32_t(100)), off}));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetTriggerPoints accepted by device.")));

    // The averaging period, typed whole and sent once; the board's own
    // period and numbers out of range send nothing.
    const size_t periods = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_PERIOD).size();
    // The one text that must send comes last. The wait for one frame then covers the four before
    // it, and any of those that sent something would show in the exact count and in the payload.
    for (const char* text : {"1.000e-03", "0", "1e-7", "abc", "1.000e-02"}) {
        setup.AveragingCombo->setFocus();
        // The typed text has to replace the old one. Without the selection the keys would be added
        // to the period already shown.
        setup.AveragingCombo->lineEdit()->selectAll();
        QTest::keyClicks(setup.AveragingCombo->lineEdit(), QLatin1String(text));
        QTest::keyClick(setup.AveragingCombo->lineEdit(), Qt::Key_Return);
    }
    const auto period = NewFrames(VRXRampedIOBoard::CONFIGURE_PERIOD, periods, 1);
    QTest::qWait(200);
    ASSERT_EQ(scripted.Payloads(VRXRampedIOBoard::CONFIGURE_PERIOD).size(), periods + 1);
    EXPECT_EQ(period[0], FloatBytes(0.01f));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetPeriod accepted by device.")));

    // Straight calls: a digital output, an input polarity, an analog output.
    const size_t digitals = scripted.Payloads(VRXRampedIOBoard::OUTPUT_DIGITAL).size();
    QTest::mouseClick(data.DigitalOut2, Qt::LeftButton);
    EXPECT_EQ(NewFrames(VRXRampedIOBoard::OUTPUT_DIGITAL, digitals, 1),
              (std::vector<std::vector<uint8_t>>{{1, 1}}));
    // The log is read without waiting, so the line has to be there by the time the frame has
    // arrived. The calls above go through WaitForLog because their line follows the board's reply.
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("SetDigital Output 2 on")), 1);

    const size_t polarities = scripted.Payloads(VRXRampedIOBoard::CONFIGURE_DIGITAL_POLARITY).size();
    setup.DigInput3Invert->setChecked(true);
    EXPECT_EQ(NewFrames(VRXRampedIOBoard::CONFIGURE_DIGITAL_POLARITY, polarities, 1),
              (std::vector<std::vector<uint8_t>>{{2, 1}}));
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("SetInputPolarity Input 3 inverted")), 1);

    const size_t voltages = scripted.Payloads(VRXRampedIOBoard::OUTPUT_VOLTAGE).size();
    // The edit goes through the model as a table editor would commit it. Row 1 is channel 2, which
    // gives the index 1 at the front of the payload.
    ASSERT_TRUE(page->outputModel()->setData(page->outputModel()->index(1, 0), QStringLiteral("2.5")));
    const auto voltage = NewFrames(VRXRampedIOBoard::OUTPUT_VOLTAGE, voltages, 1);
    ASSERT_EQ(voltage.size(), 1u);
    EXPECT_EQ(voltage[0], Join({1}, FloatBytes(2.5f)));
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("SetAnalog Channel 2 2.5 V")), 1);
    // Qt's text conversion accepts "inf" as a number, so turning it down takes more than a failed
    // conversion.
    EXPECT_FALSE(page->outputModel()->setData(page->outputModel()->index(0, 0), QStringLiteral("inf")));
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(V17Page, CalibrationCellsAndClearAreTheUsersActsAndLogged)
{
    StartPage();
    const size_t before = scripted.Payloads(VRXRampedIOBoard::CALIBRATE).size();
    V17Manager::InputCalibrationModel* range2 = page->inputCalibrationModel(1);
    // A committed cell goes out as the six digits the table shows.
    ASSERT_TRUE(range2->setData(range2->index(1, 0), QStringLiteral("1.23456789")));
    const auto calibration = NewFrames(VRXRampedIOBoard::CALIBRATE, before, 1);
    ASSERT_EQ(calibration.size(), 1u);
    // One edited cell sends the whole calibration record. The size is asserted first so that the
    // copy from byte 28 stays inside the payload.
    ASSERT_EQ(calibration[0].size(), sizeof(V17::VRX_CalibrationV17));
    float sentGain = 0;
    // The record is read as floats: four come first, then two gains per input range. Range index 1
    // and row index 1 give 4 + 2 + 1 = 7, that is byte 28.
    std::memcpy(&sentGain, calibration[0].data() + 4 * (4 + 2 * 1 + 1), sizeof sentGain);
    // 1.23456789 rounded to six significant digits is 1.23457, so the board gets the number the
    // user sees and not the longer one typed.
    EXPECT_EQ(sentGain, 1.23457f);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("Sending SetCalibration() command")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetCalibration accepted by device.")));
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("Input range 2 calibration gain row 2: 1 -> 1.23457")), 1);

    // The same value again, text that is no number, and a refresh send nothing.
    ASSERT_TRUE(range2->setData(range2->index(1, 0), QStringLiteral("1.23457")));
    EXPECT_FALSE(range2->setData(range2->index(1, 1), QStringLiteral("nan?")));
    page->ProcessGUIUpdates();
    QTest::qWait(200);
    EXPECT_EQ(scripted.Payloads(VRXRampedIOBoard::CALIBRATE).size(), before + 1);

    // Clear asks first; only "Clear" sends.
    const size_t clears = scripted.Payloads(VRXRampedIOBoard::CALIBRATE_CLEAR).size();
    // The first click is answered no and the second yes. Two questions but one frame show that the
    // answer decides.
    dialogs.confirm = false;
    QTest::mouseClick(page->calibrationForm()->ClearCalibrationButton, Qt::LeftButton);
    dialogs.confirm = true;
    QTest::mouseClick(page->calibrationForm()->ClearCalibrationButton, Qt::LeftButton);
    EXPECT_EQ(NewFrames(VRXRampedIOBoard::CALIBRATE_CLEAR, clears, 1).size(), 1u);
    QTest::qWait(200);
    EXPECT_EQ(scripted.Payloads(VRXRampedIOBoard::CALIBRATE_CLEAR).size(), clears + 1);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Clear V17 Calibration"));
    EXPECT_EQ(dialogs.asked[0].text,
              QStringLiteral("This will clear any existing calibration for all channels.  Do you want to continue?"));
    EXPECT_EQ(dialogs.asked[0].act, QStringLiteral("Clear"));
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("ClearCalibration cancelled")), 1);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("Sending ClearCalibration() command")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("ClearCalibration accepted by device.")));
}

TEST_F(V17Page, RefreshShowsTheBoardAndSendsNothing)
{
    StartPage();
    Ui::V17SetupPage& setup = *page->setupForm();
    EXPECT_EQ(setup.InRange1Combo->itemText(0), QStringLiteral("-10V/+10V"));
    EXPECT_EQ(setup.InRange1Combo->currentIndex(), 1);
    EXPECT_EQ(setup.AveragingCombo->currentText(), QStringLiteral("1.000e-03"));
    EXPECT_FALSE(setup.BufferSetupBox->isChecked());
    // The exact comparison is sound because 1.0f is shown as it came, with no arithmetic on the
    // way.
    EXPECT_EQ(page->inputCalibrationModel(0)->gain(0), 1.0f);

    // One sum is enough because the counts only grow, so an equal total means that none of the
    // five commands was sent. The temperature request is left out, since an output record is meant
    // to cause one.
    const auto frames = [&] {
        return scripted.Payloads(VRXRampedIOBoard::CONFIGURE_RANGE).size()
               + scripted.Payloads(VRXRampedIOBoard::CONFIGURE_PERIOD).size()
               + scripted.Payloads(VRXBoard::TRIGGER_POINTS).size()
               + scripted.Payloads(VRXRampedIOBoard::OUTPUT_DIGITAL).size()
               + scripted.Payloads(VRXRampedIOBoard::CALIBRATE).size();
    };
    const size_t before = frames();
    const size_t temperatures = scripted.Payloads(VRXRampedIOBoard::FETCH_TEMPERATURE).size();

    // Records with other values, shown by refreshes: nothing goes out but
    // the temperature request of each output record.
    V17::VRX_OutputV17 output{};
    // 0x5 sets bits 0 and 2, which are outputs 1 and 3. The polarity mask 0x9 below sets bits 0
    // and 3, so input 4 must show as inverted.
    output.digitalOutputs = 0x5;
    output.period = 0.01f;
    output.triggerPoints = 0;
    V17::VRX_ConfigurationV17 configuration{};
    configuration.ranges[0] = 2;
    configuration.polarityMask = 0x9;
    // The records are handed to the page directly, without the controller. The controls are then
    // set by the refresh, and setting them must not count as a user's edit, or each would send its
    // frame back to the board.
    page->ProcessBoardOutput(&output);
    page->ProcessConfiguration(&configuration);
    page->ProcessGUIUpdates();
    EXPECT_TRUE(page->dataForm()->DigitalOut1->isChecked());
    EXPECT_TRUE(page->dataForm()->DigitalOut3->isChecked());
    EXPECT_TRUE(setup.DigInput4Invert->isChecked());
    EXPECT_EQ(setup.InRange1Combo->currentIndex(), 2);
    EXPECT_TRUE(setup.BufferSetupBox->isChecked()) << "0 trigger points check the box";
    EXPECT_EQ(setup.AveragingCombo->currentText(), QStringLiteral("1.000e-02"));
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] { return scripted.Payloads(VRXRampedIOBoard::FETCH_TEMPERATURE).size() > temperatures; }));
    QTest::qWait(200);
    EXPECT_EQ(frames(), before);

    // A value record that comes while the user holds a range combo is shown
    // once the combo is left.
    setup.InRange2Combo->setFocus();
    QApplication::processEvents();
    // Without the focus the record would be shown at once, and the check that it is held back
    // would fail for the wrong reason.
    ASSERT_TRUE(setup.InRange2Combo->hasFocus());
    V17::VRX_ValueV17 value = GoldenValue();
    // Bit 0 of the mask is still set, so the first entry changes from -10V/+10V to -5V/+5V.
    value.fullScale[0] = 5;
    page->ProcessBoardValue(&value);
    page->ProcessGUIUpdates();
    // The focus is on the second combo, yet the first one's list waits as well: the two lists
    // change together.
    EXPECT_EQ(setup.InRange1Combo->itemText(0), QStringLiteral("-10V/+10V"));
    page->dataForm()->DigitalOut1->setFocus();
    QApplication::processEvents();
    page->ProcessGUIUpdates();
    EXPECT_EQ(setup.InRange1Combo->itemText(0), QStringLiteral("-5V/+5V"));
    EXPECT_EQ(setup.InRange2Combo->itemText(0), QStringLiteral("-5V/+5V"));
}

TEST(V17PageModels, SamplePeriodAndBufferedModeFollowTheOutputRecord)
{
    // The sample-period rule: the averaging period when it is at least the
    // update interval or the board buffers, the interval otherwise.
    const struct {
        // A rate of 20 makes the interval 0.05 s. A period of 0.01 is shorter, so it counts only
        // with 100 points buffered; 0.1 is longer and counts without. Neither 0 points nor all
        // bits set is buffering. The expected periods are widened from float, because double(0.1f)
        // is not 0.1.
        float period;
        uint32_t points;
        float rate;
        double expected;
    } cases[] = {
        {0.01f, 0xFFFFFFFFu, 20, 0.05},
        {0.01f, 100, 20, double(0.01f)},
        {0.01f, 0, 20, 0.05},
        {0.1f, 0xFFFFFFFFu, 20, double(0.1f)},
    };
    // No loop is given, so these tests need neither the controller nor a script, and records are
    // passed in by hand.
    V17 board("v17", 3, nullptr);
    // One page serves all cases, so each record also has to replace the state left by the case
    // before it.
    V17Manager page(&board);
    for (const auto& c : cases) {
        V17::VRX_OutputV17 output{};
        output.period = c.period;
        output.triggerPoints = c.points;
        page.ProcessBoardOutput(&output);
        page.HandleCommsUpdateRateChange(c.rate);
        EXPECT_DOUBLE_EQ(page.dataModel()->SamplePeriod(), c.expected) << c.period << " " << c.points;
        const bool buffered = c.points != 0 && c.points != 0xFFFFFFFFu;
        EXPECT_EQ(board.GetBufferedMode(), buffered) << c.points;
    }
    const double kept = page.dataModel()->SamplePeriod();
    // The interval is the inverse of the rate, and 0 has none. The period from the last case must
    // stay exactly as it was.
    page.HandleCommsUpdateRateChange(0);
    EXPECT_EQ(page.dataModel()->SamplePeriod(), kept) << "a rate of 0 changes nothing";
}

TEST(V17PageModels, ModelsStayConsistentWhileSamplesStream)
{
    V17 board("v17", 3, nullptr);
    V17Manager page(&board);
    // In Fatal mode the testers stop the run at the first row or signal that breaks the model
    // rules, so much of this test's checking is done by them while samples arrive.
    QAbstractItemModelTester data(page.dataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester output(page.outputModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (uint32_t i = 1; i <= 300; ++i) {
        V17::VRX_DataV17 sample{};
        sample.seconds = i;
        sample.triggerCount = i;
        sample.analogInputs[0] = float(i);
        page.ProcessData(&sample);
        // Events and refreshes run in between and not just at the end, so rows are added to the
        // model in several portions of 50 samples.
        if (i % 50 == 0) {
            QApplication::processEvents();
            page.ProcessGUIUpdates();
        }
    }
    QApplication::processEvents();
    page.ProcessGUIUpdates();
    // 300 samples give 301 rows: the model has one row more than it has samples.
    EXPECT_EQ(page.dataModel()->rowCount(), 301);

    // The cell being edited keeps its notification back through a refresh.
    page.outputModel()->edit(page.outputModel()->index(0, 0));
    // The spy starts after edit, so it counts only what the refresh reports.
    QSignalSpy changed(page.outputModel(), &QAbstractItemModel::dataChanged);
    V17::VRX_OutputV17 record{};
    // Both outputs get new values, so row 0 would have something to report as well. One signal,
    // for row 1, shows that the open cell was left out.
    record.analogOutputs[0] = 1.5f;
    record.analogOutputs[1] = 2.5f;
    record.triggerPoints = 0xFFFFFFFFu;
    page.ProcessBoardOutput(&record);
    page.ProcessGUIUpdates();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
}

TEST(V17PageModels, DataFileHasItsExactHeaderAndNumbers)
{
    Tracebench::V17BufferedDataModel model;
    // With automatic updates off nothing depends on the event loop, and SyncRows below brings the
    // added sample into the rows before the file is written.
    model.setAutoUpdate(false);
    V17::VRX_DataV17 sample{};
    // 12 s and 500000000 ns make one timestamp, written with nine decimals as 12.500000000.
    sample.seconds = 12;
    sample.nanoseconds = 500000000;
    sample.triggerCount = 7;
    sample.overrange = 2;
    sample.analogInputs[0] = 0.1f;
    sample.analogInputs[1] = -2.5f;
    model.AddData(sample);
    model.SyncRows();
    QTemporaryDir dir;
    const QString path = dir.filePath("v17.csv");
    ASSERT_TRUE(model.SaveDataToFile(path));
    QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    ASSERT_GE(lines.size(), 3);
    // The date changes from run to run, so only its label is compared. The header and data lines
    // are compared whole, including the comma at their end.
    EXPECT_TRUE(lines[0].startsWith("Date: "));
    EXPECT_EQ(lines[1], "timestamp(s),triggercount,overrange,channel_1,channel_2,");
    EXPECT_EQ(lines[2], "12.500000000,7,2,0.1,-2.5,");
}

TEST(V17PageModels, EveryStraightCallTheBoardRefusesShowsItsBox)
{
    // A board on no loop takes no call.
    V17 board("v17", 3, nullptr);
    V17Manager page(&board);
    TestSupport::ScriptedDialogs dialogs;
    page.setDialogs(&dialogs);
    // The widgets are set by code and the page is never shown or started, so each control's own
    // signal has to lead to the call on the board.
    page.dataForm()->DigitalOut3->setChecked(true);
    page.setupForm()->DigInput2Invert->setChecked(true);
    // setData returns true although the board refuses, because the text is a valid number. The
    // refusal reaches the user through the box and not through the model.
    ASSERT_TRUE(page.outputModel()->setData(page.outputModel()->index(0, 0), QStringLiteral("1")));
    QStringList texts;
    for (const auto& asked : dialogs.asked) {
        EXPECT_EQ(asked.kind, QStringLiteral("warning"));
        EXPECT_EQ(asked.title, page.windowTitle());
        texts << asked.text;
    }
    // The whole list is compared, so each act must give exactly one box, in the order of the acts.
    // The texts count channels from 1, as the log lines do.
    EXPECT_EQ(texts, (QStringList{"Unable to set V17 digital output for channel 3.",
                                  "Unable to set V17 digital polarity for channel 2.",
                                  "Unable to set V17 analog output."}));
}
