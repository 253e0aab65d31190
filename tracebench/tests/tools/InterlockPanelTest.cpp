// The interlock panel clicked as a user would: its form, the lamps of the
// status word, which buttons send what (against a device double that
// records each command code and fails some), the questions asked before the
// acts that cause a fault, the relay buttons that only ask the page, and a
// GUI thread that never waits for the board.
#include "ToolsTestSupport.h"

#include "InterlockTestSupport.h"

#include "tools/VRXInterlockBoardUI.h"
#include "platform/QwwLed.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "interlock/VRXInterlockBoard.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using namespace HwLink;
using Tracebench::VRXInterlockBoardUI;
using ToolsTest::QuestionAnswerer;
using ToolsTest::WaitFor;

namespace {

// The device side of the board: records the code of every command, answers
// the codes it is told to fail with their error, and can hold each call
// until released.
class ScriptedBoardParent : public InterlockTest::BareHardware, public IInterlockBoardParent {
public:
    // The name given here is the one the questions must show:
    // ActsThatCauseAFaultAskFirstNamingTheDevice looks for "bench-r58" in their text, so the two
    // strings change together.
    ScriptedBoardParent() : BareHardware("bench-r58") {}

    // Returns a copy made under the lock, so a test can compare the codes while a command in
    // progress appends to the original.
    std::vector<uint32_t> Codes() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _codes;
    }
    // Keeps one error per code, so a second call for the same code replaces the first. The error
    // is looked up once a call is past the hold, so setting it while a call is held still affects
    // that call.
    void Fail(uint32_t code, VRX_Error error)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _failing[code] = error;
    }
    // With false, GetLoopOutMessage returns null before it records anything, so a refused command
    // leaves no trace in Codes().
    void SetBuildsMessages(bool on)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _builds = on;
    }
    // Later synchronous calls stop inside ProcessSynchronousMessage until Release. Recording goes
    // on meanwhile, because the code is stored when the message is built, before the hold.
    void Hold()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _held = true;
    }
    // The inner block drops the lock before the notification, so a woken call can take the mutex
    // at once instead of blocking on it again.
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _held = false;
        }
        _wake.notify_all();
    }
    // Without a hold the counter rises and falls within one locked stretch, so a reader sees 0. A
    // value of 1 therefore means that a command has reached the device and has been stopped there.
    int Waiting() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _waiting;
    }

    // Records the command when its message is built, not when it is sent. The command code is the
    // second 32-bit word of the payload; the first word is ignored.
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard, uint8_t command, const char* name,
                                         const void* payload, uint32_t length, VRXMessageType type,
                                         VRXMessagePriority priority) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_builds)
            return nullptr;
        // Zeroed so that a payload shorter than eight bytes leaves defined values; one of four
        // bytes or less records code 0.
        uint32_t words[2] = {0, 0};
        // Copies at most the eight bytes of the array, however long the payload is, and avoids
        // reading the payload through a pointer of another alignment.
        std::memcpy(words, payload, std::min<uint32_t>(length, sizeof words));
        _codes.push_back(words[1]);
        // The caller receives a new message. On the synchronous path it comes back to
        // ProcessSynchronousMessage, which deletes it.
        return new VRXLoopOutMessage9Bit(source, 0, loopOrBoard, command, name, payload, length, type, priority);
    }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // The panel never queues: every command is a synchronous call.
        VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
        return false;
    }
    // Plays the whole exchange in the calling thread: waits while held, picks the scripted error
    // or success, writes it to the caller's return and disposes of the message. True tells the
    // caller that the message was handled, even when the scripted result is an error.
    bool ProcessSynchronousMessage(VRXLoopOutMessage* message) override
    {
        // A unique_lock, since the wait below must give the mutex up while it sleeps; otherwise
        // Codes(), Waiting() and Release() would block for as long as the call is held.
        std::unique_lock<std::mutex> guard(_lock);
        ++_waiting;
        // The predicate lets the call pass at once when nothing is held and sends it back to sleep
        // after a spurious wake-up.
        _wake.wait(guard, [this] { return !_held; });
        --_waiting;
        // The last recorded code belongs to this call as long as commands come one at a time, each
        // built and then sent. With two calls in progress both would look up the later code.
        const auto failing = _failing.find(_codes.back());
        const VRX_Error error = failing == _failing.end() ? VRX_SUCCESS : failing->second;
        // The return is optional, so a sender that wants no answer passes none. It is filled
        // before the message is deleted, because the pointer is obtained from the message.
        if (VRX_Return* result = message->GetUserReturn())
            *result = VRX_Return(error, VRX_NO_DATA_TYPE, nullptr, this, error ? "Scripted failure." : "");
        delete message;
        return true;
    }

