// The channels of the X84, V17, V43, J31 and J61 boards: the wire names they
// take and refuse, and what they read of their board's records.
#include "IOBoardTestSupport.h"

#include "boards/J31/J31Channel.h"
#include "boards/J61/J61Channel.h"
#include "boards/V17/V17Channel.h"
#include "boards/V43/V43Channel.h"
#include "boards/X84/X84Channel.h"
#include "system/VRXChannelFactory.h"

#include <stdexcept>

using namespace IOBoardTest;

namespace {

// A board with the J61's data record, as the J61 channel sees it.
class J61Like : public VRXBoardModel {
public:
    J61Like(const char* name, uint8_t address, VRXHardware* parent)
        : VRXBoardModel(name, J61_BOARD, address, parent)
    {
    }
    // Shutdown() runs here because data still exists in this body. Members are destroyed before
    // the base destructor starts, so a call from there would come after the record is gone.
    ~J61Like() override { Shutdown(); }
    VRXKeptRecord<J61Channel::DataView> data{this, J61Channel::DATA_TYPE, VRXBoardRecord::DATA};
};

// Ties a device type to the model name its channels put in their refusal message.
struct Board {
    VRXDeviceTypes type;
    const char* model;
};

// These names are compared literally with exception texts, so each has to match what the channel
// class writes.
const Board kBoards[] = {{X84_BOARD, "X84"}, {V17_BOARD, "V17"}, {V43_BOARD, "V43"},
                         {J31_BOARD, "J31"}, {J61_BOARD, "J61"}};

} // namespace

// Each row is created through the factory and then bound to a board. Binding is the step that
// judges the wire name: a good name leaves kind, direction and point to be read from the channel,
// a bad one throws.
TEST(BoardChannelWires, TheWordsOfAWireNameGiveKindDirectionAndPoint)
{
    // Refused rows give only the first three fields. The others are then zero-initialised, and the
    // loop moves on before it would compare them.
    struct Case {
        VRXDeviceTypes board;
        const char* wire;
        bool valid;
        VRXChannelDataType type;
        VRXChannelDataDirection direction;
        // One less than the number in the wire name: analog_in_2 gives 1 and digital_out_24 gives
        // 23.
        int number; // hardware channel number
    } cases[] = {
        {V17_BOARD, "analog_in_2", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 1},
        {V17_BOARD, "analog_in_3", false},
        {V17_BOARD, "digital_out_0", false},
        {V17_BOARD, "digital_out_4", true, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 3},
        {V17_BOARD, "digital_in_5", false},
        {V17_BOARD, "int_in_1", true, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, 0},
        {V17_BOARD, "int_out_2", false},
        {V17_BOARD, "board2_analog_out_1", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0},
        // Words, not parts of words.
        {V17_BOARD, "analog_int_1", false},
        {V17_BOARD, "analog_input_1", false},
        {V17_BOARD, "analogue_in_1", false},
        {V17_BOARD, "digitalx_out_1", false},
        {V17_BOARD, "analog_in_", false},
        {V17_BOARD, "analog_in_1x", false},
        {V17_BOARD, "analog_in_-1", false},
        {V17_BOARD, "analog_in", false},
        {V17_BOARD, "1", false},
        {V17_BOARD, "", false},
        {V43_BOARD, "digital_out_8", true, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 7},
        {V43_BOARD, "analog_in_9", false},
        {V43_BOARD, "analog_out_8", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 7},
        {J31_BOARD, "analog_in_8", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 7},
        {J31_BOARD, "int_out_1", true, VRX_CHANNEL_INTEGER, VRX_CHANNEL_OUT, 0},
        {J31_BOARD, "digital_in_9", false},
        {J61_BOARD, "analog_in_1", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 0},
        {J61_BOARD, "analog_out_2", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 1},
        {J61_BOARD, "digital_in_1", false},
        {J61_BOARD, "int_in_1", false},
        {J61_BOARD, "analog_in_3", false},
        // The X84 numbers its 24 relays and inputs from 1.
        {X84_BOARD, "digital_out_3", true, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 2},
        {X84_BOARD, "analog_in_9", true, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 8},
        {X84_BOARD, "digital_out_24", true, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 23},
        {X84_BOARD, "digital_out_25", false},
        {X84_BOARD, "digital_in_0", false},
    };
    // Declared ahead of the loop and the boards so that it is destroyed after them, as the loop is
    // given its address.
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    V17 v17("v17", 1, &loop);
    V43 v43("v43", 2, &loop);
    J31 j31("j31", 3, &loop);
    J61Like j61("j61", 4, &loop);
    X84 x84("x84", 5, &loop);
    // The X84 is reached through default, so a row for a further model would be bound to the X84
    // board unless it gets a case here.
    auto boardOf = [&](VRXDeviceTypes type) -> VRXHardware* {
        switch (type) {
        case V17_BOARD: return &v17;
        case V43_BOARD: return &v43;
        case J31_BOARD: return &j31;
        case J61_BOARD: return &j61;
        default: return &x84;
        }
    };
    for (const Case& c : cases) {
        const char* model = "";
        for (const Board& b : kBoards)
            if (b.type == c.board)
                model = b.model;
        SCOPED_TRACE(std::string(model) + " " + c.wire);
        // Creation does not refuse a bad wire name, so a channel is expected for the refused rows
        // as well.
        std::unique_ptr<VRXChannel> channel(VRXChannelFactory::Create(c.board, "chan", c.wire));
        ASSERT_NE(channel, nullptr);
        if (!c.valid) {
            try {
                channel->SetVRXHardware(boardOf(c.board));
                // Reached only if binding did not throw. It fails the row but lets the loop go on
                // to the next one.
                ADD_FAILURE() << "taken";
            } catch (const std::runtime_error& e) {
                // The whole text has to match, for example "Invalid wire assignment in V17 channel
                // chan : analog_in_3".
                EXPECT_EQ(std::string(e.what()),
                          std::string("Invalid wire assignment in ") + model + " channel chan : " + c.wire);
            }
            continue;
        }
        channel->SetVRXHardware(boardOf(c.board));
        EXPECT_EQ(channel->dataType(), c.type);
        EXPECT_EQ(channel->dataDirection(), c.direction);
        EXPECT_EQ(channel->GetHardwareChannelNumber(), c.number);
    }
}

