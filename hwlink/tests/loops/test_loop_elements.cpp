// The "loopcontroller" and "loop" elements of the system file, a whole
// system file with a controller, loops and boards, and the loops' modes.
#include "LoopsTestSupport.h"

#include "system/VRXSystem.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace LoopsTest;

namespace {

std::string Text(const XMLNode& node)
{
    char* text = node.createXMLString(0);
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

class LoopElements : public ::testing::Test {
protected:
    std::unique_ptr<VRXLoopController> Controller(const std::string& text, std::string* error = nullptr)
    {
        return std::unique_ptr<VRXLoopController>(VRXLoopController::CreateFromXML(
            XMLNode::parseString(text.c_str(), "loopcontroller"), error));
    }

    BoardTest::ScopedBoardModels models;
    ScopedControllerModels controllerModels;
};

TEST_F(LoopElements, ControllerTypes)
{
    struct Case {
        const char* type;
        VRXDeviceTypes made; // 0: none
    } cases[] = {
        {"R22", R22_LOOP_CONTROLLER},       {"R22_H7K7", R22_H7K7_LOOP_CONTROLLER},
        {"R22_Y37", R22_Y37_LOOP_CONTROLLER}, {"LAB_R22", R22_LOOP_CONTROLLER},
        {"R58", R22_LOOP_CONTROLLER},       {"R22_QV", VRX_DEVICE_NONE},
        {"R22X", VRX_DEVICE_NONE},          {"K27", VRX_DEVICE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string error;
        auto controller = Controller(std::string("<loopcontroller type='") + c.type +
                                         "' name='lc' ip='127.0.0.1' port='100'/>",
                                     &error);
        if (c.made == VRX_DEVICE_NONE) {
            EXPECT_EQ(controller, nullptr);
            EXPECT_NE(error.find("names no loop controller"), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(controller, nullptr) << error;
        EXPECT_EQ(controller->deviceType(), c.made);
        EXPECT_EQ(controller->IPAddress(), htonl(INADDR_LOOPBACK));
        EXPECT_EQ(controller->GetPort(), 100);
        EXPECT_EQ(controller->GetNumberOfLoops(), 10u);
        EXPECT_EQ(controller->creationSource(), VRX_CREATION_LIBRARY);
    }
}

TEST_F(LoopElements, ControllerAttributes)
{
    auto controller = Controller(
        "<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='100' retry='2' timeout='150' "
        "bufferSize='65536' updateRate='20' updatePort='5001'/>");
    ASSERT_NE(controller, nullptr);
    auto& model = static_cast<TestLoopController&>(*controller);
    EXPECT_EQ(model.GetAttemptCount(), 3u);
    EXPECT_EQ(model.GetStream()->GetTimeout(), 150);
    EXPECT_EQ(model.asyncTimeout, 150);
    EXPECT_EQ(model.GetStream()->GetBufferSize(), 65536);
    EXPECT_EQ(model.asyncBuffer, 65536);
    EXPECT_EQ(model.asyncRate, 20u);
    EXPECT_EQ(model.asyncPort, 5001);
    EXPECT_FALSE(model.isThisDevice());

    // Missing ones keep the defaults; a malformed one is left out.
    auto plain = Controller("<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='100' "
                            "retry='two' localhost='false'/>");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetAttemptCount(), 1u);
    EXPECT_EQ(plain->GetStream()->GetTimeout(), 200);
    EXPECT_FALSE(plain->isThisDevice());
}

TEST_F(LoopElements, ControllersThatCannotBeMade)
{
    const std::string head = "<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='100'>";
    struct Case {
        std::string element;
        const char* error;
    } cases[] = {
        {"<loopcontroller name='lc' ip='127.0.0.1' port='1'/>", "needs \"type\", \"name\", \"ip\" and \"port\""},
        {"<loopcontroller type='R22' ip='127.0.0.1' port='1'/>", "needs"},
        {"<loopcontroller type='R22' name='lc' port='1'/>", "needs"},
        {"<loopcontroller type='R22' name='lc' ip='127.0.0.1'/>", "needs"},
        {"<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='70000'/>", "is not a port number"},
        {head + "<loops><loop name='a' number='0'/></loops></loopcontroller>", "is not between 1 and 10"},
        {head + "<loops><loop name='a' number='11'/></loops></loopcontroller>", "is not between 1 and 10"},
        {head + "<loops><loop name='a'/></loops></loopcontroller>", "is not between 1 and 10"},
        {head + "<loops><loop name='a' number='2'/><loop name='b' number='2'/></loops></loopcontroller>",
         "loop 2 appears twice"},
        {head + "<loops><loop number='2'/></loops></loopcontroller>", "needs \"name\" and \"number\""},
        {head + "<loops><loop name='a' number='2' type='QV'/></loops></loopcontroller>", "typed loop"},
        {head + "<loops><loop name='a' number='2'><boards><board name='x' type='X84'/></boards></loop>"
                "</loops></loopcontroller>",
         "needs \"type\", \"name\" and \"address\""},
        // Nothing would play it: its frames would reach the real unit.
        {"<loopcontroller type='R22' name='lc' ip='10.1.2.3' port='100' localhost='1'/>",
         "loop controller \"lc\" is marked \"localhost\", but loop controllers cannot be simulated: its frames "
         "would go to the unit at 10.1.2.3"},
        {"<loopcontroller type='R22' name='lc' ip='10.1.2.3' port='100' localhost='true'/>", "is marked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::string error;
        EXPECT_EQ(Controller(c.element, &error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(LoopElements, LoopsAndTheirBoards)
{
    auto controller = Controller(
        "<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='100'><loops>"
        "<loop name='third' number='3' sync='true' mode='slave' echo='false'><boards>"
        "<board type='X84' name='a' address='2'/><board type='Q91' name='b' address='5'/>"
        "<board type='K14' name='c' address='2'/><board type='K14' name='d' address='16'/>"
        "</boards></loop></loops></loopcontroller>");
    ASSERT_NE(controller, nullptr);
    auto* loop = dynamic_cast<VRXLoop9Bit*>(controller->GetLoop(3));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(controller->GetSlot(2), loop);
    EXPECT_EQ(loop->loopNumber(), 3);
    EXPECT_STREQ(loop->deviceName(), "third");
    // Modes are not read: a loop from the file is a master without sync.
    EXPECT_EQ(loop->masterSlaveMode(), VRXLoop9Bit::MASTER);
    EXPECT_EQ(loop->synchronizationMode(), VRXLoop9Bit::SYNCHRONIZATION_OFF);
    ASSERT_EQ(loop->GetBoards().size(), 2u);
    EXPECT_STREQ(loop->GetBoard(uint8_t(2))->deviceName(), "a");
    EXPECT_STREQ(loop->GetBoard(uint8_t(5))->deviceName(), "b");
    EXPECT_EQ(controller->GetBoard(3, 5)->deviceID().loop, 3);
    EXPECT_EQ(controller->GetBoard(0, 5), nullptr);
    EXPECT_EQ(controller->GetLoop(0), controller.get());
}

TEST_F(LoopElements, ModesAndWhatTheLoopWrites)
{
    VRXLoop9Bit loop("l", 4, nullptr);
    struct Step {
        std::function<void()> change;
        VRXLoop9Bit::MasterSlaveMode mode;
        VRXLoop9Bit::SynchronizationMode sync;
        const char* written;
    } steps[] = {
        {[&] { loop.setSynchronizationEnabled(true); }, VRXLoop9Bit::MASTER,
         VRXLoop9Bit::SYNCHRONIZED_MASTER, "<loop name=\"l\" number=\"4\" sync=\"true\"/>"},
        {[&] { loop.setMasterSlaveMode(VRXLoop9Bit::SLAVE_WITH_ECHO); }, VRXLoop9Bit::SLAVE_WITH_ECHO,
         VRXLoop9Bit::SYNCHRONIZED_SLAVE,
         "<loop name=\"l\" number=\"4\" sync=\"true\" mode=\"slave\" echo=\"true\"/>"},
        {[&] { loop.setMasterSlaveMode(VRXLoop9Bit::SLAVE_WITHOUT_ECHO); },
         VRXLoop9Bit::SLAVE_WITHOUT_ECHO, VRXLoop9Bit::SYNCHRONIZED_SLAVE,
         "<loop name=\"l\" number=\"4\" sync=\"true\" mode=\"slave\" echo=\"false\"/>"},
        {[&] { loop.setMasterSlaveMode(VRXLoop9Bit::MASTER); }, VRXLoop9Bit::MASTER,
         VRXLoop9Bit::SYNCHRONIZED_MASTER, "<loop name=\"l\" number=\"4\" sync=\"true\"/>"},
        {[&] { loop.setSynchronizationEnabled(false); }, VRXLoop9Bit::MASTER,
         VRXLoop9Bit::SYNCHRONIZATION_OFF, "<loop name=\"l\" number=\"4\"/>"},
    };
    // Written into one element again and again: what a step turns off goes.
    XMLNode element = XMLNode::createXMLTopNode("loop");
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(loop.masterSlaveMode(), step.mode);
        EXPECT_EQ(loop.synchronizationMode(), step.sync);
        loop.toXML(&element, 2);
        EXPECT_EQ(Text(element), step.written);
    }
}

TEST_F(LoopElements, ControllerElementByDepth)
{
    auto controller = Controller(
        "<loopcontroller type='R22' name='lc' ip='127.0.0.1' port='100'><loops>"
        "<loop name='one' number='1'><boards><board type='X84' name='a' address='2'/></boards></loop>"
        "</loops></loopcontroller>");
    ASSERT_NE(controller, nullptr);
    struct Case {
        int depth;
        const char* written;
    } cases[] = {
        {1, "<loopcontroller name=\"lc\" ip=\"127.0.0.1\"/>"},
        {2, "<loopcontroller name=\"lc\" ip=\"127.0.0.1\"><loops><loop name=\"one\" number=\"1\"/></loops>"
            "</loopcontroller>"},
        {3, "<loopcontroller name=\"lc\" ip=\"127.0.0.1\"><loops><loop name=\"one\" number=\"1\"><boards>"
            "<board name=\"a\" address=\"2\" sn=\"\" type=\"X84\"/></boards></loop></loops></loopcontroller>"},
    };
    for (const Case& c : cases) {
        XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
        controller->VRXLoopController::toXML(&element, c.depth);
        EXPECT_EQ(Text(element), c.written) << c.depth;
    }
}

class SystemWithAController : public LoopElements {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tb-loops-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + _dir + "'").c_str()); }
    std::string Write(const std::string& text)
    {
        const std::string path = _dir + "/system.xml";
        std::ofstream(path) << text;
        return path;
    }
    std::string _dir;
};

TEST_F(SystemWithAController, LoadsStartsAndWritesItselfBackUnchanged)
{
    FakeLoopController fake;
    const std::string controller =
        "<loopcontroller name=\"lc\" ip=\"127.0.0.1\" type=\"R22\" port=\"" + std::to_string(fake.port()) +
        "\"><loops><loop name=\"first\" number=\"1\"><boards>"
        "<board name=\"relay\" address=\"2\" sn=\"\" type=\"X84\"/>"
        "<board name=\"meter\" address=\"5\" sn=\"\" type=\"Q91\"/></boards></loop>"
        "<loop name=\"fourth\" number=\"4\"><boards><board name=\"out\" address=\"0\" sn=\"\" type=\"V43\"/>"
        "</boards></loop></loops></loopcontroller>";
    const std::string text = "<system xmlns=\"urn:tracebench:system\"><loopcontrollers>" + controller +
                             "</loopcontrollers></system>";
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(Write(text).c_str())) << system.lastLoadError();
    ASSERT_EQ(system.GetLoops().size(), 1u);
    auto* lc = dynamic_cast<VRXLoopController*>(system.GetLoops()[0]);
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(system.GetLoopController(htonl(INADDR_LOOPBACK)), lc);
    EXPECT_EQ(system.GetLoopController(htonl(INADDR_LOOPBACK) + 1), nullptr);
    // The system owns all of it now.
    EXPECT_EQ(system.GetAllHardware().size(), 6u);
    EXPECT_EQ(system.GetHardware("meter"), lc->GetBoard(1, 5));

    ASSERT_TRUE(system.StartSystem());
    VRX_Return result;
    ASSERT_TRUE(lc->GetBoard(4, 0)->GetConfiguration(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_TRUE(system.StopSystem());

    // Depth 3 leaves out the versions the boards reported when they
    // connected on start-up; everything read is written back as it was.
    EXPECT_EQ(Text(system.toXML(3)), Text(XMLNode::parseString(text.c_str(), "system")));
}

TEST_F(SystemWithAController, ModelsNotYetAvailableAreNamed)
{
    VRXLoopController::ModelCreator saved = nullptr;
    VRXLoopController::RegisterModel(R22_H7K7_LOOP_CONTROLLER, nullptr, &saved);
    VRXSystem system;
    EXPECT_FALSE(system.LoadSystem(
        Write("<system><loopcontrollers><loopcontroller name='lc' type='R22_H7K7' ip='127.0.0.1' "
              "port='100'/></loopcontrollers></system>")
            .c_str()));
    EXPECT_NE(system.lastLoadError().find("no R22_H7K7 loop controller model is available"),
              std::string::npos)
        << system.lastLoadError();
    EXPECT_EQ(system.lastLoadError().find("no loop controller support"), std::string::npos);
    VRXLoopController::RegisterModel(R22_H7K7_LOOP_CONTROLLER, saved);
}

} // namespace