private:
    // Mutable because the const readers Codes() and Waiting() lock it too. It guards all the
    // fields below.
    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::vector<uint32_t> _codes;
    std::map<uint32_t, VRX_Error> _failing;
    bool _builds = true;
    bool _held = false;
    int _waiting = 0;
};

// One CommandCompleted signal, kept by value because the references the signal passes are good
// only while it is being delivered.
struct Completion {
    QString name;
    VRX_Return result;
};

// The panel with a board on the double, as a running page holds it, and
// what it reports.
class InterlockPanel : public ::testing::Test {
protected:
    // Both the board and the running state are set, as the buttons stay disabled without either.
    // The connected lambda appends to completions without a lock, which relies on the signal
    // arriving in the thread that runs the test.
    void SetUp() override
    {
        panel.reset(new VRXInterlockBoardUI);
        panel->SetInterlockBoard(&board);
        panel->SetCommunicationRunning(true);
        QObject::connect(panel.get(), &VRXInterlockBoardUI::CommandCompleted,
                         [this](const QString& name, const VRX_Return& result) {
                             completions.push_back({name, result});
                         });
    }
    // Releases first, because a test that ends early may leave a command held in the device. The
    // panel then goes explicitly, while completions still exists; member destruction alone would
    // run in reverse order and remove completions before the panel that reports into it.
    void TearDown() override
    {
        parent.Release();
        panel.reset();
    }

    // The three finders search by object name and widget type and return null when nothing
    // matches, so a widget renamed in the form has to be renamed in these tests.
    QPushButton* Button(const char* name) { return panel->findChild<QPushButton*>(QLatin1String(name)); }
    QwwLed* Led(const char* name) { return panel->findChild<QwwLed*>(QLatin1String(name)); }
    QLabel* Label(const char* name) { return panel->findChild<QLabel*>(QLatin1String(name)); }
    // A failed assertion here leaves Click, not the test that called it. A disabled button ignores
    // the mouse event, which the test of the disabled panel uses.
    void Click(const char* name)
    {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Satisfied by the given number or more, counted from the last clear(). Tests that need an
    // exact number compare the size afterwards.
    bool WaitForCompletions(size_t count)
    {
        return WaitFor([&] { return completions.size() >= count; });
    }

    // The order of declaration matters: the board is built with the address of parent, so parent
    // has to exist first and to go last.
    ScriptedBoardParent parent;
    VRXInterlockBoard board{0, &parent};
    std::unique_ptr<VRXInterlockBoardUI> panel;
    std::vector<Completion> completions;
};

// The fifteen buttons of the grid. The two relay buttons send no command themselves but are
// enabled and disabled together with the others.
const char* const kCommandButtons[] = {
    "InitializeOffButton", "InitializeOnButton", "EnabledOffButton", "EnabledOnButton",  "RelayOffButton",
    "RelayOnButton",       "DiagnosticModeButton", "NormalModeButton", "LowFailureButton", "HighFailureButton",
    "InterlockOffButton",  "InterlockOnButton",  "TestAButton",      "TestBButton",      "TestButton",
};

} // namespace

