// The V43 page over the demo's V43 simulator behind the simulated R58,
// which plays the board's model commands: each control the user works
// changes the simulator's records, which come back to the page; an output
// the board does not have is never sent. And the V43 models: the data file,
// the eight-row calibration files, the output table's edited cell.
#include "support/BoardDoubles.h"
#include "support/ScriptedDialogs.h"

#include "pages/boards/V43/V43Manager.h"
#include "pages/boards/V43/V43OutputModel.h"

#include "ui_V43CalibrationPage.h"
#include "ui_V43DataPage.h"
#include "ui_V43SetupPage.h"

#include "framework/FrameworkTestSupport.h"
#include "framework/V43BufferedDataModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using Tracebench::V43InputCalibration;
using Tracebench::V43Manager;
using Tracebench::V43OutputCalibration;
using namespace HwLink;

namespace {

// SetUp waits for this text in the page's log. If the page words the message differently, every
// test on the fixture below stops in SetUp.
const QString kRunning = QStringLiteral("success --> transitioning to running state");

// Opens a V43 page over the simulated board and starts it, so that each test begins with a running
// page that already shows the board's records. The tests work a control, then look for the effect
// in the page's log, in the board's latest record and in the page after a refresh.
class V43OnTheSimulator : public TestSupport::SimulatedR58Loop {
protected:
    using Board = V43;

    void SetUp() override
    {
        SimulatedR58Loop::SetUp();
        // A skip or a fatal failure in the base class returns from the base SetUp alone. Without
        // this check the code below would go on with a loop that did not come up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The lookup gives a general hardware pointer, so the cast yields null when the entry is
        // missing or is another board type. The fixture does not own the board.
        board = dynamic_cast<V43*>(system.GetHardware("sim-v43"));
        ASSERT_NE(board, nullptr);
        page = std::make_unique<V43Manager>(board);
        // Set before Start(), so that a box raised while starting is recorded in the script too.
        page->setDialogs(&dialogs);
        page->resize(900, 700);
        page->show();
        // The tests send mouse clicks and keys and set the focus, which need a window that is
        // really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(page->Start());
        ASSERT_TRUE(WaitForLog(page.get(), kRunning, 30000)) << LogLines(page.get()).join('\n').toStdString();
        // The period appears once the board's settings have reached the page. Waiting for it keeps
        // the first records from arriving in the middle of a test and overwriting what it has just
        // set.
        ASSERT_TRUE(Refreshed([&] { return page->setupForm()->AveragingCombo->currentText() == "1.000e-03"; }));
    }
    void TearDown() override
    {
        // The page holds a plain pointer to the board, so it has to go before the base class takes
        // the loop down.
        page.reset();
        SimulatedR58Loop::TearDown();
    }

    // Refreshes the page until the condition holds, as its timer does.
    bool Refreshed(const std::function<bool()>& condition)
    {
        // Every attempt refreshes the page before it tests the condition, so the condition can
        // look at widgets as well as at the board. The result is false when the time runs out.
        return TestSupport::WaitFor([&] {
            page->ProcessGUIUpdates();
            return condition();
        }, 20000);
    }
    // Returns a copy, so a record taken before an action can be compared with a later one. It
    // starts zeroed and therefore reads as all zeros if the board fills nothing in.
    Board::VRX_OutputV43 LastOutput() const
    {
        Board::VRX_OutputV43 output{};
        board->GetLatestOutput(&output);
        return output;
    }

    V43* board = nullptr;
    // Declared before the page, which keeps a pointer to it, so it is destroyed after the page.
    TestSupport::ScriptedDialogs dialogs;
    std::unique_ptr<V43Manager> page;
};

} // namespace

