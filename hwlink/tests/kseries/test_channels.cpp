// The channels of the K14 and K88: their wire grammar (points numbered from
// 1, the K88's text naming the K88), what they read of the latest records,
// and their writes against the fake controller (the bias behind the
// write-unlock value the board object holds).
#include "tests/ioboards/IOBoardTestSupport.h"
#include "tests/support/ModelCommandPairs.h"

#include "boards/K14/K14Channel.h"
#include "boards/K88/K88Channel.h"

#include <cmath>
#include <stdexcept>
#include <string>

using namespace IOBoardTest;

namespace {

using PairTest::Hex;

// For a refused wire the checks use only wire and valid, so those rows leave the rest out. The
// hardware number counts from 0, so point 1 is 0 and point 32 is 31, and it is compared for value
// points alone.
struct Wire {
    const char* wire;
    bool valid;
    KSeriesChannel::Kind kind;
    VRXChannelDataDirection direction;
    int hardware;
};

template <class Board, class Channel>
void ExpectWires(const char* model, const std::vector<Wire>& wires)
{
    Bench<Board> bench;
    for (const Wire& w : wires) {
        SCOPED_TRACE(w.wire);
        Channel channel("point", w.wire);
        if (!w.valid) {
            // The wire is judged when the hardware is attached, not when the channel is built, so
            // the constructor stays outside the try. The message is compared in full, with the
            // channel's name and its wire in it.
            try {
                channel.SetVRXHardware(&bench.board);
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("Invalid wire assignment in ") + model + " channel point : " + w.wire);
            }
            continue;
        }
        channel.SetVRXHardware(&bench.board);
        EXPECT_EQ(channel.kind(), w.kind);
        EXPECT_EQ(channel.dataType(), VRX_CHANNEL_ANALOG);
        EXPECT_EQ(channel.dataDirection(), w.direction);
        if (w.kind == KSeriesChannel::VALUE)
            EXPECT_EQ(channel.GetHardwareChannelNumber(), w.hardware);
        // Detached because the board outlives the channel of this pass.
        channel.SetVRXHardware(nullptr);
    }
}

} // namespace

TEST(KSeriesChannels, WireGrammar)
{
    const auto V = KSeriesChannel::VALUE;
    // The settings exist as outputs alone, so analog_in_range is refused although analog_out_range
    // is valid.
    ExpectWires<K14, K14Channel>("K14", {
        {"analog_in_1", true, V, VRX_CHANNEL_IN, 0},
        {"analog_out_1", true, V, VRX_CHANNEL_OUT, 0},
        {"analog_out_range", true, KSeriesChannel::RANGE, VRX_CHANNEL_OUT},
        {"analog_out_period", true, KSeriesChannel::PERIOD, VRX_CHANNEL_OUT},
        {"analog_out_bias", true, KSeriesChannel::BIAS, VRX_CHANNEL_OUT},
        {"analog_in_0", false},
        {"analog_in_2", false},
        {"analog_1", false},
        {"digital_in_1", false},
        {"analog_in_range", false},
    });
    ExpectWires<K88, K88Channel>("K88", {
        {"analog_in_1", true, V, VRX_CHANNEL_IN, 0},
        {"analog_in_32", true, V, VRX_CHANNEL_IN, 31},
        {"analog_out_bias", true, KSeriesChannel::BIAS, VRX_CHANNEL_OUT},
        {"analog_in_0", false},
        {"analog_in_33", false},
        {"analog_3", false}, // neither in nor out
    });
}

TEST(KSeriesChannels, ReadsTheLatestRecords)
{
    Bench<K88> bench;
    std::vector<uint8_t> sample(150, 0);
    const std::vector<uint8_t> value = FloatBytes(-3.5f);
    // Point 3 lies at byte 30: 32 floats take the last 128 of the 150 bytes, so they begin at byte
    // 22, and 22 + 2 * 4 = 30.
    std::copy(value.begin(), value.end(), sample.begin() + 30);
    bench.AnswerSample(sample);
    // 0000003F is the float 0.5 read as the period, 04 is the range and 9CFF is the 16-bit -100
    // read as the bias. An output point has nothing to read here, so analog_out_3 gives no type
    // and the value 0.
    bench.AnswerOutput(Hex("0000003F 00000000 04 0000000000000000000000000000000000 9CFF 00"));
    K88Channel third("v", "analog_in_3"), bias("b", "analog_out_bias"), range("r", "analog_out_range"),
        period("p", "analog_out_period"), output("o", "analog_out_3");
    struct Case {
        K88Channel* channel;
        VRXChannelDataType type;
        float value;
    } cases[] = {{&third, VRX_CHANNEL_ANALOG, -3.5f},
                 {&bias, VRX_CHANNEL_ANALOG, -100.0f},
                 {&range, VRX_CHANNEL_ANALOG, 4.0f},
                 {&period, VRX_CHANNEL_ANALOG, 0.5f},
                 {&output, VRX_CHANNEL_TYPE_NONE, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel->GetWireName());
        c.channel->SetVRXHardware(&bench.board);
        // The flag is raised first so that the check at the end proves that GetRawUnits lowered
        // it. The qualified call there asks the base class directly and skips any override.
        c.channel->SetNewValueAvailable();
        const VRXChannelData data = c.channel->GetRawUnits();
        EXPECT_EQ(data.type, c.type);
        EXPECT_EQ(data.value.analog, c.value);
        EXPECT_FALSE(c.channel->VRXChannel::GetNewValueAvailable());
        c.channel->SetVRXHardware(nullptr);
    }

    Bench<K14> k14;
    k14.AnswerSample(Hex("00000000 00000000 01000000 01000000 00 00 00 0000C03F"));
    K14Channel current("i", "analog_in_1");
    current.SetVRXHardware(&k14.board);
    EXPECT_EQ(current.GetRawUnits().value.analog, 1.5f);
    current.SetVRXHardware(nullptr);
}