// Compares the built form with two tables, one of lamp rows and one of buttons, by object name,
// position, text and colour. A change of the form needs the same change in the tables.
TEST_F(InterlockPanel, FormAsTheDevicePagesShowIt)
{
    EXPECT_EQ(panel->objectName(), "VRXInterlockBoardPage");
    EXPECT_EQ(panel->windowTitle(), "Interlocks");
    EXPECT_EQ(panel->size(), QSize(252, 501));

    const QColor green(0, 255, 0);
    const QColor yellow(255, 255, 0);
    struct Row {
        const char* label;
        const char* text;
        const char* led;
        QColor color;
        // Null for a lamp with nothing beside it; the key switch and mode lamps have a text label
        // as well.
        const char* side;
    } const rows[] = {
        {"label", "Fault:", "FaultLED", QwwLed::defaultColor(), nullptr},
        {"label_2", "Enable In:", "EnableInLED", green, nullptr},
        {"label_3", "Enabled Command:", "EnabledLED", green, nullptr},
        {"label_4", "CPLD A Error:", "CPLDStatALED", QwwLed::defaultColor(), nullptr},
        {"label_5", "CPLD B Error:", "CPLDStatBLED", QwwLed::defaultColor(), nullptr},
        {"label_6", "Keyswitch:", "KeyswitchLED", QwwLed::defaultColor(), "KeyswitchLabel"},
        {"label_7", "Mode:", "ModeLED", QwwLed::defaultColor(), "ModeLabel"},
        {"label_8", "Interlock Status:", "InterlockStatusLED", green, nullptr},
        {"label_9", "Interlock Command:", "InterlockCommandLED", green, nullptr},
        {"label_10", "Interlock Uninitialized:", "InitialStateLED", yellow, nullptr},
        {"label_11", "Relay Command:", "RelayCommandLED", green, nullptr},
    };
    auto* form = panel->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->fieldGrowthPolicy(), QFormLayout::ExpandingFieldsGrow);
    // Stops the test on a wrong count, since a missing row would give a null item and the loop
    // dereferences each one.
    ASSERT_EQ(form->rowCount(), 11);
    for (int i = 0; i < 11; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.led);
        // Ties the place to the name: row 0 has to hold "label" and row 10 "label_11".
        EXPECT_EQ(form->itemAt(i, QFormLayout::LabelRole)->widget(), Label(row.label));
        EXPECT_EQ(Label(row.label)->text(), row.text);
        QwwLed* led = Led(row.led);
        ASSERT_NE(led, nullptr);
        EXPECT_EQ(led->color(), row.color);
        EXPECT_EQ(led->maximumSize(), QSize(16, 16));
        EXPECT_FALSE(led->isChecked());
        // These two lamps start with the text "Normal" and a green background from a style sheet,
        // which is separate from the lamp colour checked above.
        if (row.side) {
            EXPECT_EQ(Label(row.side)->text(), "Normal");
            EXPECT_EQ(led->styleSheet(), "background-color: rgb(0, 255, 0);");
        }
    }

    struct ButtonRow {
        const char* name;
        const char* text;
        int row;
        int column;
        bool red;
    } const buttons[] = {
        {"InitializeOffButton", "Initialize Off", 0, 0, true},
        {"InitializeOnButton", "Initialize On", 0, 1, true},
        {"EnabledOffButton", "Enabled Off", 1, 0, false},
        {"EnabledOnButton", "Enabled On", 1, 1, false},
        {"RelayOffButton", "Relay Off", 2, 0, false},
        {"RelayOnButton", "Relay On", 2, 1, false},
        {"DiagnosticModeButton", "Diagnostic Mode", 3, 0, false},
        {"NormalModeButton", "Normal Mode", 3, 1, false},
        {"LowFailureButton", "Low Failure", 4, 0, true},
        {"HighFailureButton", "High Failure", 4, 1, true},
        {"InterlockOffButton", "Interlock Off", 5, 0, false},
        {"InterlockOnButton", "Interlock On", 5, 1, false},
        {"TestAButton", "Test A", 6, 0, false},
        {"TestBButton", "Test B", 6, 1, false},
        {"TestButton", "Test Sequence", 7, 0, false},
    };
    auto* grid = panel->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    // Catches a button added to the panel without a row in the table, which the loop below would
    // not notice.
    EXPECT_EQ(panel->findChildren<QPushButton*>().size(), 15);
    for (const ButtonRow& b : buttons) {
        SCOPED_TRACE(b.name);
        QPushButton* button = Button(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->styleSheet(), b.red ? "color: red" : "");
        // Null for an empty cell, hence the assertion before the widget is compared.
        QLayoutItem* cell = grid->itemAtPosition(b.row, b.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->widget(), button);
        // Only a click sends: no key, repeat or default press.
        EXPECT_FALSE(button->autoRepeat());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_TRUE(button->shortcut().isEmpty());
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // The loop only showed that the sequence button covers column 0 of row 7; its span shows that
    // it fills both columns.
    grid->getItemPosition(grid->indexOf(Button("TestButton")), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(columnSpan, 2);
    EXPECT_EQ(Button("InitializeOffButton")->toolTip(),
              "<html><head/><body><p>Send Initialize Off command to the interlock board.</p><p>Since it is "
              "initialized on startup, this should cause a fault.</p></body></html>");
    EXPECT_EQ(Button("InitializeOnButton")->toolTip(),
              "<html><head/><body><p>Send Initialize On command to the interlock board.</p><p>Since it is "
              "initialized on startup, this should cause a fault.</p></body></html>");
    EXPECT_EQ(Button("LowFailureButton")->toolTip(),
              "<html><head/><body><p>Send Low Failure command to the interlock board.</p><p>Causes a fault "
              "unless the board is in diagnostic mode.</p></body></html>");
    ToolsTest::Shot(panel.get(), "interlock-panel");
}

// Walks through single-bit words on one panel without resetting it between cases, so each case
// also proves that the previous lamp went dark again. After bit 15 the key switch text is
// "Diagnostic", and the case of bit 16 expects it back at "Normal".
TEST_F(InterlockPanel, EachStatusBitLightsItsOwnLampOnly)
{
    const char* const lamps[] = {"FaultLED",     "EnableInLED",        "EnabledLED",          "CPLDStatALED",
                                 "CPLDStatBLED", "KeyswitchLED",       "ModeLED",             "InterlockStatusLED",
                                 "InterlockCommandLED", "InitialStateLED", "RelayCommandLED"};
    // A word, the one lamp it lights and the two texts. The last two words set bits 20 to 23, and
    // then bits 0 to 9 with 29 to 31, and must light nothing.
    struct Case {
        unsigned word;
        const char* lit; // null: none
        const char* keyswitch;
        const char* mode;
    } const cases[] = {
        {0, nullptr, "Normal", "Normal"},
        {1u << 10, "FaultLED", "Normal", "Normal"},
        {1u << 11, "EnableInLED", "Normal", "Normal"},
        {1u << 12, "EnabledLED", "Normal", "Normal"},
        {1u << 13, "CPLDStatALED", "Normal", "Normal"},
        {1u << 14, "CPLDStatBLED", "Normal", "Normal"},
        {1u << 15, "KeyswitchLED", "Diagnostic", "Normal"},
        {1u << 16, "ModeLED", "Normal", "Diagnostic"},
        {1u << 17, "InterlockStatusLED", "Normal", "Normal"},
        {1u << 18, "InterlockCommandLED", "Normal", "Normal"},
        {1u << 19, "InitialStateLED", "Normal", "Normal"},
        {1u << 24, "RelayCommandLED", "Normal", "Normal"},
        // Bits the panel does not show.
        {0xFu << 20, nullptr, "Normal", "Normal"},
        {0x3FFu | 0xE0000000u, nullptr, "Normal", "Normal"},
    };
    // Before the first word everything is dark.
    panel->UpdateStatusDisplay();
    for (const char* lamp : lamps)
        EXPECT_FALSE(Led(lamp)->isChecked()) << lamp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        panel->SetStatus(c.word);
        EXPECT_EQ(panel->Status(), c.word);
        panel->UpdateStatusDisplay();
        // The null test comes first, as strcmp must not receive the null of a case without a lamp.
        // For the word 1 << 11 the expectation is true for EnableInLED and false for the other
        // ten.
        for (const char* lamp : lamps)
            EXPECT_EQ(Led(lamp)->isChecked(), c.lit && std::strcmp(lamp, c.lit) == 0) << lamp;
        EXPECT_EQ(Label("KeyswitchLabel")->text(), c.keyswitch);
        EXPECT_EQ(Label("ModeLabel")->text(), c.mode);
    }
    // The word is shown only when the page refreshes.
    panel->SetStatus(1u << 12);
    // The lamps still show the last word of the table, in which bit 12 is clear.
    EXPECT_FALSE(Led("EnabledLED")->isChecked());
    panel->UpdateStatusDisplay();
    EXPECT_TRUE(Led("EnabledLED")->isChecked());
    // Longer texts beside the key switch and mode lamps leave them whole.
    panel->SetStatus((1u << 15) | (1u << 16) | (1u << 17));
    panel->UpdateStatusDisplay();
    ToolsTest::Shot(panel.get(), "interlock-panel-lit");
    for (const char* lamp : lamps)
        EXPECT_EQ(Led(lamp)->size(), QSize(16, 16)) << lamp;
}

