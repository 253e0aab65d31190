// The interlock panel on real R58 device objects: against a played R58
// whose program answers the interlock commands as a device with the board
// would (and reports the board's status word in its readbacks), and against
// the simulated R58, which does not play its interlock board and answers
// every command with -113.
#include "NXTestSupport.h"
#include "ToolsTestSupport.h"

#include "tools/VRXInterlockBoardUI.h"
#include "platform/QwwLed.h"

#include "nx/R58/R58.h"
#include "nx/R58/R58Application.h"
#include "nx/R58/R58ProgramService.h"
#include "programs/VRXProgramTables.h"
#include "system/VRXSystem.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <vector>

using namespace HwLink;
using Tracebench::VRXInterlockBoardUI;
using ToolsTest::QuestionAnswerer;
using ToolsTest::WaitFor;

namespace {

// Button clicks become interlock commands to an R58 object, and the result comes back later
// through CommandCompleted, so the tests collect completions and wait for their number to grow. On
// the played device the test's service answers each command and changes the readbacks, PostUpdate
// sends them, PageSide hands the status word to the panel, and UpdateStatusDisplay puts it on the
// lamp. The panel gets its board and is told that communication is running before the first click.
struct Completion {
    QString name;
    VRX_Return result;
};

// The device side: every interlock command is taken; enable and disable
// change the enabled-command bit of the board's status word, which the
// played R58 reports with its next readbacks.
class InterlockBoardService : public R58ProgramService {
public:
    bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext&) override
    {
        // The lock covers both the list and the readbacks, so once Codes() returns a code, the
        // readbacks that go with it are already set.
        std::lock_guard<std::mutex> guard(lock);
        codes.push_back(request.command.code);
        // The whole word is replaced: enable leaves bit 12 as the only one set, and disable clears
        // them all. Other codes leave the word as it was.
        if (played && request.command.code == VRXInterlockBoard::IC_ENABLE)
            played->setAuxiliaryReadbacks(R58AuxiliaryReadbacks{1u << 12});
        if (played && request.command.code == VRXInterlockBoard::IC_DISABLE)
            played->setAuxiliaryReadbacks(R58AuxiliaryReadbacks{0});
        SetRPCResult(&result, VRX_SUCCESS, "");
        return true;
    }
    std::vector<uint32_t> Codes()
    {
        // The caller gets a copy made under the lock and can read it while further commands are
        // added.
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }

    std::mutex lock;
    std::vector<uint32_t> codes;
    // Not owned. While it is null, commands are still recorded and answered, but no readbacks
    // change.
    R58* played = nullptr;
};

// What the R58 page does with the readbacks: hands the word to its panel
// on the library's thread.
class PageSide : public R58Application {
public:
    explicit PageSide(VRXInterlockBoardUI* panel) : _panel(panel) {}
    bool ProcessAuxiliaryReadbacks(R58AuxiliaryReadbacks* readbacks) override
    {
        // Only the word is passed on here; the lamp changes when the test calls
        // UpdateStatusDisplay on its own thread.
        _panel->SetStatus(readbacks->interlockStatus);
        return true;
    }

private:
    VRXInterlockBoardUI* _panel;
};

class InterlockPanelOnAPlayedR58 : public NXTest::SystemFilePair<R58> {
protected:
    const char* serial() const override { return "0000005859"; }
    std::string realChildren() const override { return ""; }
    void SetUp() override
    {
        SystemFilePair::SetUp();
        // A skip or fatal failure in the base's SetUp returns here like a success, so it must be
        // checked before played is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Installed by the played R58's start; the test's takes its place.
        service.played = played;
        // The service already knows its device at this point, so the first command it receives can
        // change the readbacks. The old handler is kept for TearDown.
        _previous = SetR58ProgramHandler(&service);
        _installed = true;
    }
    void TearDown() override
    {
        SystemFilePair::TearDown();
        // Restored only if SetUp got as far as replacing it; otherwise _previous is still null and
        // would be installed in place of the real handler. The base is torn down first, with the
        // service still in place.
        if (_installed)
            SetR58ProgramHandler(_previous);
    }

    InterlockBoardService service;

private:
    R58ProgramHandler* _previous = nullptr;
    bool _installed = false;
};