TEST(BoardChannelWires, TheMessageIsCutTo200Characters)
{
    // Uncut, the text would be 240 characters: 39 up to the channel name, 99 for the name, 3 for
    // the separator and 99 for the wire. The 199 expected below therefore end 58 characters into
    // the wire.
    const std::string name(99, 'n');
    V17Channel channel(name.c_str(), std::string(99, 'w').c_str());
    try {
        // Called directly, without a board, to show that the refusal needs only the wire name.
        channel.ResolveDataTypeAndDirection();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).size(), 199u);
    }
}

// Records are fed to the boards first and the channels are made afterwards, so a channel has to
// read what its board has kept and not depend on being bound when the reply came.
TEST(BoardChannelReading, ValuesComeFromTheLatestRecords)
{
    Bench<V17> v17;
    V17::VRX_DataV17 data{};
    // Bit 2 is the third input: digital_in_3 reads 1 below and digital_in_1 reads 0.
    data.digitalInputs = 0x04;
    data.analogInputs[1] = 3.5f;
    v17.AnswerSample(Bytes(data));
    V17::VRX_OutputV17 output{};
    // Bit 1 is the second output. The outputs come in a record of their own, so they need a second
    // answer.
    output.digitalOutputs = 0x02;
    output.analogOutputs[0] = -1.25f;
    v17.AnswerOutput(Bytes(output));

    Bench<V43> v43;
    V43::VRX_DataV43 data43{};
    data43.digitalInputs = 0x80;
    v43.AnswerSample(Bytes(data43));
    V43::VRX_OutputV43 output43{};
    output43.digitalOutputs = 0x04;
    output43.analogOutputs[7] = 6.0f;
    v43.AnswerOutput(Bytes(output43));

    // The J31 gets a sample but no output record, and its analog_out_1 is expected to read 0.
    Bench<J31> j31;
    J31::VRX_DataJ31 data31{};
    data31.analogInputs[0] = 20.5f; // probe A temperature
    data31.analogInputs[5] = 0.75f; // external input B
    j31.AnswerSample(Bytes(data31));

    Bench<J61Like> j61;
    J61Channel::DataView view{};
    view.analogInputs[1] = 9.5f;
    j61.AnswerSample(Bytes(view));

    // For rows of type VRX_CHANNEL_TYPE_NONE the value is only a filler, since no branch below
    // compares it.
    struct Case {
        VRXHardware* board;
        const char* wire;
        VRXChannelDataType type;
        float value; // analog value, or 1/0 for a digital one
    } cases[] = {
        {&v17.board, "analog_in_2", VRX_CHANNEL_ANALOG, 3.5f},
        {&v17.board, "analog_in_1", VRX_CHANNEL_ANALOG, 0.0f},
        {&v17.board, "digital_in_3", VRX_CHANNEL_DIGITAL, 1},
        {&v17.board, "digital_in_1", VRX_CHANNEL_DIGITAL, 0},
        {&v17.board, "digital_out_2", VRX_CHANNEL_DIGITAL, 1},
        {&v17.board, "analog_out_1", VRX_CHANNEL_ANALOG, -1.25f},
        {&v17.board, "int_in_1", VRX_CHANNEL_TYPE_NONE, 0},
        {&v43.board, "digital_in_8", VRX_CHANNEL_DIGITAL, 1},
        {&v43.board, "digital_out_3", VRX_CHANNEL_DIGITAL, 1},
        {&v43.board, "digital_out_2", VRX_CHANNEL_DIGITAL, 0},
        {&v43.board, "analog_out_8", VRX_CHANNEL_ANALOG, 6.0f},
        {&j31.board, "analog_in_1", VRX_CHANNEL_ANALOG, 20.5f},
        {&j31.board, "analog_in_6", VRX_CHANNEL_ANALOG, 0.75f},
        {&j31.board, "analog_in_7", VRX_CHANNEL_ANALOG, 0.0f},
        {&j31.board, "digital_in_1", VRX_CHANNEL_DIGITAL, 0},
        {&j31.board, "analog_out_1", VRX_CHANNEL_ANALOG, 0.0f},
        {&j31.board, "int_in_1", VRX_CHANNEL_TYPE_NONE, 0},
        {&j61.board, "analog_in_2", VRX_CHANNEL_ANALOG, 9.5f},
        {&j61.board, "analog_out_1", VRX_CHANNEL_TYPE_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board->deviceTypeString()) + " " + c.wire);
        std::unique_ptr<VRXChannel> channel(VRXChannelFactory::Create(c.board->deviceType(), "c", c.wire));
        ASSERT_NE(channel, nullptr);
        channel->SetVRXHardware(c.board);
        // Raised by hand so that the check after GetRawUnits() shows that reading clears it.
        channel->SetNewValueAvailable();
        const VRXChannelData value = channel->GetRawUnits();
        EXPECT_FALSE(channel->GetNewValueAvailable());
        EXPECT_EQ(value.type, c.type);
        if (c.type == VRX_CHANNEL_ANALOG)
            EXPECT_EQ(value.value.analog, c.value);
        else if (c.type == VRX_CHANNEL_DIGITAL)
            EXPECT_EQ(value.value.digital, c.value != 0);
        // The channel ends with this row while the board lives on, so it is unbound while both
        // exist.
        channel->SetVRXHardware(nullptr);
    }

    // A board in error: the channel reports the error marker.
    v17.board.setDeviceError(true);
    // The same wire read 3.5 in the table above, so the changed type comes from the error state
    // and not from a lack of data.
    V17Channel channel("c", "analog_in_2");
    channel.SetVRXHardware(&v17.board);
    EXPECT_EQ(channel.GetRawUnits().type, VRX_CHANNEL_TEXT);
    channel.SetVRXHardware(nullptr);
}