// Goes through the four combinations of board and running; the last one leaves the panel enabled,
// and the second half then stops it and clicks everything.
TEST_F(InterlockPanel, ButtonsWorkOnlyWithABoardWhileThePageRuns)
{
    struct Case {
        bool board;
        bool running;
    } const cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "board " << c.board << ", running " << c.running);
        // A null board detaches the panel from the device.
        panel->SetInterlockBoard(c.board ? &board : nullptr);
        panel->SetCommunicationRunning(c.running);
        for (const char* name : kCommandButtons)
            EXPECT_EQ(Button(name)->isEnabled(), c.board && c.running) << name;
    }
    // A disabled panel sends nothing, whatever is clicked.
    panel->SetCommunicationRunning(false);
    QSignalSpy relays(panel.get(), &VRXInterlockBoardUI::RelayCommandClicked);
    for (const char* name : kCommandButtons)
        Click(name);
    // The condition cannot hold, so the wait uses up its time while events are handled. A command
    // sent by mistake would get the chance to show up before the checks.
    WaitFor([] { return false; }, 100);
    EXPECT_TRUE(parent.Codes().empty());
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(relays.count(), 0);
    // Five of the clicked buttons ask a question when enabled; none of them may have opened one.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// One case for each button that sends, with the exact codes expected at the device, and a second