namespace {

struct Write {
    const char* what;
    const char* wire;
    float value;
    bool written;
    // The commands on the wire, in order, with their payloads.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;
};

template <class Board, class Channel>
void ExpectWrites(const std::vector<Write>& writes, uint8_t refusedCommand)
{
    WireRig<Board> rig;
    ASSERT_TRUE(rig.Start());
    // The value the board firmware takes is the board object's setting.
    rig.board->setWriteUnlockValue(0x2BCD);
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        Channel channel("c", w.wire);
        channel.SetVRXHardware(rig.board);
        // Cleared after attaching, so the frames compared belong to this one write. For a refused
        // value the empty list proves that nothing was sent.
        rig.fake.ClearReceived();
        VRXChannelData data;
        data.type = VRX_CHANNEL_ANALOG;
        data.value.analog = w.value;
        EXPECT_EQ(channel.SetValue(data), w.written);
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;
        // Frames for other addresses are left out; order and payload both count.
        for (const LoopsTest::Frame& frame : rig.fake.Received())
            if (frame.address == 3)
                frames.emplace_back(frame.command, frame.data);
        EXPECT_EQ(frames, w.frames);
        channel.SetVRXHardware(nullptr);
    }
    // A setting the board refuses is no success, and nothing follows it.
    rig.Script(refusedCommand, {}, -224);
    Channel range("c", "analog_out_range");
    range.SetVRXHardware(rig.board);
    rig.fake.ClearReceived();
    VRXChannelData three;
    three.type = VRX_CHANNEL_ANALOG;
    three.value.analog = 3.0f;
    EXPECT_FALSE(range.SetValue(three));
    // The one frame is the refused setting; the command 214 that follows an accepted one is
    // missing.
    EXPECT_EQ(rig.fake.Received().size(), 1u);
    range.SetVRXHardware(nullptr);
}

// Both boards share these rows, so their codes and payloads are the same. Fractions are cut toward
// zero: 3.7 becomes 3 and -12.9 becomes -12, sent as F4 FF. The period goes as a float, 0.25 being
// 0x3E800000. A range above 255, a bias above 32767 or a value that is not a number is refused
// before anything is sent.
const std::vector<Write> kWrites = {
    {"range, truncated", "analog_out_range", 3.7f, true, {{8, {3, 0}}, {214, {0, 0, 0, 0}}}},
    {"period", "analog_out_period", 0.25f, true, {{7, {0, 0, 0x80, 0x3E}}, {214, {0, 0, 0, 0}}}},
    {"bias behind the write unlock", "analog_out_bias", -12.9f, true, {{198, {0xCD, 0x2B}}, {10, {0xF4, 0xFF}}}},
    {"a data point", "analog_in_1", 1.0f, false, {}},
    {"a range beyond a byte", "analog_out_range", 256.0f, false, {}},
    {"a bias beyond 16 bits", "analog_out_bias", 40000.0f, false, {}},
    {"no number", "analog_out_period", std::nanf(""), false, {}},
};

} // namespace

TEST(KSeriesChannels, WritesGoThroughTheSynchronousCommands)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ExpectWrites<K14, K14Channel>(kWrites, K14::CONFIGURE_GATE_INTERNAL_RANGE);
    ExpectWrites<K88, K88Channel>(kWrites, K88::CONFIGURE_GATE_INTERNAL_RANGE);
    // Both captures end here, before the checks, so that a failed check can still print. The value
    // is looked for in hexadecimal, in either letter case, and in decimal.
    const std::string shown = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The write-unlock value goes on the wire only.
    for (const char* text : {"2BCD", "2bcd", "11213"})
        EXPECT_EQ(shown.find(text), std::string::npos) << text;
}