// No record is ever fed to this board, so the reported type can come only from the wire name.
TEST(BoardChannelReading, X84ChannelsReportTheirKindAndWriteNothing)
{
    Bench<X84> bench;
    for (const char* wire : {"digital_out_3", "analog_in_9", "analog_out_1"}) {
        SCOPED_TRACE(wire);
        X84Channel channel("c", wire);
        channel.SetVRXHardware(&bench.board);
        EXPECT_EQ(channel.GetRawUnits().type, channel.dataType());
        VRXChannelData value;
        value.type = channel.dataType();
        // The analog member is set for the digital wire too; the write has to be refused whatever
        // the kind.
        value.value.analog = 1.0f;
        EXPECT_FALSE(channel.SetValue(value));
        channel.SetVRXHardware(nullptr);
    }
    EXPECT_EQ(bench.carrier.OutCount(), 0u);
}

TEST(BoardChannelReading, InputsAndUnboundChannelsWriteNothing)
{
    Bench<V17> v17;
    Bench<J31> j31;
    // The row without a board names an output that the V17 does take, so only the missing binding
    // can make its write fail.
    struct Case {
        VRXHardware* board;
        const char* wire;
    } cases[] = {{&v17.board, "analog_in_1"}, {&v17.board, "int_out_1"}, {&j31.board, "digital_out_1"},
                 {&j31.board, "analog_in_1"}, {nullptr, "analog_out_1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        V17Channel unbound("c", c.wire);
        std::unique_ptr<VRXChannel> channel(
            c.board ? VRXChannelFactory::Create(c.board->deviceType(), "c", c.wire) : nullptr);
        // The channel of the factory is used when the row has a board, otherwise the V17 channel
        // that is never bound.
        VRXChannel* subject = channel ? channel.get() : &unbound;
        if (c.board)
            subject->SetVRXHardware(c.board);
        VRXChannelData value;
        value.type = VRX_CHANNEL_ANALOG;
        value.value.analog = 1.0f;
        EXPECT_FALSE(subject->SetValue(value));
        if (c.board)
            subject->SetVRXHardware(nullptr);
    }
    // The counts are unsigned and cannot cancel out, so a sum of 0 means that neither board queued
    // a command.
    EXPECT_EQ(v17.carrier.OutCount() + j31.carrier.OutCount(), 0u);
}