// case for the sequence with a failing test. There 114 fails, 115 is skipped, the closing 80 still
// goes out, and the report carries the timeout of 114 although the last command succeeded.
TEST_F(InterlockPanel, EachButtonSendsItsCodesAndReportsUnderItsName)
{
    struct Case {
        const char* button;
        bool asks;
        const char* name;
        std::vector<uint32_t> codes;
        uint32_t failing; // 0: none fails
        VRX_Error error;
    } const cases[] = {
        {"InitializeOffButton", true, "Initialize Off", {130}, 0, VRX_SUCCESS},
        {"InitializeOnButton", true, "Initialize On", {146}, 146, VRX_UNKNOWN_COMMAND},
        {"EnabledOffButton", false, "Enabled Off", {32}, 0, VRX_SUCCESS},
        {"EnabledOnButton", false, "Enabled On", {33}, 33, VRX_TIMEOUT},
        {"DiagnosticModeButton", true, "Diagnostic Mode", {53}, 0, VRX_SUCCESS},
        {"NormalModeButton", false, "Normal Mode", {55}, 0, VRX_SUCCESS},
        {"LowFailureButton", true, "Low Failure", {64}, 0, VRX_SUCCESS},
        {"HighFailureButton", true, "High Failure", {65}, 65, VRX_COMMS_LOST},
        {"InterlockOffButton", false, "Interlock Off", {80}, 0, VRX_SUCCESS},
        {"InterlockOnButton", false, "Interlock On", {81}, 0, VRX_SUCCESS},
        {"TestAButton", false, "Test A", {114}, 0, VRX_SUCCESS},
        {"TestBButton", false, "Test B", {115}, 115, VRX_WRITE_PROTECTED},
        // The sequence puts the board back to interlock off at its end, and
        // after a failed test too.
        {"TestButton", false, "Test Sequence", {80, 114, 115, 80}, 0, VRX_SUCCESS},
        {"TestButton", false, "Test Sequence", {80, 114, 80}, 114, VRX_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " failing " << c.failing);
        // A new device and board for each case, so the recorded codes start empty and no scripted
        // failure carries over to the next one.
        ScriptedBoardParent device;
        VRXInterlockBoard deviceBoard(0, &device);
        if (c.failing)
            device.Fail(c.failing, c.error);
        panel->SetInterlockBoard(&deviceBoard);
        completions.clear();
        // Has to exist before the click, because the question is asked and answered before Click
        // returns.
        std::unique_ptr<QuestionAnswerer> answerer;
        if (c.asks)
            answerer.reset(new QuestionAnswerer(QMessageBox::Yes));
        Click(c.button);
        ASSERT_TRUE(WaitForCompletions(1));
        // Without an answerer the left side is false, so this checks the cases that ask; the
        // buttons that do not ask are covered by the next test.
        EXPECT_EQ(answerer != nullptr && answerer->asked, c.asks);
        EXPECT_EQ(device.Codes(), c.codes);
        // Exactly one report for each click, even for the sequence with its four commands.
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].name, c.name);
        EXPECT_EQ(completions[0].result.error, c.error);
        EXPECT_EQ(panel->PendingCommands(), 0);
        // The panel keeps a pointer to the board, so it is moved back to the fixture's board
        // before deviceBoard leaves the scope.
        panel->SetInterlockBoard(&board);
    }
}

