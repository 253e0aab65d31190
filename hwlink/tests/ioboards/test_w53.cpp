// The W53 digital I/O and encoder board: every command pair against the fake
// controller, its records from golden bytes, the wire grammar of its
// channels, the encoder presets they set, and its subscriber interface.
#include "IOBoardTestSupport.h"

#include "tests/support/ModelCommandPairs.h"

#include "boards/W53/W53.h"
#include "boards/W53/W53Application.h"
#include "boards/W53/W53Channel.h"
#include "platform/XMLNode.h"

#include <memory>
#include <stdexcept>
#include <string>

using namespace IOBoardTest;

namespace {

using PairTest::Hex;

// Tests the W53 from both ends: commands are matched against the frames or messages they send, and
// replies given as fixed bytes are read back as records, channel values or subscriber calls.
// W53Bench merges the bench with the test fixture, so those tests use the board, carrier and
// answer methods directly, while tests of synchronous calls start a rig that replies by itself.
// Channels are attached to a board before use and detached before they go out of scope. Wire names
// count from 1, but the numbers sent and kept count from 0.
class W53Bench : public Bench<W53>, public ::testing::Test {
protected:
    W53::VRX_DataW53 LatestData()
    {
        W53::VRX_DataW53 data{};
        board.GetLatestData(&data);
        return data;
    }
};

} // namespace

