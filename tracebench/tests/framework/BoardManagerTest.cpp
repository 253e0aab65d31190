// The board page base behind an R22 on the loop tests' fake controller:
// the start-up sequence and each failing step's line, the watchdog's two
// ways of losing a board, the Properties page from the system description,
// Initiate and Abort, the firmware uploads of one page and of two, the
// status rate and the shared refresh, and the way back down.
#include "BoardPageTestSupport.h"

#include "framework/DeviceTopBanner.h"
#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>

#include <future>

using BoardPageTest::Label;
using BoardPageTest::LabelText;
using BoardPageTest::R22BoardRig;
using BoardPageTest::TestBoardPage;
using FrameworkTest::CountLog;
using FrameworkTest::FakeTiming;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using LoopsTest::Frame;
using LoopsTest::Reply;
using Tracebench::VRXBoardManager;
using namespace HwLink;

namespace {

// The line that closes a successful start-up. Tests wait for it before they look at frames or
// clear them, because the frames of all start-up steps have gone out by then.
const QString kRunning = QStringLiteral("success --> transitioning to running state");

// Accepts the base class, as the banner belongs to it. The result is null if no lamp has that
// name, and the callers do not check for it.
QwwLed* Led(Tracebench::VRXHardwareManager& page, const char* name)
{
    return page.topBanner()->findChild<QwwLed*>(QLatin1String(name));
}

// Brings up one page behind the fake controller and takes it down again. StartPage runs the status
// datagrams first, then the controller, then the page; the upload tests can hold back the board's
// last answer, and TearDown releases it before the rig goes.
class BoardPage : public R22BoardRig {
protected:
    // The controller running with its status datagrams (which say whether
    // it is connected), and a started page on board b1_2.
    std::unique_ptr<TestBoardPage> StartPage(bool controllerConnected = true)
    {
        // The mask has one bit per board address. Bits 2 and 5 report the boards at addresses 2
        // and 5, the two used by these tests, as connected.
        SendStatus((1u << 2) | (1u << 5), controllerConnected);
        EXPECT_TRUE(controller->StartUp());
        // A controller reported as not connected would never satisfy isConnected, so the other
        // branch waits for the frame that sets up the asynchronous messages as its sign that the
        // controller is up.
        if (controllerConnected)
            EXPECT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
        else
            EXPECT_TRUE(TestSupport::WaitFor([&] { return !FramesOf(R22::SETUP_ASYNCH_MESSAGES, 0).empty(); }));
        // From here on the fake keeps what the page makes the boards send.
        fake.ClearReceived();
        auto page = std::make_unique<TestBoardPage>(Board(2));
        // The page must have its clock before Start, because its start-up pauses already use it.
        // It keeps the pointer, so the clock has to outlive the page.
        page->SetTiming(&timing);
        EXPECT_TRUE(page->Start());
        return page;
    }

    void TearDown() override
    {
        // A held answer ends before what it reads goes.
        holdUploadEnd = false;
        // The upload script captures the fixture, so it is taken out before the fixture's members
        // go.
        SetScript(nullptr);
        // Gives a script call that was still waiting on the flag time to see it cleared and to
        // return.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        R22BoardRig::TearDown();
    }

    // The board's last upload step is answered (with the code) only once
    // the flag clears.
    void HoldUploadEnd(int16_t code)
    {
        // Set before the script is installed, so that even the first matching frame finds the hold
        // in place.
        holdUploadEnd = true;
        SetScript([this, code](const Frame& frame, Reply* reply) {
            // Returning false leaves the frame to the fake's usual answer, so all upload steps but
            // the last go through without delay.
            if (frame.command != VRXBoardUpload::DL_END)
                return false;
            BoardPageTest::HoldWhile(holdUploadEnd);
            *reply = BoardPageTest::BoardAnswer(fake, frame);
            // The board's normal answer is built first and only its error fields are replaced.
            // Code 0 lets the upload end well, while a code such as -55 makes the late answer a
            // failure.
            reply->errorCode = code;
            reply->errorText = code ? "late" : "";
            return true;
        });
    }

    // The time the pages read. Tests move it with Advance, so a watchdog period passes without
    // being waited for.
    FakeTiming timing;
    // Atomic because a test clears it while the script is waiting on it during an answer.
    std::atomic<bool> holdUploadEnd{false};
};

} // namespace

