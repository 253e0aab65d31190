// The boards with their threads running against the fake loop controller:
// channel writes, a ramp stepped by the board thread, and a system file
// holding every board of this folder.
#include "IOBoardTestSupport.h"

#include "boards/J31/J31Channel.h"
#include "boards/V17/V17Channel.h"
#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
#include "boards/Z66/Z66.h"
#include "system/VRXSystem.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace IOBoardTest;

namespace {

// Reads a float out of a raw payload at a byte offset, in the host's byte order. The copy goes
// through memcpy because the offsets used here, such as 1 after an index byte, are not aligned for
// a float. A payload too short to hold four bytes there gives 0, so a truncated frame fails the
// comparison instead of reading past the end.
float FloatAt(const std::vector<uint8_t>& data, size_t offset)
{
    float value = 0;
    if (data.size() >= offset + 4)
        std::memcpy(&value, data.data() + offset, 4);
    return value;
}

// Keeps the frames of one command in the order they were received, so a ramp's steps can be
// compared one by one. The address is fixed at 3: frames for a board at another address are
// dropped.
std::vector<LoopsTest::Frame> FramesOf(LoopsTest::FakeLoopController& fake, uint8_t command)
{
    std::vector<LoopsTest::Frame> frames;
    for (const LoopsTest::Frame& frame : fake.Received())
        if (frame.command == command && frame.address == 3)
            frames.push_back(frame);
    return frames;
}

} // namespace