TEST_F(V43OnTheSimulator, EachControlChangesTheSimulatorsRecords)
{
    Ui::V43DataPage& data = *page->dataForm();
    Ui::V43SetupPage& setup = *page->setupForm();

    // A digital output: sent, logged, and the board's record follows.
    QTest::mouseClick(data.DigitalOut3, Qt::LeftButton);
    // Output n is bit n - 1 of the word, so output 3 is 1 << 2 = 0x04.
    EXPECT_TRUE(Refreshed([&] { return (LastOutput().digitalOutputs & 0x04) != 0; }));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetDigital Output 3 on")));

    // An analog output cell.
    ASSERT_TRUE(page->outputModel()->setData(page->outputModel()->index(4, 0), QStringLiteral("1.25")));
    // Row 4 of the table is channel 5 in the log. 1.25 has an exact binary form, so the float in
    // the record and the double in the table can be compared with ==.
    EXPECT_TRUE(Refreshed([&] { return LastOutput().analogOutputs[4] == 1.25f; }));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetAnalog Channel 5 1.25 V")));
    EXPECT_TRUE(Refreshed([&] { return page->outputModel()->Output(4) == 1.25; }));

    // An input polarity: the configuration record comes back ticked after
    // the box was put back quietly.
    setup.DigInput5Invert->setChecked(true);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetInputPolarity Input 5 inverted")));
    QTest::qWait(300);
    {
        // Unticking the box with its signals on would send the opposite polarity to the board, and
        // the tick could not come back from the configuration. The blocker lasts to the closing
        // brace, so the page hears later changes again.
        const QSignalBlocker quiet(setup.DigInput5Invert);
        setup.DigInput5Invert->setChecked(false);
    }
    page->SetUnits(0); // raises the configuration for redisplay
    EXPECT_TRUE(Refreshed([&] { return setup.DigInput5Invert->isChecked(); }));

    // The averaging period, typed and finished with Return.
    setup.AveragingCombo->setFocus();
    // With the old text selected, the typed one replaces "1.000e-03" instead of being added to it.
    setup.AveragingCombo->lineEdit()->selectAll();
    QTest::keyClicks(setup.AveragingCombo->lineEdit(), QStringLiteral("5.000e-01"));
    QTest::keyClick(setup.AveragingCombo->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetPeriod accepted by device.")));
    EXPECT_TRUE(Refreshed([&] { return LastOutput().period == 0.5f; }));
    // Takes the focus out of the period field, so that its editing is over before the next step.
    data.DigitalOut1->setFocus();

    // Buffered acquisition: the simulator does not play trigger points, and
    // its answer is the page's log line.
    setup.BufferSizeEdit->setValue(50);
    // Ticking the box is what starts the request, so the count of 50 is put in first.
    setup.BufferSetupBox->setChecked(true);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetTriggerPoints error -113")));

    // A calibration cell: sent as the table shows it, and the board's
    // calibration comes back with it.
    ASSERT_TRUE(page->inputCalibrationModel()->setData(page->inputCalibrationModel()->index(2, 0),
                                                       QStringLiteral("1.5")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("Sending SetCalibration() command")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetCalibration accepted by device.")));
    // The log counts rows from one, so index 2 is row 3. The old value in the line shows that the
    // board's gain was 1 before the edit.
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("Input calibration gain row 3: 1 -> 1.5")));
    EXPECT_TRUE(Refreshed([&] { return page->inputCalibrationModel()->gain(2) == 1.5f; }));
    // The whole run raises no message box. Even the refused trigger points are reported in the log
    // alone.
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(V43OnTheSimulator, OutputsTheBoardDoesNotHaveAreNeverSent)
{
    const Board::VRX_OutputV43 before = LastOutput();
    // Valid indexes are 0 to 7, so 8 and -1 are the nearest ones outside. The log counts from one,
    // which makes index 8 "Channel 9" and "Output 9".
    EXPECT_FALSE(page->SendAnalogOutput(8, 3.0f));
    EXPECT_FALSE(page->SendAnalogOutput(-1, 3.0f));
    EXPECT_FALSE(page->SendDigitalOutput(8, true));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetAnalog Channel 9 refused")));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("SetDigital Output 9 refused")));
    // A cell with text that is no number changes nothing and sends nothing.
    EXPECT_FALSE(page->outputModel()->setData(page->outputModel()->index(0, 0), QStringLiteral("abc")));
    // Gives a command sent by mistake time to reach the board and show up in its record. Without
    // the wait the comparison could pass too early.
    QTest::qWait(300);
    const Board::VRX_OutputV43 after = LastOutput();
    // Just the output values are compared, bit for bit, because other fields of the record may
    // change while the board runs.
    EXPECT_EQ(std::memcmp(before.analogOutputs, after.analogOutputs, sizeof before.analogOutputs), 0);
    EXPECT_EQ(before.digitalOutputs, after.digitalOutputs);
}

TEST(V43PageModels, DataFileHasDigitalsAndNoHeading)
{
    Tracebench::V43BufferedDataModel model;
    // With automatic updates off, the added sample becomes a row when SyncRows() is called, so the
    // test does not depend on a timer.
    model.setAutoUpdate(false);
    V43::VRX_DataV43 sample{};
    sample.seconds = 12;
    sample.nanoseconds = 500000000;
    sample.triggerCount = 3;
    // The file writes both bit fields in decimal: 0x81 becomes 129 and 0xA5 becomes 165.
    sample.overrange = 0x81;
    sample.digitalInputs = 0xA5;
    for (int c = 0; c < 8; ++c)
        sample.analogInputs[c] = float(c) - 0.5f;
    model.AddData(sample);
    model.SyncRows();
    QTemporaryDir dir;
    const QString path = dir.filePath("v43.csv");
    ASSERT_TRUE(model.SaveDataToFile(path));
    // The time is the seconds and the nanoseconds padded to nine digits, so 12 and 500000000 give
    // 12.500000000. The comparison is exact, down to the line ends and the lack of a trailing
    // comma.
    EXPECT_EQ(TestSupport::ReadFile(path),
              "timestamp(s),triggercount,overrange,channel_1,channel_2,channel_3,channel_4,channel_5,channel_6,"
              "channel_7,channel_8,digitals\n"
              "12.500000000,3,129,-0.5,0.5,1.5,2.5,3.5,4.5,5.5,6.5,165\n");
    EXPECT_FALSE(model.SaveDataToFile(QString()));
}

TEST(V43PageModels, CalibrationFilesLoadLatin1LinesUpToEightRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.csv");
    const struct {
        QByteArray file;
        float gain0, offset0, gain1;
        int rows; // 0: the load fails
    } cases[] = {
        {"gain,offset\n2,\"7\"\n-0.5,2\n", 2, 0.25f, -0.5f, 2},         // a quoted number keeps the offset
        {"2,\"1,5\"\n3,4\n", 2, 0.25f, 3, 2},                             // no split inside quotes
        {"2,\"a\\\",3\",9\n3,4\n", 2, 0.25f, 3, 2},                       // an escaped quote stays inside
        {"\n\nabc,1\n \"1\",2\n5,6\n", 5, 6, 9, 1},                       // empty, letter, blank, quote lines
        {"1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n7,7\n8,8\n9,9\n", 1, 1, 2, 8},   // the ninth line is not read
        {"gain,offset\n", 9, 0.25f, 9, 0},                                // nothing to load
        {"", 9, 0.25f, 9, 0},
        {"1.5,\xe9\n", 1.5f, 0.25f, 9, 1},                                // a Latin-1 byte is no number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.constData());
        ASSERT_TRUE(TestSupport::WriteFile(path, c.file));
        V43Manager::InputCalibrationModel model;
        V43InputCalibration start{};
        // The model starts with gain 9 and offset 0.25 in each row, so these numbers in the
        // expected columns mean that the load left the cell alone. In the first case the heading
        // is skipped, row 0 takes gain 2 but keeps its offset of 0.25 because "7" is quoted, and
        // row 1 takes -0.5.
        std::fill(start.gain, start.gain + 8, 9.0f);
        std::fill(start.offset, start.offset + 8, 0.25f);
        model.SetCalibration(start);
        // Connected after the starting values are in, so it counts just the notices of the load.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(model.LoadFromFile(path), c.rows > 0);
        EXPECT_EQ(model.gain(0), c.gain0);
        EXPECT_EQ(float(model.offset(0)), c.offset0);
        EXPECT_EQ(model.gain(1), c.gain1);
        if (c.rows == 0) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            // One notice must cover all loaded rows. Its second argument is the bottom right cell,
            // so two loaded rows end at row 1, column 1.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed[0][1].toModelIndex(), model.index(c.rows - 1, 1));
        }
    }

    // What is saved loads back exactly, eight rows.
    V43Manager::OutputCalibrationModel saved;
    V43OutputCalibration record{};
    for (int i = 0; i < 8; ++i) {
        // Gains such as 1/3 have no exact decimal form, so they come back unchanged only if the
        // file holds enough digits for a float.
        record.gain[i] = 1.0f / float(i + 3);
        // For row 0 this gives negative zero. The comparison below looks at the bits, so the sign
        // has to survive the file as well.
        record.offset[i] = -0.001f * float(i);
    }
    saved.SetCalibration(record);
    ASSERT_TRUE(saved.SaveToFile(path));
    V43Manager::OutputCalibrationModel loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(std::memcmp(loaded.Calibration().gain, record.gain, sizeof record.gain), 0);
    EXPECT_EQ(std::memcmp(loaded.Calibration().offset, record.offset, sizeof record.offset), 0);
}

TEST(V43PageModels, OutputTableKeepsTheEditedCellThroughARefresh)
{
    Tracebench::V43OutputModel model;
    // Checks the model's signals and indexes against Qt's rules as the test goes on, and aborts at
    // the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 8);
    // Tells the model that the cell in row 3 is open in an editor. A change notice for it would
    // make the view reload the editor over the user's text.
    model.edit(model.index(3, 0));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    V43::VRX_OutputV43 record{};
    for (int i = 0; i < 8; ++i)
        record.analogOutputs[i] = float(i) + 0.5f;
    model.SetOutput(record);
    // Each row sends a notice of its own, so eight rows less the one being edited make seven.
    EXPECT_EQ(changed.count(), 7);
    for (const QList<QVariant>& signal : changed)
        EXPECT_NE(signal[0].toModelIndex().row(), 3);
    EXPECT_EQ(model.Output(3), 3.5) << "the value is taken, only its notice held back";
    model.editingFinished();
    model.SetOutput(record);
    // The second refresh brings the same values and still sends a notice for all eight rows: 7 + 8
    // = 15.
    EXPECT_EQ(changed.count(), 15);
}

TEST(V43PageModels, DataModelStaysConsistentWhileSamplesStream)
{
    V43 board("v43", 3, nullptr);
    V43Manager page(&board);
    QAbstractItemModelTester tester(page.dataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (uint32_t i = 1; i <= 200; ++i) {
        V43::VRX_DataV43 sample{};
        sample.seconds = i;
        sample.triggerCount = i;
        sample.digitalInputs = uint8_t(i);
        sample.analogInputs[0] = float(i);
        // Samples are handed over directly, as the board would deliver them, so no loop or
        // simulator is needed.
        page.ProcessData(&sample);
        // Samples pile up between refreshes, so rows are added in batches of 40. The last refresh
        // falls on sample 200, which is why the LEDs below show that sample.
        if (i % 40 == 0) {
            QApplication::processEvents();
            page.ProcessGUIUpdates();
        }
    }
    // The model has one row more than the 200 samples.
    EXPECT_EQ(page.dataModel()->rowCount(), 201);
    EXPECT_TRUE(page.dataForm()->DigitalIn4->isChecked()) << "200 = 0xC8: input 4 lit";
    // Bit 0 of 0xC8 is clear, so input 1 is dark.
    EXPECT_FALSE(page.dataForm()->DigitalIn1->isChecked());
}

TEST(V43PageModels, EveryStraightCallTheBoardRefusesShowsItsBox)
{
    // A board on no loop takes no call.
    V43 board("v43", 3, nullptr);
    V43Manager page(&board);
    TestSupport::ScriptedDialogs dialogs;
    page.setDialogs(&dialogs);
    // Each of these three edits makes one call that the board refuses, and the boxes must come in
    // this same order.
    page.dataForm()->DigitalOut8->setChecked(true);
    page.setupForm()->DigInput6Invert->setChecked(true);
    // The model accepts the edit although the board refuses the value; the refusal shows in the
    // box alone.
    ASSERT_TRUE(page.outputModel()->setData(page.outputModel()->index(7, 0), QStringLiteral("1")));
    QStringList texts;
    for (const auto& asked : dialogs.asked) {
        EXPECT_EQ(asked.kind, QStringLiteral("warning"));
        EXPECT_EQ(asked.title, page.windowTitle());
        texts << asked.text;
    }
    EXPECT_EQ(texts, (QStringList{"Unable to set V43 digital output for channel 8.",
                                  "Unable to set V43 digital polarity for channel 6.",
                                  "Unable to set V43 analog output."}));
}