TEST_F(BoardPage, StartsThroughTheControllerShowsItsPropertiesAndRuns)
{
    // The whole life of a page runs twice on one fixture, so everything StartPage brings up has to
    // be taken down at the end of a pass.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "controller connected" : "controller not connected");
        // Has to be set before the page starts, since the start-up sequence sends it. 0x2B67 is
        // 11111 in decimal and travels low byte first, as 67 2B; the search of the log file below
        // covers both the decimal and the hexadecimal spelling.
        Board(2)->setWriteUnlockValue(0x2B67);
        auto page = StartPage(connected);
        ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).mid(0, 6).join('\n').toStdString();
        EXPECT_EQ(page->commsState(), Tracebench::Running);

        const QStringList expected = BoardPageTest::StartUpLines("EnableFastUpdate accepted by device.");
        // A controller that its datagrams call not connected is connected
        // first (unless its own connect came in between).
        QStringList lines = LogLines(page.get());
        // removeAll takes the optional connect lines out and returns how many there were, so the
        // same expected list serves both passes.
        const int connects = lines.removeAll("R22 Connect accepted by device.");
        EXPECT_LE(connects, connected ? 0 : 1);
        EXPECT_EQ(lines, expected);
        if (connected)
            EXPECT_TRUE(FramesOf(241, 0).empty()) << "a connected controller is not reconnected";

        // Fast updates to the controller's own port at its rate.
        const std::vector<Frame> fast = FramesOf(235, 0);
        ASSERT_EQ(fast.size(), 1u);
        EXPECT_EQ(fast[0].data, R22Test::Concat({R22Test::LE32(controller->GetAsynchronousPort()), R22Test::LE32(20),
                                                 R22Test::LE32(4)}));
        // The board's own write-unlock value, in the frame and nowhere else.
        const std::vector<Frame> password = FramesOf(VRXBoard::SYSTEM_PASSWORD);
        // Exactly one frame is asked for before its data is indexed; a second one would mean that
        // a step had been repeated.
        ASSERT_EQ(password.size(), 1u);
        EXPECT_EQ(password[0].data, (std::vector<uint8_t>{0x67, 0x2B}));
        const QByteArray logFile = TestSupport::ReadFile(page->logFilePath());
        for (const char* shown : {"11111", "2B67", "2b67", "0x2"})
            EXPECT_FALSE(logFile.contains(shown)) << shown;
        const std::vector<Frame> timeout = FramesOf(VRXBoard::SYSTEM_COMM_TIMEOUT);
        ASSERT_EQ(timeout.size(), 1u);
        EXPECT_EQ(timeout[0].data.at(0), 0);

        // Properties from the system description.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return LabelText(page.get(), "SerialNumberLabel") != "0000000000"; }));
        // The wait above ends when the label leaves its ten zeros, the text it has before a system
        // description has been matched. The other labels can be compared from then on.
        EXPECT_EQ(LabelText(page.get(), "SerialNumberLabel"), "0012345678");
        // The third part of an application version is shown as the character with that code, so 83
        // becomes S. The FPGA version keeps its numbers.
        EXPECT_EQ(LabelText(page.get(), "DeviceVersionLabel"), "2.1.S");
        EXPECT_EQ(LabelText(page.get(), "FPGAVersionLabel"), "5.4.6");
        EXPECT_EQ(LabelText(page.get(), "HardwareRevisionLabel"), "1");

        // The shared refresh shows what the datagrams say.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !Led(*page, "ErrorLED")->isChecked() && Led(*page, "ConnectedLED")->isChecked(); }));
        EXPECT_EQ(LabelText(page.get(), "StateLabel"), "Idle");
        if (connected) {
            page->resize(1200, 760);
            page->show();
            // The condition is never true, so this is a plain delay of 300 ms before the picture
            // is taken; the result is ignored on purpose.
            TestSupport::WaitFor([] { return false; }, 300);
            BoardPageTest::SaveRender(page.get(), "board-page-r22-running");
            auto* bar = page->findChild<QwwNavigationBar*>(QStringLiteral("navigationBar"));
            ASSERT_NE(bar, nullptr);
            bar->setCurrentIndex(1);
            TestSupport::WaitFor([] { return false; }, 100);
            BoardPageTest::SaveRender(page.get(), "board-page-r22-data-page");
            bar->setCurrentIndex(0);
        }

        // Down again: subscriptions and fast updates end.
        fake.ClearReceived();
        ASSERT_TRUE(page->Stop());
        ASSERT_TRUE(WaitForLog(page.get(), "Stopped comms."));
        const QStringList after = LogLines(page.get());
        // mid counts back from the end and needs at least three lines to do so.
        ASSERT_GE(after.size(), 3);
        EXPECT_EQ(after.mid(after.size() - 3),
                  (QStringList{"Stopping comms...", "EnableFastUpdate accepted by device.", "Stopped comms."}));
        const std::vector<Frame> off = FramesOf(235, 0);
        ASSERT_EQ(off.size(), 1u);
        // Port and rate are both zero here, where the start-up sent the controller's port and 20.
        EXPECT_EQ(off[0].data, R22Test::Concat({R22Test::LE32(0), R22Test::LE32(0), R22Test::LE32(2)}));
        // After Stop the board must no longer refer to the page, which is destroyed in the next
        // step.
        EXPECT_EQ(Board(2)->applicationSubscriber(), nullptr);
        // The page goes before the controller it talks through. The next pass then starts the
        // datagrams and the controller afresh.
        page.reset();
        status.Stop();
        controller->Shutdown();
    }
}