TEST(OnTheWire, ChannelsWriteThroughTheSynchronousCommands)
{
    WireRig<V17> rig;
    ASSERT_TRUE(rig.Start());
    V17Channel digital("d", "digital_out_2");
    V17Channel analog("a", "analog_out_1");
    digital.SetVRXHardware(rig.board);
    analog.SetVRXHardware(rig.board);

    VRXChannelData on;
    on.type = VRX_CHANNEL_DIGITAL;
    on.value.digital = true;
    EXPECT_TRUE(digital.SetValue(on));
    LoopsTest::Frame frame;
    ASSERT_TRUE(rig.LastFrame(V17::OUTPUT_DIGITAL, &frame));
    // Wire names count from 1 and the payload from 0, so digital_out_2 is sent as index 1,
    // followed by the state 1.
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{1, 1}));
    EXPECT_TRUE(digital.GetRawUnits().value.digital);

    // A board that refuses: the write fails.
    rig.Script(V17::OUTPUT_DIGITAL, {}, -113);
    EXPECT_FALSE(digital.SetValue(on));

    // Writing an output that ramps stops the ramp and sends at once.
    rig.controller->paused.store(true);
    // The ramp towards 5.0 is set up while the controller is paused, and the pause ends only after
    // GetRamping has been checked. The direct write below therefore meets an output that is still
    // ramping.
    ASSERT_TRUE(rig.board->SetRampRate(0, 0.1f));
    EXPECT_TRUE(rig.board->SetAnalog(0, 5.0f, VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_TRUE(rig.board->GetRamping(0));
    rig.controller->paused.store(false);
    VRXChannelData volts;
    volts.type = VRX_CHANNEL_ANALOG;
    volts.value.analog = 2.5f;
    EXPECT_TRUE(analog.SetValue(volts));
    EXPECT_FALSE(rig.board->GetRamping(0));
    ASSERT_TRUE(rig.LastFrame(V17::OUTPUT_VOLTAGE, &frame));
    // The voltage payload is one index byte and then the float, hence offset 1.
    EXPECT_EQ(FloatAt(frame.data, 1), 2.5f);
    EXPECT_EQ(analog.GetRawUnits().value.analog, 2.5f);
    digital.SetVRXHardware(nullptr);
    analog.SetVRXHardware(nullptr);

    WireRig<J31> j31;
    ASSERT_TRUE(j31.Start());
    J31Channel out("o", "analog_out_2");
    out.SetVRXHardware(j31.board);
    EXPECT_TRUE(out.SetValue(volts));
    ASSERT_TRUE(j31.LastFrame(J31::OUTPUT_VOLTAGE, &frame));
    EXPECT_EQ(frame.data[0], 1);
    EXPECT_EQ(FloatAt(frame.data, 1), 2.5f);
    out.SetVRXHardware(nullptr);
}

// The board thread asks for the outputs it does not know yet, then steps
// the output on its own.
TEST(OnTheWire, TheBoardThreadRunsARamp)
{
    WireRig<V43> rig;
    V43::VRX_OutputV43 output{};
    output.period = 0.001f;
    output.analogOutputs[2] = 1.0f;
    // The answer has to be scripted before Start, because the running board thread may ask for the
    // outputs straight away. It supplies the 1.0 on output 2 from which the ramp begins.
    rig.Script(VRXBoard::GET_OUTPUT, Bytes(output));
    ASSERT_TRUE(rig.Start());
    // Completions are shared between tests and boards, so those already recorded are discarded;
    // otherwise the wait for a count of 1 could end before the ramp does.
    Completions::Take();
    ASSERT_TRUE(rig.board->SetRampRate(2, 2.0f));
    ASSERT_TRUE(rig.board->SetAnalog(2, 1.6f, VRX_PRIORITY_NORMAL, &Completions::Record));
    // The ramp reports one completion, at its end, so after this wait the received frames hold
    // every step.
    ASSERT_TRUE(BoardTest::WaitFor([] { return Completions::Count() == 1; }));
    EXPECT_EQ(Completions::Take().front().error, VRX_SUCCESS);
    std::vector<float> steps;
    for (const LoopsTest::Frame& frame : FramesOf(rig.fake, V43::OUTPUT_VOLTAGE)) {
        EXPECT_EQ(frame.data[0], 2);
        steps.push_back(FloatAt(frame.data, 1));
    }
    // From 1.0 to 1.6 at rate 2.0 each step adds 0.2, giving 1.2, 1.4 and 1.6. The first two are
    // compared with a tolerance for rounding, the last exactly, since the ramp must finish on the
    // requested value itself.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 1.2f, 1e-6);
    EXPECT_NEAR(steps[1], 1.4f, 1e-6);
    EXPECT_EQ(steps[2], 1.6f);
    EXPECT_FALSE(rig.board->GetRamping(2));
}

// One system file with each board model of this folder behind a loop
// controller: the models, their channels and settings are read, and each
// board answers once the system runs.
TEST(OnTheWire, EveryBoardLoadsFromASystemFileAndAnswers)
{
    LoopsTest::ScopedControllerModels controllers;
    LoopsTest::FakeLoopController fake;
    // Starts from the fake's usual reply and replaces only the data of a configuration request
    // with zeros of the record's length. The addresses in the table must match those in the XML
    // below.
    fake.SetHandler([&fake](const LoopsTest::Frame& frame) {
        LoopsTest::Reply reply = fake.Answer(frame);
        // Each board's configuration record, by address.
        static const std::map<uint8_t, size_t> sizes = {{1, 2}, {2, 8}, {3, 52}, {4, 29}, {5, 96}};
        if (frame.command == VRXBoard::GET_CONFIGURATION && sizes.count(frame.address))
            reply.data.assign(sizes.at(frame.address), 0);
        return reply;
    });
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tb-ioboards-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/system.xml";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before LoadSystem reads it.
    std::ofstream(path)
        << "<system><loopcontrollers><loopcontroller name='lc' type='R22' ip='127.0.0.1' port='"
        << fake.port()
        << "'><loops><loop name='l' number='1'><boards>"
           "<board type='X84' name='relays' address='1'><channels>"
           "<channel name='valve' wire='digital_out_12'/></channels></board>"
           "<board type='Z66' name='serial' address='2'/>"
           "<board type='V17' name='io' address='3' channel1_ramp_rate='0.5' channel2_ramp_rate='2'"
           " averagingPeriod='0.1'><channels><channel name='volts' wire='analog_in_2'/></channels></board>"
           "<board type='V43' name='io8' address='4' ramp_rate='0.25'>"
           "<channels name='out' wire='analog_out_1' count='8'/></board>"
           "<board type='J31' name='probe' address='5' averagingPeriod='2'><channels>"
           "<channel name='field' wire='analog_in_2'/></channels></board>"
           "</boards></loop></loops></loopcontroller></loopcontrollers></system>";
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(path.c_str())) << system.lastLoadError();

    auto* x84 = dynamic_cast<X84*>(system.GetHardware("relays"));
    auto* z66 = dynamic_cast<Z66*>(system.GetHardware("serial"));
    auto* v17 = dynamic_cast<V17*>(system.GetHardware("io"));
    auto* v43 = dynamic_cast<V43*>(system.GetHardware("io8"));
    auto* j31 = dynamic_cast<J31*>(system.GetHardware("probe"));
    // A missing board and one of the wrong class both give null here, and the checks below
    // dereference all five.
    ASSERT_TRUE(x84 && z66 && v17 && v43 && j31);
    EXPECT_EQ(v17->GetRampRate(0), 0.5f);
    EXPECT_EQ(v17->GetRampRate(1), 2.0f);
    float period = 0;
    EXPECT_TRUE(v17->GetPresetAveragingPeriod(&period));
    EXPECT_FLOAT_EQ(period, 0.1f);
    for (uint8_t output = 0; output < 8; ++output)
        EXPECT_EQ(v43->GetRampRate(output), 0.25f);
    // The V43 entry sets no averagingPeriod, so there is no preset to report.
    EXPECT_FALSE(v43->GetPresetAveragingPeriod(nullptr));
    EXPECT_TRUE(j31->GetPresetAveragingPeriod(&period));
    EXPECT_EQ(period, 2.0f);
    EXPECT_EQ(x84->GetChannels().size(), 1u);
    // A single channels element with count='8' expands into eight channels.
    EXPECT_EQ(v43->GetChannels().size(), 8u);
    EXPECT_NE(dynamic_cast<V17Channel*>(v17->GetChannels().at(0)), nullptr);
    EXPECT_NE(dynamic_cast<J31Channel*>(j31->GetChannels().at(0)), nullptr);

    ASSERT_TRUE(system.StartSystem());
    for (VRXBoard* board : std::initializer_list<VRXBoard*>{x84, z66, v17, v43, j31}) {
        SCOPED_TRACE(board->deviceName());
        VRX_Return result;
        EXPECT_TRUE(board->GetConfiguration(&result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
        // The source shows that each reply was matched to the board that asked, although all five
        // share one loop.
        EXPECT_EQ(result.source, board);
    }
    EXPECT_TRUE(system.StopSystem());
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(path.c_str());
    rmdir(dir);
}

// Parses single board elements without a running system. A negative, non-numeric or nan rate
// leaves ramping off, while 0 still turns it on; a period with trailing text such as 0.5s is
// refused, but 1e-3 is read. In each case the board itself is still created.
TEST(OnTheWire, ModelSettingsTheRampOrThePeriodCannotTakeAreLeftOut)
{
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    struct Case {
        const char* xml;
        bool enabled;
        bool period;
    } cases[] = {
        {"<board type='V43' name='a' address='1' ramp_rate='-1'/>", false, false},
        {"<board type='V43' name='a' address='1' ramp_rate='fast' averagingPeriod='0.5s'/>", false, false},
        {"<board type='V17' name='a' address='1' channel2_ramp_rate='nan'/>", false, false},
        {"<board type='V17' name='a' address='1' channel1_ramp_rate='0' averagingPeriod='1e-3'/>", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string error;
        std::unique_ptr<VRXHardware> board(
            VRXBoard::CreateBoardFromXML(XMLNode::parseString(c.xml, "board"), &loop, &error));
        auto* ramped = dynamic_cast<VRXRampedIOBoard*>(board.get());
        ASSERT_NE(ramped, nullptr) << error;
        EXPECT_EQ(ramped->GetRampEnabled(), c.enabled);
        // With a null pointer the call only tells whether a preset exists.
        EXPECT_EQ(ramped->GetPresetAveragingPeriod(nullptr), c.period);
    }
}