// Each command has a form taking a priority and completion and a form filling a VRX_Return; both
// must produce the same code, label and payload.
TEST(W53Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    PairTest::Rig<W53> rig;
    ASSERT_TRUE(rig.Start());
    W53& b = *rig.board;
    using P = VRXMessagePriority;
    using C = VRXCompletionFunction;
    using R = VRX_Return*;
    // A row lists the two calls, then the command code, label, payload, reply and reported type.
    // For the encoder, 65536 is 0x00010000 and goes out as 0, 0, 1, 0 after the number and the two
    // switches. A mask of 0x01020304 likewise goes out as 4, 3, 2, 1.
    std::vector<PairTest::Pair> pairs = {
        {"SetInputPolarity", [&](P p, C c) { return b.SetInputPolarity(2, true, p, c); },
         [&](R r) { return b.SetInputPolarity(2, true, r); }, 1, "ConfigurePolarity", {2, 1}, {}, VRX_NO_DATA_TYPE},
        {"GetTemperature", [&](P p, C c) { return b.GetTemperature(p, c); },
         [&](R r) { return b.GetTemperature(r); }, 2, "FetchTemperature", {0, 0}, FloatBytes(25.0f), VRX_FLOAT},
        {"SetDigital", [&](P p, C c) { return b.SetDigital(3, true, p, c); },
         [&](R r) { return b.SetDigital(3, true, r); }, 3, "OutputDigital", {3, 1}, {}, VRX_NO_DATA_TYPE},
        {"ResetEncoder", [&](P p, C c) { return b.ResetEncoder(1, p, c); }, [&](R r) { return b.ResetEncoder(1, r); },
         4, "EncoderReset", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetEncoderConfiguration", [&](P p, C c) { return b.SetEncoderConfiguration(1, true, false, 65536, p, c); },
         [&](R r) { return b.SetEncoderConfiguration(1, true, false, 65536, r); }, 5, "ConfigureEncoder",
         {1, 1, 0, 0, 0, 1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetDigitalMask", [&](P p, C c) { return b.SetDigitalMask(0x01020304, 5, p, c); },
         [&](R r) { return b.SetDigitalMask(0x01020304, 5, r); }, 13, "OUTPUTDIGITALMASK",
         {4, 3, 2, 1, 5, 0, 0, 0}, {}, VRX_NO_DATA_TYPE},
    };
    PairTest::RunPairs(rig, pairs);
    // The record reads share one pattern, so only the type and the record's length in bytes are
    // given.
    PairTest::RunPairs(rig, PairTest::RecordReads(b, {W53::OUTPUT_DATA, 5}, {W53::VALUE_DATA, 4},
                                                  {W53::CALIBRATION_DATA, 2}, {W53::CONFIGURATION_DATA, 13},
                                                  {W53::SAMPLE_DATA, 46}));
}

// The sample is 17 + 1 + 8 + 20 = 46 bytes, with the filler counting upwards so that a shifted
// field would show.
TEST_F(W53Bench, RecordsDecodeFromGoldenBytes)
{
    // Inputs 1, 3, 6 and 8; encoder 1 at -5, encoder 2 at 70000.
    const std::vector<uint8_t> sample =
        Hex("0102030405060708090A0B0C0D0E0F1011 A5 FBFFFFFF 70110100 1112131415161718191A1B1C1D1E1F2021222324");
    // Guards the literal itself: a miscounted digit would otherwise look like a decoding error.
    ASSERT_EQ(sample.size(), 46u);
    VRX_Return done = AnswerSample(sample);
    EXPECT_EQ(done.type, W53::SAMPLE_DATA);
    W53::VRX_DataW53 data = LatestData();
    // 0xA5 is 1010 0101, so bits 0, 2, 5 and 7 are set, which are inputs 1, 3, 6 and 8.
    EXPECT_EQ(data.digitalInputs, 0xA5);
    EXPECT_EQ(Packed(data.encoders[0]), -5);
    // 70 11 01 00 read low byte first is 0x00011170, or 70000; FB FF FF FF is -5, so the counts
    // are signed.
    EXPECT_EQ(Packed(data.encoders[1]), 70000);
    // Comparing the whole record also covers the filler bytes that no field check looks at.
    EXPECT_EQ(Bytes(data), sample);

    // A sample one byte short is refused and the latest one stays.
    done = AnswerSample(std::vector<uint8_t>(sample.begin(), sample.end() - 1));
    EXPECT_EQ(done.error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(Bytes(LatestData()), sample);

    EXPECT_EQ(AnswerOutput(Hex("81 0A0B0C0D")).type, W53::OUTPUT_DATA);
    W53::VRX_OutputW53 output{};
    board.GetLatestOutput(&output);
    EXPECT_EQ(output.digitalOutputs, 0x81);
    EXPECT_EQ(AnswerConfiguration(Hex("01000000 02000000 03000000 04")).type, W53::CONFIGURATION_DATA);
    // 12 bytes instead of 13: the missing last byte is enough for a refusal.
    EXPECT_EQ(AnswerConfiguration(Hex("01000000 02000000 03000000")).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(AnswerValue(Hex("00000000")).type, W53::VALUE_DATA);
    EXPECT_EQ(AnswerCalibration(Hex("9CFF")).type, W53::CALIBRATION_DATA);

    // The W53 is not served to the update posting of an NX device.
    EXPECT_EQ(Post(W53::SAMPLE_DATA), VRX_NOT_SUPPORTED);
    EXPECT_EQ(Post(W53::OUTPUT_DATA), VRX_NOT_SUPPORTED);
    // Samples did arrive above, yet no change is reported for them.
    EXPECT_FALSE(board.dataTypeChanged(W53::SAMPLE_DATA));
}

// A wire name fixes the kind, data type, direction and hardware number. Digital numbers run from 1
// to 8 and encoders from 1 to 2, and the rows step just outside these limits on either side.
TEST(W53Channels, WireGrammar)
{
    struct Case {
        const char* wire;
        bool valid;
        W53Channel::Kind kind;
        VRXChannelDataType type;
        VRXChannelDataDirection direction;
        // The wire number less one: digital_out_8 is 7. Rejected rows leave this and the fields
        // before it at zero, and they are not read.
        int hardware;
    } cases[] = {
        {"digital_in_1", true, W53Channel::DIGITAL, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, 0},
        {"digital_out_8", true, W53Channel::DIGITAL, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 7},
        {"encoder_in_2", true, W53Channel::ENCODER_COUNT, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, 1},
        {"int_out_reset_encoder_1", true, W53Channel::ENCODER_RESET, VRX_CHANNEL_INTEGER, VRX_CHANNEL_OUT, 0},
        {"digital_in_9", false},
        {"digital_out_0", false},
        {"encoder_in_3", false},
        {"int_out_reset_encoder_3", false},
        {"digital_8", false}, // no direction
        {"analog_in_1", false},
        {"digital_in_x", false},
    };
    Bench<W53> bench;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        // Constructed outside the try block, as a bad wire is expected to be found only when the
        // channel is attached to a board.
        W53Channel channel("point", c.wire);
        if (!c.valid) {
            try {
                channel.SetVRXHardware(&bench.board);
                // Reached only if no exception came; it records the failure and lets the remaining
                // rows run.
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Invalid wire assignment in W53 channel point : ") + c.wire);
            }
            continue;
        }
        channel.SetVRXHardware(&bench.board);
        EXPECT_EQ(channel.kind(), c.kind);
        EXPECT_EQ(channel.dataType(), c.type);
        EXPECT_EQ(channel.dataDirection(), c.direction);
        EXPECT_EQ(channel.GetHardwareChannelNumber(), c.hardware);
        // The bench outlives this channel, which ends with the loop pass, so the two are parted
        // first.
        channel.SetVRXHardware(nullptr);
    }
}

// Both records are answered before the channels are attached, and the values must come from what
// the board already holds.
TEST_F(W53Bench, ChannelsReadTheLatestRecords)
{
    AnswerSample(Hex("0000000000000000000000000000000000 04 FBFFFFFF 70110100 0000000000000000000000000000000000000000"));
    AnswerOutput(Hex("80 00000000"));
    W53Channel input("i", "digital_in_3"), output("o", "digital_out_8"), other("x", "digital_out_7"),
        count("c", "encoder_in_2"), reset("r", "int_out_reset_encoder_1");
    for (W53Channel* channel : {&input, &output, &other, &count, &reset})
        channel->SetVRXHardware(&board);
    // Input byte 0x04 has only bit 2 set, which is digital_in_3. Output byte 0x80 has only bit 7,
    // so digital_out_8 is on and digital_out_7 off.
    EXPECT_TRUE(input.GetRawUnits().value.digital);
    EXPECT_TRUE(output.GetRawUnits().value.digital);
    EXPECT_FALSE(other.GetRawUnits().value.digital);
    const VRXChannelData encoder = count.GetRawUnits();
    EXPECT_EQ(encoder.type, VRX_CHANNEL_INTEGER);
    EXPECT_EQ(encoder.value.integer, 70000);
    // A fast update tells the count, never the reset.
    count.SetNewValueAvailable();
    reset.SetNewValueAvailable();
    EXPECT_TRUE(count.GetNewValueAvailable());
    EXPECT_FALSE(reset.GetNewValueAvailable());
    for (W53Channel* channel : {&input, &output, &other, &count, &reset})
        channel->SetVRXHardware(nullptr);
}

// An encoder count read from the system file sets that encoder's preset;
// after a reconnection only encoders with a preset are configured.
TEST_F(W53Bench, EncoderChannelsSetThePresetsSentAfterAReconnection)
{
    const char* element =
        "<board type='W53' name='enc' address='3'><channels>"
        "<channel name='count' wire='encoder_in_2' indexEnable='true' indexInvert='TRUE'/>"
        "<channel name='out' wire='digital_out_1'/></channels></board>";
    // The unique_ptr owns the new board; w53 is only a typed view of it.
    std::unique_ptr<VRXHardware> made(
        VRXBoard::CreateBoardFromXML(XMLNode::parseString(element, "board"), &loop));
    auto* w53 = dynamic_cast<W53*>(made.get());
    ASSERT_NE(w53, nullptr);
    EXPECT_TRUE(w53->SendPresetParameters());
    VRXLoopOutMessage* out = carrier.TakeOut();
    ASSERT_NE(out, nullptr);
    // Describe has to run before the delete, as it reads the message; the checks then use its
    // copy.
    const Sent sent = Describe(out);
    delete out;
    EXPECT_EQ(sent.command, W53::CONFIGURE_ENCODER);
    EXPECT_EQ(sent.label, "ConfigureEncoder");
    EXPECT_EQ(sent.priority, VRX_PRIORITY_NORMAL);
    // Encoder 2 is number 1; "TRUE" is not "true".
    EXPECT_EQ(sent.data, (std::vector<uint8_t>{1, 1, 0, 0, 0, 1, 0}));
    // Nothing else is queued: encoder 1 has no channel here and the digital output sets no preset.
    EXPECT_EQ(carrier.OutCount(), 0u);
    // Clears the channels made from the XML while the board still exists, since the unique_ptr
    // destroys it at the end of the test.
    VRXChannel::ClearVRXChannelCollection(w53);

    // Presets beyond the two encoders are ignored; a board without any
    // sends nothing.
    board.SetPresetEncoderConfiguration(2, true, true);
    EXPECT_TRUE(board.SendPresetParameters());
    EXPECT_EQ(carrier.OutCount(), 0u);
}

// SetValue returns the outcome of the command, so these writes need a started rig that answers
// them.
TEST(W53Channels, WritesGoThroughTheSynchronousCommands)
{
    WireRig<W53> rig;
    ASSERT_TRUE(rig.Start());
    W53Channel output("o", "digital_out_2"), reset("r", "int_out_reset_encoder_2"), input("i", "digital_in_1");
    for (W53Channel* channel : {&output, &reset, &input})
        channel->SetVRXHardware(rig.board);
    VRXChannelData on;
    on.type = VRX_CHANNEL_DIGITAL;
    on.value.digital = true;
    LoopsTest::Frame frame;
    EXPECT_TRUE(output.SetValue(on));
    ASSERT_TRUE(rig.LastFrame(W53::OUTPUT_DIGITAL, &frame));
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{1, 1}));
    // The reset takes the same digital value but does not send it: the payload is encoder number 1
    // and a 0.
    EXPECT_TRUE(reset.SetValue(on));
    ASSERT_TRUE(rig.LastFrame(W53::ENCODER_RESET, &frame));
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{1, 0}));
    // An input refuses a write.
    EXPECT_FALSE(input.SetValue(on));
    // Scripted only now, after the successful write, so that the same channel and value fail
    // purely because of the controller's error reply.
    rig.Script(W53::OUTPUT_DIGITAL, {}, -113);
    EXPECT_FALSE(output.SetValue(on));
    for (W53Channel* channel : {&output, &reset, &input})
        channel->SetVRXHardware(nullptr);
}