TEST_F(BoardPage, EachFailingStepIsLoggedAndTheSequenceStartsOver)
{
    // Loop 0 addresses the controller itself and loop 1 the board. The next column is the start of
    // a line that a later step would log, and no such line may appear. The blank after
    // GetConfiguration keeps that entry from matching the GetConfigurationSystem line, which is
    // logged legitimately just before.
    const struct {
        uint8_t loop;
        uint8_t command;
        const char* line; // the step's line; the steps after it never run
        const char* next;
    } cases[] = {
        {0, 235, "EnableFastUpdate error -77: refused <now>", "Connect accepted by device."},
        {1, VRXBoard::CONNECT, "Connect error -77: refused <now>", "GetConfigurationSystem"},
        {1, VRXBoard::GET_CONFIGURATION_SYSTEM, "GetConfigurationSystem error -77: refused <now>", "GetConfiguration "},
        {1, VRXBoard::GET_CONFIGURATION, "GetConfiguration error -77: refused <now>", "GetValue"},
        {1, VRXBoard::GET_VALUE, "GetValue error -77: refused <now>", "GetOutput"},
        {1, VRXBoard::GET_CALIBRATION, "GetCalibration error.", "GetOutput"},
        {1, VRXBoard::GET_OUTPUT, "GetOutput error -77: refused <now>", "SetPassword"},
        {1, VRXBoard::SYSTEM_PASSWORD, "SetPassword error -77: refused <now>", "SetTimeout"},
        {1, VRXBoard::SYSTEM_COMM_TIMEOUT, "SetTimeout error -77: refused <now>", "success"},
    };
    // The controller is started once for all rows; only the script and the page are new in each.
    SendStatus();
    ASSERT_TRUE(controller->StartUp());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The case is copied into the script, which stays installed after the loop has ended and
        // the table has gone, until TearDown removes it.
        SetScript([c](const Frame& frame, Reply* reply) {
            if (frame.loop != c.loop || frame.command != c.command)
                return false;
            // The code and text chosen here appear in the expected lines, which shows that the
            // page passes on the device's own words. The line for GetCalibration carries neither.
            reply->errorCode = -77;
            reply->errorText = "refused <now>";
            return true;
        });
        TestBoardPage page(Board(2));
        page.SetTiming(&timing);
        ASSERT_TRUE(page.Start());
        // One failure line would only show that the step failed. The second one proves that the
        // page tried again.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(&page, c.line) >= 2; }, 20000)) << "retried";
        // As many start lines as failure lines means that each new attempt begins at the top of
        // the sequence and not at the step that failed.
        EXPECT_EQ(CountLog(&page, "Trying to start up VRXBoard comms..."), CountLog(&page, c.line));
        const QStringList lines = LogLines(&page);
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(c.next); }))
            << lines.join('\n').toStdString();
        // A failing step leaves the page in the starting state with the Error lamp lit, however
        // often it is repeated.
        EXPECT_EQ(page.commsState(), Tracebench::Starting);
        EXPECT_TRUE(Led(page, "ErrorLED")->isChecked());
        // The device's markup reaches the file as text, never as markup.
        if (QString(c.line).contains('<')) {
            // Only the page's own font tag may stand in the file as markup; the angle brackets of
            // the device's text must be escaped. The row for GetCalibration has no such text and
            // skips this.
            const QByteArray file = TestSupport::ReadFile(page.logFilePath());
            EXPECT_TRUE(file.contains("<font color=\"red\">")) << file.constData();
            EXPECT_TRUE(file.contains("refused &lt;now&gt;</font>"));
        }
        // Stopped before the next row replaces the script, so that this page cannot run into
        // another row's failure.
        ASSERT_TRUE(page.Stop());
    }
}

TEST_F(BoardPage, ABoardThatIsNotRunningKeepsThePageStartingWithoutALine)
{
    // This test does not start the controller, unlike StartPage, so the board is not running when
    // the page looks at it.
    TestBoardPage page(Board(2));
    page.SetTiming(&timing);
    ASSERT_TRUE(page.Start());
    // With no log line to wait for, the Error lamp is the sign that at least one pass has been
    // made.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Led(page, "ErrorLED")->isChecked(); }));
    TestSupport::WaitFor([] { return false; }, 500); // several passes
    EXPECT_TRUE(LogLines(&page).isEmpty()) << LogLines(&page).join('\n').toStdString();
    EXPECT_EQ(page.commsState(), Tracebench::Starting);
    // The page has to find out that the board is not running without sending a single frame.
    EXPECT_TRUE(fake.Received().empty());
}