// Each button is declined first and accepted afterwards, on the same device. The first half shows
// that No stops the command, the second that the same click goes through after Yes.
TEST_F(InterlockPanel, ActsThatCauseAFaultAskFirstNamingTheDevice)
{
    struct Case {
        const char* button;
        uint32_t code;
    } const cases[] = {
        {"DiagnosticModeButton", 53}, {"InitializeOffButton", 130}, {"InitializeOnButton", 146},
        {"LowFailureButton", 64},     {"HighFailureButton", 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        completions.clear();
        // The codes add up over all cases of this test, so the declined click is judged by an
        // unchanged count, not by an empty list.
        const size_t sentBefore = parent.Codes().size();
        {
            // Lives in its own block so that it is gone before the accepting one is created;
            // otherwise two answerers would be present for the second question.
            QuestionAnswerer declined(QMessageBox::No);
            Click(c.button);
            EXPECT_TRUE(declined.asked);
            EXPECT_TRUE(declined.text.contains("bench-r58")) << declined.text.toStdString();
        }
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(parent.Codes().size(), sentBefore) << "declined: nothing sent";
        EXPECT_TRUE(completions.empty());
        EXPECT_EQ(panel->PendingCommands(), 0);

        QuestionAnswerer accepted(QMessageBox::Yes);
        Click(c.button);
        ASSERT_TRUE(WaitForCompletions(1));
        EXPECT_TRUE(accepted.asked);
        EXPECT_EQ(parent.Codes().back(), c.code);
        EXPECT_EQ(completions[0].result.error, VRX_SUCCESS);
    }
    // The others go without a question.
    for (const char* name : {"EnabledOnButton", "NormalModeButton", "InterlockOffButton", "TestButton"}) {
        // No answerer is present for these buttons. Waiting for each report also lets one command
        // finish before the next click.
        completions.clear();
        Click(name);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << name;
        ASSERT_TRUE(WaitForCompletions(1)) << name;
    }
}

// The panel turns these clicks into a signal whose argument is the wanted state, true for on and
// false for off. Sending the command is left to the receiver, so neither a code nor a completion
// may appear.
TEST_F(InterlockPanel, RelayButtonsOnlyAskThePage)
{
    QSignalSpy relays(panel.get(), &VRXInterlockBoardUI::RelayCommandClicked);
    Click("RelayOnButton");
    Click("RelayOffButton");
    ASSERT_EQ(relays.count(), 2);
    EXPECT_EQ(relays[0][0].toBool(), true);
    EXPECT_EQ(relays[1][0].toBool(), false);
    WaitFor([] { return false; }, 50);
    EXPECT_TRUE(parent.Codes().empty());
    EXPECT_TRUE(completions.empty());
}

TEST_F(InterlockPanel, CommandsThatCannotGoOutAreReportedToo)
{
    // The device builds no message for it: refused before it is sent.
    parent.SetBuildsMessages(false);
    // The double returns no message, so the error and text come from the board's side of the call
    // and not from the scripted failures.
    Click("EnabledOnButton");
    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_EQ(completions[0].name, "Enabled On");
    EXPECT_EQ(completions[0].result.error, VRX_NOT_SUPPORTED);
    EXPECT_EQ(completions[0].result.message, "Interlock command not supported by the device.");

    // A board without a device behind it.
    VRXInterlockBoard orphan(0, nullptr);
    panel->SetInterlockBoard(&orphan);
    Click("TestAButton");
    // Two, because the report of the first click is still in the list; the new one is at index 1.
    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_EQ(completions[1].name, "Test A");
    EXPECT_EQ(completions[1].result.error, VRX_NO_DESTINATION);
    EXPECT_EQ(completions[1].result.message, "Destination device not found.");
}

// Holds the device at the first command of the sequence, then shows that events still run and that
// a second click is queued. The final codes prove the order: all four of the sequence, then 33.
TEST_F(InterlockPanel, TheGuiThreadNeverWaitsForTheBoard)
{
    parent.Hold();
    Click("TestButton");
    // The click came back while the device holds the first command.
    ASSERT_TRUE(WaitFor([&] { return parent.Waiting() == 1; }));
    bool ticked = false;
    // A zero timer fires only from a running event loop, so the flag shows that the GUI thread is
    // free while the command is held.
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(WaitFor([&] { return ticked; }));
    Click("EnabledOnButton");
    // Counts the command in progress as well as the one behind it.
    EXPECT_EQ(panel->PendingCommands(), 2);
    EXPECT_TRUE(completions.empty());
    // Codes are recorded when a message is built, so the missing 33 means that the second command
    // has not even been started.
    EXPECT_EQ(parent.Codes(), std::vector<uint32_t>{80}) << "one command at a time";

    parent.Release();
    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_EQ(completions[0].name, "Test Sequence");
    EXPECT_EQ(completions[1].name, "Enabled On");
    EXPECT_EQ(parent.Codes(), (std::vector<uint32_t>{80, 114, 115, 80, 33}));
    EXPECT_EQ(panel->PendingCommands(), 0);
}

// With the device held, sixteen commands fit, including the one being executed. The next click is
// refused with VRX_BUSY, and the sixteen accepted ones still finish after the release.
TEST_F(InterlockPanel, ClicksPastTheWaitingBoundAreRefusedAndSaidSo)
{
    parent.Hold();
    for (int i = 0; i < 17; ++i)
        Click("InterlockOnButton");
    // The seventeenth is answered at once.
    ASSERT_EQ(completions.size(), 1u);
    // Nothing was waited for since the loop, so the refusal was reported from within the click
    // itself.
    EXPECT_EQ(completions[0].name, "Interlock On");
    EXPECT_EQ(completions[0].result.error, VRX_BUSY);
    EXPECT_EQ(panel->PendingCommands(), 16);
    parent.Release();
    // Seventeen reports are the one refusal plus the sixteen commands that ran; the refused click
    // adds no code at the device.
    ASSERT_TRUE(WaitForCompletions(17));
    EXPECT_EQ(parent.Codes().size(), 16u);
    EXPECT_EQ(panel->PendingCommands(), 0);
}

// Retranslating a form sets its fixed texts again, and the form's own text for this label is
// "Normal". The status has to be shown again afterwards, or a board in diagnostic mode would read
// as normal. sendEvent delivers at once, so no wait is needed.
TEST_F(InterlockPanel, ALanguageChangeKeepsTheShownStatus)
{
    panel->SetStatus(1u << 16);
    panel->UpdateStatusDisplay();
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(panel.get(), &change);
    EXPECT_EQ(Label("ModeLabel")->text(), "Diagnostic");
    EXPECT_EQ(Button("TestButton")->text(), "Test Sequence");
}