namespace {

// Keeps the order of the calls as well as their values, so one vector shows both which handlers
// ran and when.
struct W53Recorder : W53Application {
    std::vector<std::string> calls;
    float temperature = 0;
    bool ProcessBoardTemperature(float* value) override
    {
        calls.push_back("temperature");
        // Copies the value at once, as the pointer is only used during the call.
        temperature = *value;
        return true;
    }
    bool ProcessData(W53::VRX_DataW53*) override
    {
        calls.push_back("data");
        return true;
    }
};

} // namespace

// The temperature has to reach both the command's completion and the subscriber's own handler,
// ahead of the sample answered after it.
TEST_F(W53Bench, TheTemperatureReachesItsHandler)
{
    W53Recorder subscriber;
    board.setApplicationSubscriber(&subscriber);
    const VRX_Return done =
        Answer([&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(31.5f));
    EXPECT_EQ(done.type, VRX_FLOAT);
    AnswerSample(std::vector<uint8_t>(46, 0));
    // The subscriber is local while the board belongs to the fixture and outlives it, so the link
    // is cut before the test ends.
    board.setApplicationSubscriber(nullptr);
    EXPECT_EQ(subscriber.calls, (std::vector<std::string>{"temperature", "data"}));
    EXPECT_EQ(subscriber.temperature, 31.5f);
    // On the host-update path the temperature is no record.
    DeviceData entry{};
    entry.type = VRX_FLOAT;
    entry.opaque.length = 4;
    // Points at the recorder's own float merely to supply four valid bytes; the expected refusal
    // rests on the VRX_FLOAT type.
    entry.opaque.bytes = reinterpret_cast<char*>(&subscriber.temperature);
    VRX_Return update(VRX_SUCCESS, VRX_FLOAT, &entry);
    EXPECT_FALSE(subscriber.ProcessUpdates(&update));
}