TEST_F(BoardPage, StoppingEndsThePauseBeforeAStartUpAttempt)
{
    // Pauses that would last a minute unless the page stops.
    class LongPauses : public Tracebench::PageTiming {
    public:
        // Waits on the stop signal instead of sleeping, so that Stop can end the pause early. The
        // result is inverted: true from Pause stands for a pause that ran its full time, false for
        // one that was cut short.
        bool Pause(std::chrono::milliseconds, Tracebench::PageStopSignal& stop) override
        {
            // Set before the wait begins, so the test calls Stop only once the page has entered a
            // pause.
            pausing = true;
            return !stop.WaitFor(std::chrono::seconds(60));
        }
        std::atomic<bool> pausing{false};
    } pauses;
    TestBoardPage page(Board(2));
    page.SetTiming(&pauses);
    ASSERT_TRUE(page.Start());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return pauses.pausing.load(); }));
    // Stop runs on a thread of its own so that its duration can be watched: it has to return
    // within 10 seconds although the pause would last 60.
    std::future<bool> stopped = std::async(std::launch::async, [&] { return page.Stop(); });
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return stopped.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000))
        << "the stop waited for the pause";
    EXPECT_TRUE(stopped.get());
}

TEST_F(BoardPage, TheWatchdogSendsALostBoardBackToStarting)
{
    // A mask of 0 means that no datagrams are sent at all after the start. The mask 1u << 5 keeps
    // them coming but leaves out bit 2, the page's own board, so updates arrive and say that it is
    // gone.
    const struct {
        const char* name;
        uint16_t connectedMask; // what the datagrams say after the start
        const char* line;
    } cases[] = {
        {"updates stop", 0, "No updates received for a while... transitioning back to starting state"},
        {"board not connected", 1u << 5, "Device not connected... transitioning back to starting state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = StartPage();
        ASSERT_TRUE(WaitForLog(page.get(), kRunning));
        EXPECT_EQ(page->watchdogTimeout(), VRXBoardManager::kBoardWatchdogMs);
        // While statuses come, each period finds updates.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return page->GetUpdateCount() > 0; }));
        // 2001 ms on the fake clock takes the page over one watchdog period. The real delay after
        // it gives the watchdog time to act wrongly before the state is checked.
        timing.Advance(2001);
        TestSupport::WaitFor([] { return false; }, 300);
        EXPECT_EQ(page->commsState(), Tracebench::Running);

        // The datagrams that call the board connected have to end before either case can take
        // effect.
        status.Stop();
        if (c.connectedMask)
            SendStatus(c.connectedMask);
        else
            TestSupport::WaitFor([] { return false; }, 200);
        // Two periods: the first may still find statuses of before.
        for (int period = 0; period < 2 && page->commsState() == Tracebench::Running; ++period) {
            // Real time passes before the clock moves, so that statuses still on their way are
            // counted in the old period. The loop ends as soon as the page has left the running
            // state.
            TestSupport::WaitFor([] { return false; }, 300);
            timing.Advance(2001);
            TestSupport::WaitFor([&] { return page->commsState() != Tracebench::Running; }, 1000);
        }
        ASSERT_TRUE(WaitForLog(page.get(), c.line));
        // The lamp has to show the loss as well as the log, since the page is starting again and
        // its values are no longer current.
        EXPECT_TRUE(Led(*page, "ErrorLED")->isChecked());
        page.reset();
        status.Stop();
        controller->Shutdown();
    }
}

TEST_F(BoardPage, InitiateIsQueuedEachTimeAndClearsTheData)
{
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning));
    fake.ClearReceived();
    // Two calls with no wait between them must lead to two frames, two log lines and two clearings
    // of the data; equal commands in the queue are not merged.
    page->SendInitiate();
    page->SendInitiate();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(page.get(), "Initiate accepted by device.") == 2; }));
    EXPECT_EQ(FramesOf(VRXBoard::INITIATE).size(), 2u);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page->cleared == 2; }));

    // After a configuration, only while Auto Initiate is enabled and checked.
    QCheckBox* autoInitiate = page->topBanner()->autoInitiateCheckBox();
    for (const bool checked : {false, true}) {
        // Enabled in both passes, so that the check mark alone decides whether an Initiate
        // follows.
        autoInitiate->setEnabled(true);
        autoInitiate->setChecked(checked);
        fake.ClearReceived();
        // The signal is emitted directly, which tests the reaction to a sent configuration without
        // sending one.
        emit page->SetConfigurationSent();
        // With the box unchecked this wait is meant to run out: half a second in which no Initiate
        // may appear. With it checked it ends at the first frame. The count below decides in both
        // cases, so the result is not used.
        TestSupport::WaitFor([&] { return !FramesOf(VRXBoard::INITIATE).empty(); }, checked ? 5000 : 500);
        EXPECT_EQ(FramesOf(VRXBoard::INITIATE).size(), checked ? 1u : 0u) << checked;
    }
}