// A failed ASSERT leaves only this function, not the calling test, which goes on to its wait for a
// completion.
void Click(VRXInterlockBoardUI* panel, const char* name)
{
    auto* button = panel->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST_F(InterlockPanelOnAPlayedR58, EnabledOnLightsTheEnabledLampWithTheNextReadbacks)
{
    VRXInterlockBoardUI panel;
    PageSide page(&panel);
    real->setApplicationSubscriber(&page);
    NXTest::ScopedDelivery delivery(played, real);
    real->AddSubscription(DataUpdateSubscription{VRX_R58_AUXILIARY_READBACKS, UpdateRates(100)});
    VRX_Return registered;
    ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;

    std::vector<Completion> completions;
    QObject::connect(&panel, &VRXInterlockBoardUI::CommandCompleted,
                     [&](const QString& name, const VRX_Return& result) { completions.push_back({name, result}); });
    panel.SetInterlockBoard(real->interlockBoard());
    panel.SetCommunicationRunning(true);
    auto* lamp = panel.findChild<QwwLed*>(QStringLiteral("EnabledLED"));
    ASSERT_NE(lamp, nullptr);

    struct Step {
        const char* button;
        uint32_t code;
        bool lit;
    } const steps[] = {{"EnabledOnButton", 33, true}, {"EnabledOffButton", 32, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        // Taken before the click, so the wait ends with this click's completion and not with an
        // earlier one.
        const size_t before = completions.size();
        Click(&panel, step.button);
        ASSERT_TRUE(WaitFor([&] { return completions.size() > before; }));
        EXPECT_EQ(completions.back().result.error, VRX_SUCCESS) << completions.back().result.message;
        EXPECT_EQ(service.Codes().back(), step.code);
        // The lamp follows the device's report, not the click.
        panel.UpdateStatusDisplay();
        // The lamp must still show the opposite state. In the second step it is lit by the first,
        // so the order of the steps matters.
        EXPECT_NE(lamp->isChecked(), step.lit);
        ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
        // The report arrives on another thread, so the display is refreshed at each try until the
        // lamp agrees.
        EXPECT_TRUE(WaitFor([&] {
            panel.UpdateStatusDisplay();
            return lamp->isChecked() == step.lit;
        }));
        if (step.lit)
            ToolsTest::Shot(&panel, "interlock-panel-enabled");
    }
    EXPECT_EQ(completions[0].name, "Enabled On");
    EXPECT_EQ(completions[1].name, "Enabled Off");
    // page is a local and is destroyed before the fixture's real device, which must not keep a
    // pointer to it.
    real->setApplicationSubscriber(nullptr);
}

TEST(InterlockPanelOnTheSimulatedR58, EveryCommandComesBackRefusedAndThePanelStaysUsable)
{
    if (!NXTest::PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("system.xml");
    ASSERT_TRUE(TestSupport::WriteFile(
        path, "<system><loopcontrollers><loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' "
              "sn='1000005891' localhost='true'/></loopcontrollers></system>"));
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(path.toLocal8Bit().constData())) << system.lastLoadError();
    auto* r58 = dynamic_cast<R58*>(system.GetHardware("sim-r58"));
    ASSERT_NE(r58, nullptr);
    ASSERT_TRUE(system.StartSystem());

    VRXInterlockBoardUI panel;
    std::vector<Completion> completions;
    QObject::connect(&panel, &VRXInterlockBoardUI::CommandCompleted,
                     [&](const QString& name, const VRX_Return& result) { completions.push_back({name, result}); });
    panel.SetInterlockBoard(r58->interlockBoard());
    panel.SetCommunicationRunning(true);

    struct Case {
        const char* button;
        bool asks;
        const char* name;
    } const cases[] = {
        {"InitializeOffButton", true, "Initialize Off"}, {"InitializeOnButton", true, "Initialize On"},
        {"EnabledOffButton", false, "Enabled Off"},      {"EnabledOnButton", false, "Enabled On"},
        {"DiagnosticModeButton", true, "Diagnostic Mode"}, {"NormalModeButton", false, "Normal Mode"},
        {"LowFailureButton", true, "Low Failure"},       {"HighFailureButton", true, "High Failure"},
        {"InterlockOffButton", false, "Interlock Off"},  {"InterlockOnButton", false, "Interlock On"},
        {"TestAButton", false, "Test A"},                {"TestBButton", false, "Test B"},
        {"TestButton", false, "Test Sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = completions.size();
        // Must exist before the click, as the question comes up in answer to it. Commands that do
        // not ask get no answerer.
        std::unique_ptr<QuestionAnswerer> answerer;
        if (c.asks)
            answerer.reset(new QuestionAnswerer(QMessageBox::Yes));
        Click(&panel, c.button);
        ASSERT_TRUE(WaitFor([&] { return completions.size() > before; }, 30000));
        const Completion& done = completions.back();
        EXPECT_EQ(done.name, c.name);
        EXPECT_EQ(done.result.error, VRX_UNKNOWN_COMMAND);
        EXPECT_EQ(done.result.message, "ERROR: Command does not exist.");
        // A refused command must not stay pending. Click also asserts that its button is enabled,
        // so a panel left locked by one refusal would fail at the next case.
        EXPECT_EQ(panel.PendingCommands(), 0);
    }
    ToolsTest::Shot(&panel, "interlock-panel-simulated-r58");
    system.StopSystem();
}