TEST_F(BoardPage, AbortGoesOutAtOnceAndAsksForASample)
{
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning));
    // A long command of the page's own keeps the worker busy.
    std::promise<void> release;
    // A shared future can be waited on more than once, so the hook would also cope with a second
    // own command.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    std::atomic<bool> done{false};
    page->ownHook = [&](uint32_t) {
        busy = true;
        // The limit lets the worker go on by itself if the test fails before it reaches the
        // release.
        released.wait_for(std::chrono::seconds(20));
        done = true;
    };
    // The message is handed over to the queue and not deleted here.
    auto* message = new VRXQueueMessage;
    message->SetCommand(7);
    ASSERT_TRUE(page->AddMessageToQueue(message));
    // The abort is sent only when the worker is known to be inside the long command; earlier, it
    // could have gone out through an idle worker and proved nothing.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return busy.load(); }));
    fake.ClearReceived();
    page->SendAbort();
    // The sample request is the later of the two frames, so once it is there the abort must have
    // been received as well.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !FramesOf(VRXBoard::SEND_IO).empty(); }));
    // The abort, then the sample request of its completion, while the
    // worker still runs the long command.
    std::vector<uint8_t> commands;
    for (const Frame& frame : fake.Received()) {
        // Keeps only the two commands of interest, and only those to loop 1, address 2, so that
        // other traffic to the fake does not disturb the order being compared.
        if (frame.loop == 1 && frame.address == 2
            && (frame.command == VRXBoard::ABORT || frame.command == VRXBoard::SEND_IO))
            commands.push_back(frame.command);
    }
    EXPECT_EQ(commands, (std::vector<uint8_t>{VRXBoard::ABORT, VRXBoard::SEND_IO}));
    // The long command has still not ended, so the abort cannot have waited its turn in the queue.
    EXPECT_FALSE(done.load());
    release.set_value();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return done.load(); }));
    // The hook refers to locals declared after the page, which are destroyed before it. Stopping
    // here ends the worker while they still exist.
    page->Stop();
}

TEST_F(BoardPage, AnUploadAsksFirstNamingBoardAndFile)
{
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning));
    // Gives each pause of the page 300 ms of real time. The upload runs against the fake in real
    // time, and with shorter pauses the page could use up its polls before the board has finished.
    timing.SetRealPause(300);
    FirmwareTest::TempFile firmware(BoardPageTest::ApplicationFile(X84_BOARD));
    QString title, filter;
    // Takes the place of the file dialog and records what the dialog would have been given.
    page->setFileChooser([&](QWidget*, const QString& t, const QString& f) {
        title = t;
        filter = f;
        return QString::fromLocal8Bit(firmware.path());
    });
    auto* button = page->findChild<QPushButton*>(QStringLiteral("ApplicationUpdateButton"));
    ASSERT_NE(button, nullptr);
    {
        // Lives in a block of its own so that the answer No is withdrawn before the one for Yes is
        // set up.
        ToolsTest::QuestionAnswerer no(QMessageBox::No);
        button->click();
        EXPECT_TRUE(no.asked);
        EXPECT_TRUE(no.text.contains("b1_2")) << no.text.toStdString();
        EXPECT_TRUE(no.text.contains(QString::fromLocal8Bit(firmware.path()))) << no.text.toStdString();
    }
    EXPECT_EQ(title, "Open Hex Application File");
    EXPECT_EQ(filter, "Hex Application Files (*.hex)");
    // After No nothing may follow, so the test allows 300 ms for an upload to start by mistake
    // before it counts the lines.
    TestSupport::WaitFor([] { return false; }, 300);
    EXPECT_EQ(CountLog(page.get(), "Started Application firmware file parsing and upload..."), 0);

    // Attached after the declined question, so the one signal counted below belongs to the
    // accepted upload.
    QSignalSpy started(page.get(), &Tracebench::VRXHardwareManager::FirmwareUpdateStarted);
    {
        ToolsTest::QuestionAnswerer yes(QMessageBox::Yes);
        button->click();
        EXPECT_TRUE(yes.asked);
    }
    ASSERT_TRUE(WaitForLog(page.get(), "Application firmware upload complete.", 30000));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][1].toULongLong(), 46u);
    const QStringList lines = LogLines(page.get());
    EXPECT_EQ(lines.filter("Started Application firmware file parsing and upload...").size(), 1);
    // The running flag may clear a little after the completion line is logged, hence a wait and
    // not a direct check.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !page->firmwareRunning(); }));
}

TEST_F(BoardPage, UploadOutcomesReachTheLog)
{
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning));
    // A chain that the board never finishes: the page gives up after its
    // polls, and the late completion changes nothing.
    HoldUploadEnd(-55);
    FirmwareTest::TempFile firmware(BoardPageTest::ApplicationFile(X84_BOARD));
    // The first row needs the held answer. The second names a file that does not exist, so it
    // fails on reading and does not depend on the board.
    const struct {
        uint32_t command;
        std::string path;
        const char* line;
    } cases[] = {
        {VRXBoardManager::ApplicationUploadCommand, firmware.path(), "Application firmware upload timeout."},
        {VRXBoardManager::FPGAUploadCommand, "/nonexistent/board.fhex", "FPGA firmware upload error: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Queued directly with command and path, which bypasses the button, the file chooser and
        // the question.
        auto* message = new VRXQueueMessage;
        message->SetCommand(c.command);
        message->SetData(c.path.c_str());
        ASSERT_TRUE(page->AddMessageToQueue(message));
        ASSERT_TRUE(WaitForLog(page.get(), c.line, 30000));
        // Released only after the page has logged its outcome, so the answer really is late. The
        // board's upload must then have ended before the next row, because a running one would get
        // in its way.
        holdUploadEnd = false;
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !Board(2)->UploadRunning(); }));
    }
    // Counted after both uploads have ended, when a completion taken over by mistake would have
    // been logged.
    EXPECT_EQ(CountLog(page.get(), "firmware upload complete"), 0);
}

TEST_F(BoardPage, TwoPagesUploadingOneWaitsNeverAndOneCompletes)
{
    // The held end of the upload must outlast the test's steps however
    // slowly a loaded machine runs them: the controller waits its attempts'
    // worth of time-outs for the answer before it calls the upload failed.
    controller->SetTimeout(10000);
    SendStatus();
    ASSERT_TRUE(controller->StartUp());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
    // Code 0: once released, the held upload ends successfully, as the end of this test requires.
    HoldUploadEnd(0);
    // The clock outlives the page that reads it.
    FakeTiming slow;
    // The first page polls with real pauses, so it does not run out of polls while its upload is
    // held. The second keeps the fixture's clock, as it is refused and has nothing to wait for.
    slow.SetRealPause(300);
    TestBoardPage first(Board(2), "First");
    TestBoardPage second(Board(5), "Second");
    first.SetTiming(&slow);
    second.SetTiming(&timing);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(WaitForLog(&first, kRunning));
    ASSERT_TRUE(WaitForLog(&second, kRunning));

    FirmwareTest::TempFile firmware(BoardPageTest::ApplicationFile(X84_BOARD));
    // An ASSERT inside the lambda returns from the lambda only, so a failure to queue is recorded
    // and the test goes on.
    auto queue = [&](TestBoardPage& page) {
        auto* message = new VRXQueueMessage;
        message->SetCommand(VRXBoardManager::ApplicationUploadCommand);
        message->SetData(firmware.path());
        ASSERT_TRUE(page.AddMessageToQueue(message));
    };
    queue(first);
    // The second upload is queued only when the first is known to have begun; otherwise either
    // page could be the one that is refused.
    ASSERT_TRUE(WaitForLog(&first, "Started Application firmware file parsing and upload..."));
    QSignalSpy secondEnded(&second, &Tracebench::VRXHardwareManager::FirmwareUpdateEnded);
    queue(second);
    ASSERT_TRUE(WaitForLog(&second, "Another board firmware upload is running."));
    EXPECT_EQ(CountLog(&second, "Started Application"), 0);
    // A refused upload still signals its end exactly once, although it never logged a start, so a
    // listener is not left waiting.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return secondEnded.count() == 1; }));

    // A completion that is not the running upload's counts for nothing.
    TestBoardPage::UploadCompleted(VRX_Return(0, VRX_NO_DATA_TYPE, nullptr, Board(5)));
    // 700 ms covers more than two of the first page's 300 ms pauses, enough for it to poll again
    // and take the foreign completion for its own if it did not compare the board.
    TestSupport::WaitFor([] { return false; }, 700);
    EXPECT_EQ(CountLog(&first, "Application firmware upload complete."), 0);
    EXPECT_TRUE(first.firmwareRunning());

    holdUploadEnd = false;
    ASSERT_TRUE(WaitForLog(&first, "Application firmware upload complete.", 30000));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !first.firmwareRunning(); }));
}

TEST(BoardPageStatus, TheCommsRateMovesSmoothlyAndSignalsOnlyBigChanges)
{
    TestSupport::ScratchHome home;
    // A board without a loop is enough here, because the statuses are passed to the page directly
    // and no controller takes part.
    BoardPageTest::SampledBoard board("b", X84_BOARD, 2, nullptr);
    TestBoardPage page(&board);
    FakeTiming timing(5000);
    page.SetTiming(&timing);
    QSignalSpy changed(&page, &Tracebench::VRXHardwareManager::CommsUpdateRateChanged);
    // After the second status each gap moves the rate a fifth of the way to 1000 / gap. From 10 Hz
    // a gap of 200 ms gives 0.8 * 10 + 0.2 * 5 = 9.0, and a gap of 10 ms at the end gives 0.8 *
    // 5.848 + 0.2 * 100 = 24.6784. The step from 7.06 to 5.848 is a change of about 17 % and is
    // signalled; the one from 8.2 to 7.06 is about 14 % and is not.
    const struct {
        uint32_t gapMs; // since the status before
        float rate;     // the comms rate afterwards
        bool signalled;
    } steps[] = {
        {0, 0.0f, false},       // the first status sets no rate
        {100, 10.0f, false},    // the second sets it
        {100, 10.0f, false},
        {200, 9.0f, false},     // 10 Hz to 5 Hz moves it without a signal
        {200, 8.2f, false},
        {400, 7.06f, false},    // a third of the rate: still within 15 %
        {1000, 5.848f, true},   // a gap four times the interval and more
        {10, 24.6784f, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.gapMs);
        // The clock moves before the status is processed, so the gap in a row is the time since
        // the previous row's status.
        timing.Advance(s.gapMs);
        // The spy keeps counting over all rows, so each row compares the difference.
        const int before = changed.count();
        DeviceStatus status{};
        page.ProcessStatus(status);
        EXPECT_NEAR(page.commsRate(), s.rate, 0.001);
        EXPECT_EQ(changed.count() - before, s.signalled ? 1 : 0);
    }
}

TEST(BoardPageStatus, TheRefreshShowsTheLastStatusOnce)
{
    TestSupport::ScratchHome home;
    BoardPageTest::SampledBoard board("b", X84_BOARD, 2, nullptr);
    TestBoardPage page(&board);
    // Bit 0 is set in every row, which keeps the Connected lamp lit throughout. 0x10003 has both
    // the measuring and the busy bit, and Busy wins.
    const struct {
        uint32_t word;
        const char* state;
    } cases[] = {
        {0x1, "Idle"},
        {0x10001, "Measuring"},
        {0x10003, "Busy"},
        {0x3, "Busy"},
    };
    static char text[] = "lent";
    for (const auto& c : cases) {
        DeviceStatus status{};
        status.status = c.word;
        status.textLength = sizeof text;
        status.text = text;
        page.ProcessStatus(status);
        // The page copies the status but drops the text pointer, since the text belongs to the
        // sender and may be gone by the time the refresh runs.
        EXPECT_EQ(page.statusRecord().status, c.word);
        EXPECT_EQ(page.statusRecord().text, nullptr) << "the lent text is not kept";
        // ProcessStatus only stores the record; the widgets change at the refresh, which the test
        // calls itself.
        page.UpdateGUI();
        EXPECT_EQ(LabelText(&page, "StateLabel"), c.state);
        EXPECT_EQ(Led(page, "ConnectedLED")->isChecked(), true);
    }
    // Nothing new: the refresh leaves the widgets alone.
    Label(&page, "StateLabel")->setText("kept");
    page.UpdateGUI();
    EXPECT_EQ(LabelText(&page, "StateLabel"), "kept");
}

TEST(BoardPageStatus, EventsAreLoggedUnderTheBoardsName)
{
    TestSupport::ScratchHome home;
    BoardPageTest::SampledBoard board("b", X84_BOARD, 2, nullptr);
    board.setDeviceName("b1_2");
    TestBoardPage page(&board);
    DeviceEvent event{};
    event.type = DeviceEventType(1);
    // Eighty characters without a terminator, markup among them.
    std::string text = "<b>bias</b> & ";
    // Filling the array to its last byte leaves no room for a terminator, so the page has to limit
    // its reading by the size of the array.
    text.resize(sizeof event.text, 'x');
    std::memcpy(event.text, text.data(), sizeof event.text);
    EXPECT_TRUE(page.ProcessDeviceEvent(&event));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !LogLines(&page).isEmpty(); }));
    // The text returns complete and with its markup as plain characters, behind the name of the
    // board.
    EXPECT_EQ(LogLines(&page).front(), "[From b1_2] " + QString::fromStdString(text));
}

TEST(BoardPageProperties, ApplicationVersionsOfThreePartsEndInACharacter)
{
    // Only a text of exactly three parts with a number at the end is changed: 66 becomes B. Two or
    // four parts, a last part such as x and an empty text are returned as they are, and an empty
    // middle part is no obstacle.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"2.4.66", "2.4.B"}, {"2.1.83", "2.1.S"}, {"2.4", "2.4"}, {"1.2.3.4", "1.2.3.4"},
        {"2.4.x", "2.4.x"},  {"2..66", "2..B"},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VRXBoardManager::ApplicationVersionText(c.text), c.shown) << c.text;
}

TEST(BoardPageProperties, OnlyTheBoardsOwnElementFillsThePage)
{
    TestSupport::ScratchHome home;
    VRXSystem system;
    auto* controller = new R22("r22", R22_LOOP_CONTROLLER);
    // Loop 1 on controller r22 with the board at address 2: these are the values that the matching
    // document below has to repeat.
    auto* loop = new VRXLoop9Bit("loop_1", 1, controller);
    ASSERT_TRUE(controller->PlaceInSlot(loop, 0));
    auto* board = new BoardPageTest::SampledBoard("b", X84_BOARD, 2, loop);
    ASSERT_TRUE(loop->PlaceInSlot(board, 2));
    system.AddLoop(controller);
    TestBoardPage page(board);
    QLabel* serial = Label(&page, "SerialNumberLabel");
    ASSERT_NE(serial, nullptr);
    const QString head = QStringLiteral("<system xmlns=\"%1\"><loopcontrollers>").arg(VRXSystem::XML_NAMESPACE);
    // The places are, in order, controller name, address of the controller, loop number, board
    // address and serial number. The versions are the same in every document, so the serial number
    // alone tells which one was taken over. The firmware part 67 is shown as C.
    const QString lc = QStringLiteral("<loopcontroller name=\"%1\" ip=\"%2\"><loops><loop number=\"%3\"><boards>"
                                      "<board address=\"%4\" sn=\"%5\"><versions><firmware>"
                                      "<firmware type=\"pic\"><version>3.2.67</version></firmware>"
                                      "<firmware type=\"fpga\"><version>7.7.7</version></firmware></firmware>"
                                      "<hardware><hardware><version>4</version></hardware></hardware>"
                                      "</versions></board></boards></loop></loops></loopcontroller>");
    const QString tail = QStringLiteral("</loopcontrollers></system>");
    // The controller's address as the page reads it (none set: 0.0.0.0).
    const QString ip = QStringLiteral("0.0.0.0");
    // The first four rows are each wrong in one point: name, ip, loop or address. The fifth lacks
    // the namespace, and the sixth matches in everything. Each row has its own serial number, so a
    // false match would show which document caused it.
    const struct {
        QString document;
        const char* serial; // what the page shows afterwards
    } cases[] = {
        {head + lc.arg("other", ip, "1", "2", "1") + tail, "0000000000"},
        {head + lc.arg("r22", "10.0.0.1", "1", "2", "2") + tail, "0000000000"},
        {head + lc.arg("r22", ip, "2", "2", "3") + tail, "0000000000"},
        {head + lc.arg("r22", ip, "1", "5", "4") + tail, "0000000000"},
        // Without the namespace the description writes, nothing matches.
        {"<system><loopcontrollers>" + lc.arg("r22", ip, "1", "2", "5") + tail, "0000000000"},
        // A name that would end the query's string if it were pasted in.
        {head + lc.arg("r22", ip, "1", "2", "6") + tail, "6"},
    };
    for (const auto& c : cases) {
        page.ProcessDeviceInformation(c.document);
        EXPECT_EQ(serial->text(), c.serial) << c.document.toStdString();
    }
    // These labels come from the sixth document, the only one of the table that was accepted.
    EXPECT_EQ(LabelText(&page, "DeviceVersionLabel"), "3.2.C");
    EXPECT_EQ(LabelText(&page, "FPGAVersionLabel"), "7.7.7");
    EXPECT_EQ(LabelText(&page, "HardwareRevisionLabel"), "4");

    // Pasted into a query string, this name would close the quotes and add a condition that is
    // always true, and the element named r22 in the next document would match.
    controller->setDeviceName("r22\" or \"1\"=\"1");
    // Reset by hand, because the label still shows the 6 of the last match and a document without
    // a match leaves it alone.
    serial->setText("0000000000");
    page.ProcessDeviceInformation(head + lc.arg("r22", ip, "1", "2", "7") + tail);
    EXPECT_EQ(serial->text(), "0000000000") << "the name is a value, not query text";
    // The same name with its quotes escaped for XML. The parser turns them back into quotes, so
    // the element now bears the controller's real name and is found.
    page.ProcessDeviceInformation(head + lc.arg("r22&quot; or &quot;1&quot;=&quot;1", ip, "1", "2", "8") + tail);
    EXPECT_EQ(serial->text(), "8");
}
