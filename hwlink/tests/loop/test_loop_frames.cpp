/*
 * Checks 9-bit loop frames byte by byte: building commands and replies, decoding them on either
 * side, and refusing bad or oversized input. A frame is loop, address, command or status, a fourth
 * byte, a 4-byte tag, a 4-byte data length, the data and a 2-byte checksum, numbers low byte
 * first, so n data bytes make n + 14. Tags come from one counter shared by the commands, so a test
 * that expects a certain tag calls SetMasterTag before constructing its command. Decoding tests
 * mostly build bytes with ReplyFrame, feed them to DecodeMessage and then query the message.
 */
#include "LoopTestSupport.h"

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace HwLink;
using namespace LoopTest;

namespace {

// Takes a non-const message because GetRawMessage may first have to build the frame and its
// checksum. The bytes are copied, so a frame taken here stays as it was when the message changes
// later.
std::vector<uint8_t> RawBytes(VRXLoopMessage& message)
{
    const VRXLoopMessage::Message raw = message.GetRawMessage();
    return std::vector<uint8_t>(raw.data, raw.data + raw.length);
}

// The constructor draws the tag, so a test that compares whole frames must set the master tag
// before calling this.
std::unique_ptr<VRXLoopOutMessage9Bit> EchoCommand(VRXHardware* source)
{
    return std::make_unique<VRXLoopOutMessage9Bit>(source, 2, 31, 193, "SYSTEMCOMMECHO",
                                                   VRXHardware::emptyArg, 2,
                                                   VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
}

} // namespace

TEST(LoopFrame, EchoCommandMatchesGoldenBytes)
{
    StubHardware controller(R22_LOOP_CONTROLLER);
    SetMasterTag(7);
    auto echo = EchoCommand(&controller);

    // 0x02, 0x1F and 0xC1 are loop 2, address 31 and command 193; 0xF1 comes from the source
    // object; tag 7 and length 2 follow in four bytes each. The checksum is the plain sum of the
    // bytes before it: 2 + 31 + 193 + 241 + 7 + 2 = 476 = 0x01DC, stored as DC 01.
    const std::vector<uint8_t> golden = {0x02, 0x1F, 0xC1, 0xF1, 0x07, 0x00, 0x00, 0x00,
                                         0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDC, 0x01};
    EXPECT_EQ(RawBytes(*echo), golden);
    EXPECT_EQ(echo->GetLoopNumber(), 2);
    EXPECT_EQ(echo->GetAddress(), 31);
    EXPECT_EQ(echo->GetCommand(), 193);
    EXPECT_EQ(echo->GetTag(), 7u);
    EXPECT_STREQ(echo->GetCommandString(), "SYSTEMCOMMECHO");
    EXPECT_EQ(echo->GetDestination(), &controller);
    EXPECT_EQ(echo->GetPauseEngineAfterProcess(), -1);
    EXPECT_EQ(echo->GetMessageTransport(), VRX_TRANSPORT_9BIT);

    // The device side reads the same bytes back.
    VRXLoopOutMessage9Bit received(nullptr, 16);
    EXPECT_EQ(received.DecodeMessage(golden.data(), uint32_t(golden.size())), VRX_SUCCESS);
    // The type is not a field of the frame: the decoder derives it from loop and command.
    EXPECT_EQ(received.GetMessageType(), VRX_GENERIC_BOARD_MESSAGE);
    EXPECT_EQ(received.GetLoopNumber(), 2);
    EXPECT_EQ(received.GetAddress(), 31);
    EXPECT_EQ(received.GetCommand(), 193);
    EXPECT_EQ(received.GetTag(), 7u);
    EXPECT_EQ(received.GetData().length, 2u);
    EXPECT_TRUE(received.VerifyChecksum(golden.data(), uint32_t(golden.size())));
}

TEST(LoopFrame, CommandWithoutSourceOrPayloadStillCarriesTwoZeroBytes)
{
    // Four different bytes make the byte order visible: the lowest, 0x04, must land in frame[4]
    // and the highest, 0x01, in frame[7].
    SetMasterTag(0x01020304);
    VRXLoopOutMessage9Bit command(nullptr, 1, 5, 20, "X", nullptr, 2, VRX_BOARD_SPECIFIC_MESSAGE,
                                  VRX_PRIORITY_NORMAL);
    const std::vector<uint8_t> frame = RawBytes(command);
    ASSERT_EQ(frame.size(), 16u);
    EXPECT_EQ(frame[3], 0) << "no source object: device type byte 0";
    EXPECT_EQ(frame[4], 0x04);
    EXPECT_EQ(frame[7], 0x01);
    // A null payload with length 2 gives two zero bytes; the pointer must not be read.
    EXPECT_EQ(frame[12], 0);
    EXPECT_EQ(frame[13], 0);
    EXPECT_TRUE(command.VerifyChecksum(frame.data(), uint32_t(frame.size())));
}

TEST(LoopFrame, ChangingTheFrameRebuildsTheChecksum)
{
    SetMasterTag(100);
    VRXLoopOutMessage9Bit command(nullptr, 64);
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    command.SetData(payload, sizeof payload);
    std::vector<uint8_t> frame = RawBytes(command);
    // 12 bytes of header, 5 of data and 2 of checksum.
    ASSERT_EQ(frame.size(), 19u);
    EXPECT_TRUE(command.VerifyChecksum(frame.data(), 19));
    EXPECT_EQ(command.GetData().length, 5u);
    EXPECT_EQ(std::memcmp(command.GetData().data, payload, 5), 0);

    const uint32_t oldTag = command.GetTag();
    // ResetTag draws a new tag and leaves the frame unbuilt. The checksum covers the tag, so it
    // has to be recomputed, which happens at the next GetRawMessage inside RawBytes.
    command.ResetTag();
    EXPECT_NE(command.GetTag(), oldTag);
    EXPECT_FALSE(command.IsBuilt());
    frame = RawBytes(command);
    EXPECT_TRUE(command.VerifyChecksum(frame.data(), 19));

    // Data that would not fit leaves the frame alone.
    std::vector<uint8_t> tooLong(64 - 13, 0xAA);
    // 51 data bytes need 65 with header and checksum, one more than the capacity of 64. A command
    // does not grow its buffer for this, unlike a reply, and the 5 earlier bytes stay.
    command.SetData(tooLong.data(), uint32_t(tooLong.size()));
    EXPECT_EQ(command.GetData().length, 5u);
}

TEST(LoopTag, CounterHandsOutConsecutiveTagsAndWraps)
{
    // GetNextTag returns the counter's present value and then steps it, so the value set here is
    // itself the first tag handed out.
    SetMasterTag(41);
    EXPECT_EQ(VRXLoopOutMessage::GetNextTag(), 41u);
    EXPECT_EQ(VRXLoopOutMessage::GetNextTag(), 42u);

    // Constructor, GetNextTag and ResetTag draw on the same counter: they get 0xFFFFFFFF, 0 and 1
    // in turn. Zero is not skipped at the wrap.
    SetMasterTag(0xFFFFFFFFu);
    VRXLoopOutMessage9Bit last(nullptr, 0, 0, 241, "Connect", nullptr, 2,
                               VRX_GENERIC_DEVICE_MESSAGE, VRX_PRIORITY_HIGH);
    EXPECT_EQ(last.GetTag(), 0xFFFFFFFFu);
    EXPECT_EQ(VRXLoopOutMessage::GetNextTag(), 0u);
    last.ResetTag();
    EXPECT_EQ(last.GetTag(), 1u);
}

// The device side takes command frames apart and classes them by loop and command.
TEST(LoopFrame, DeviceSideDecodeClassifiesCommands)
{
    // The commands sit in pairs on either side of the border between specific and generic: 238 and
    // 239 on loop 0, which stands for the device itself, 176 and 177 on a board loop. A
    // declaredLength of -1 leaves the true length in the frame.
    struct Case {
        uint8_t loop;
        uint8_t command;
        int64_t declaredLength;
        size_t dataBytes;
        VRX_Error expected;
        uint8_t type;
    } cases[] = {
        {0, 238, -1, 2, VRX_SUCCESS, VRX_DEVICE_SPECIFIC_MESSAGE},
        {0, 239, -1, 2, VRX_SUCCESS, VRX_GENERIC_DEVICE_MESSAGE},
        {3, 176, -1, 2, VRX_SUCCESS, VRX_BOARD_SPECIFIC_MESSAGE},
        {3, 177, -1, 2, VRX_SUCCESS, VRX_GENERIC_BOARD_MESSAGE},
        {3, 177, 10, 4, VRX_LENGTH_ERROR, VRX_GENERIC_BOARD_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << int(c.loop) << " command " << int(c.command));
        // ReplyFrame serves for commands too, since the third byte holds the status in a reply and
        // the command number here.
        std::vector<uint8_t> frame = ReplyFrame(c.loop, 4, c.command, 9,
                                                std::vector<uint8_t>(c.dataBytes, 0x11),
                                                c.declaredLength);
        VRXLoopOutMessage9Bit received(nullptr, 16);
        EXPECT_EQ(received.DecodeMessage(frame.data(), uint32_t(frame.size())), c.expected);
        // Type, command and tag are filled in even when the length is refused, so these checks
        // hold for the error case as well.
        EXPECT_EQ(received.GetMessageType(), c.type);
        EXPECT_EQ(received.GetCommand(), c.command);
        EXPECT_EQ(received.GetTag(), 9u);
        if (c.expected == VRX_LENGTH_ERROR) {
            // The bogus length field must not lead the rebuild past the buffer.
            received.ResetTag();
            EXPECT_EQ(received.GetRawMessage().length, 0u);
        }
    }

    // 13 bytes are one short of the smallest frame, 12 of header and 2 of checksum. Eleven zeros
    // do add up to the zero in the last two bytes, so only the size check can turn this down.
    VRXLoopOutMessage9Bit shortFrame(nullptr, 16);
    const uint8_t tiny[13] = {};
    EXPECT_EQ(shortFrame.DecodeMessage(tiny, sizeof tiny), VRX_BAD_CHECKSUM);
}

// Replies are checked against the command they answer.
TEST(LoopReply, DecodeResultsAndTexts)
{
    // Status 0x05 is connected (0x01) plus error (0x04). With the error bit set, the data starts
    // with a signed 16-bit code, low byte first, and then the text: 0x2A 0x00 is 42, and 0x1A 0xFF
    // is 0xFF1A, or -230. Text without a terminator ends with the data.
    struct Case {
        const char* name;
        uint8_t status;
        std::vector<uint8_t> data;
        int64_t declaredLength;
        bool staleTag;
        VRX_Error code;
        const char* text;
    } cases[] = {
        {"plain reply", 0x01, {1, 2, 3, 4}, -1, false, VRX_SUCCESS, nullptr},
        {"earlier attempt", 0x01, {1, 2}, -1, true, VRX_BAD_TAG, "BadTag"},
        {"device pending code", 0x05, {0x0C, 0x00, 'B', 'u', 's', 'y', 0}, -1, false,
         VRX_BOARD_PENDING, "Busy"},
        {"device code", 0x05, {0x2A, 0x00, 'O', 'v', 'e', 'r', 0}, -1, false, 42, "Over"},
        {"negative device code", 0x05, {0x1A, 0xFF, 0}, -1, false, -230, ""},
        {"length beyond datagram", 0x01, {1, 2, 3, 4}, 10, false, VRX_LENGTH_ERROR,
         "R22 Message Length Error"},
        {"unterminated error text", 0x05, {0x2A, 0x00, 'a', 'b', 'c'}, -1, false, 42, "abc"},
        {"error bit without a code", 0x05, {}, -1, false, VRX_LENGTH_ERROR,
         "R22 Message Length Error"},
    };
    StubHardware board(Q91_BOARD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* out = new VRXLoopOutMessage9Bit(&board, 1, 3, 251, "GETVALUE", nullptr, 2,
                                              VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        // The tag is read before ResetTag moves the command on, so in the stale case the frame
        // answers an attempt that has been given up.
        const uint32_t tag = out->GetTag();
        if (c.staleTag)
            out->ResetTag();
        VRXLoopInMessage9Bit reply(out, VRXLoopMessage::maxSizeEthernetMessage);
        const std::vector<uint8_t> frame = ReplyFrame(1, 3, c.status, tag, c.data, c.declaredLength);
        const VRX_Error result = reply.DecodeMessage(frame.data(), uint32_t(frame.size()));
        EXPECT_EQ(reply.GetErrorCode(), c.code);
        // DecodeMessage returns only faults of the frame itself. An error reported by the device
        // is a good decode: the result is VRX_SUCCESS and the code is found through GetErrorCode,
        // so callers must look at both.
        if (c.code == VRX_BAD_TAG || c.code == VRX_LENGTH_ERROR)
            EXPECT_EQ(result, c.code);
        else
            EXPECT_EQ(result, VRX_SUCCESS);
        if (c.text)
            EXPECT_STREQ(reply.GetErrorMessage(), c.text);
        else
            EXPECT_EQ(reply.GetErrorMessage(), nullptr);
        // The type is taken from the command, not from the reply's bytes, so it is right even
        // after a refused frame.
        EXPECT_EQ(reply.GetMessageType(), VRX_GENERIC_BOARD_MESSAGE);
    }
}

// A length field larger than the datagram is a peer's claim, not a size to
// read: whoever looks at the data afterwards sees only the bytes that came.
TEST(LoopReply, LengthClaimBeyondTheDatagramIsNotReadable)
{
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    // The second claim would be -256 as a signed 32-bit number and so pass a signed "not too long"
    // comparison. The true length is 4 in both rounds: 18 bytes received less 14.
    const int64_t claims[] = {10, 0xFFFFFF00};
    for (const int64_t claim : claims) {
        SCOPED_TRACE(claim);
        auto* out = new VRXLoopOutMessage9Bit(nullptr, 1, 3, 240, "SENDIO", nullptr, 2,
                                              VRX_SINGLE_IO_MESSAGE, VRX_PRIORITY_HIGH);
        out->SetAlwaysProcess(true);
        VRXLoopInMessage9Bit reply(out, VRXLoopMessage::maxSizeEthernetMessage);
        const std::vector<uint8_t> frame = ReplyFrame(1, 3, 0x01, out->GetTag(), data, claim);
        EXPECT_EQ(reply.DecodeMessage(frame.data(), uint32_t(frame.size())), VRX_LENGTH_ERROR);
        EXPECT_EQ(reply.GetData().length, data.size());

        // The device side's view of a command frame with the same claim.
        VRXLoopOutMessage9Bit command(nullptr, 16);
        EXPECT_EQ(command.DecodeMessage(frame.data(), uint32_t(frame.size())), VRX_LENGTH_ERROR);
        EXPECT_EQ(command.GetData().length, data.size());

        // Wrapped bytes are held to their length as well.
        std::vector<uint8_t> bytes = frame;
        // This constructor takes the bytes without a DecodeMessage call that could report the
        // claim, so the length has to be limited here too.
        VRXLoopInMessage9Bit wrapped(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(wrapped.GetData().length, data.size());
    }
}

TEST(LoopReply, PlainReplyExposesDataAndStatusBits)
{
    auto* out = new VRXLoopOutMessage9Bit(nullptr, 1, 3, 249, "GETOUTPUT", nullptr, 2,
                                          VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    VRXLoopInMessage9Bit reply(out, VRXLoopMessage::maxSizeEthernetMessage);
    EXPECT_EQ(reply.GetTag(), out->GetTag());
    // 0x13 is 0x01 connected, 0x02 pending and 0x10 output changed; the error bit 0x04 is clear.
    const std::vector<uint8_t> frame = ReplyFrame(1, 3, 0x13, out->GetTag(), {9, 8, 7});
    ASSERT_EQ(reply.DecodeMessage(frame.data(), uint32_t(frame.size())), VRX_SUCCESS);
    EXPECT_TRUE(reply.GetConnected());
    EXPECT_TRUE(reply.GetPending());
    EXPECT_FALSE(reply.GetError());
    EXPECT_TRUE(reply.GetOutputChanged());
    EXPECT_EQ(reply.GetData().length, 3u);
    EXPECT_EQ(reply.GetData().data[2], 7);
    EXPECT_EQ(RawBytes(reply), frame);
}

TEST(LoopReply, ChecksumFailuresKeepThePreviousFrame)
{
    VRXLoopInMessage9Bit reply;
    const std::vector<uint8_t> good = ReplyFrame(2, 4, 0x01, 0, {5, 6});
    ASSERT_EQ(reply.DecodeMessage(good.data(), uint32_t(good.size())), VRX_SUCCESS);
    EXPECT_EQ(reply.GetMessageType(), VRX_SINGLE_IO_MESSAGE) << "unsolicited frame";

    // Loop and address 7 differ from the 2 and 4 of the good frame, so a header overwritten before
    // the checksum test would show.
    std::vector<uint8_t> corrupt = ReplyFrame(7, 7, 0x01, 0, {1, 1});
    corrupt.back() ^= 0x40;
    EXPECT_EQ(reply.DecodeMessage(corrupt.data(), uint32_t(corrupt.size())), VRX_BAD_CHECKSUM);
    // After a refused datagram the error code and text describe that datagram, while header and
    // data still belong to the frame before it. Check the error before using the data.
    EXPECT_EQ(reply.GetErrorCode(), VRX_BAD_CHECKSUM);
    EXPECT_STREQ(reply.GetErrorMessage(), "BadChecksum");
    EXPECT_EQ(reply.GetLoopNumber(), 2);
    EXPECT_EQ(RawBytes(reply), good);

    // 13 bytes whose last two happen to hold the sum of the others.
    std::vector<uint8_t> thirteen(11, 1);
    // Eleven ones add up to 11, stored as 11 and 0, so the sum is right and only the minimum of 14
    // bytes rejects this. Address 4 below is still the good frame's.
    thirteen.push_back(11);
    thirteen.push_back(0);
    EXPECT_EQ(reply.DecodeMessage(thirteen.data(), 13), VRX_BAD_CHECKSUM);
    EXPECT_EQ(reply.GetAddress(), 4);
}

TEST(LoopReply, TrailingBytesAreCoveredByTheChecksum)
{
    VRXLoopInMessage9Bit reply;
    std::vector<uint8_t> datagram = ReplyFrame(1, 1, 0x01, 0, {1, 2});
    // The extra bytes go between data and checksum while the length field stays at 2.
    datagram.insert(datagram.end() - 2, {0xEE, 0xEE});
    // The sum is taken over all but the last two bytes: the checksum is looked for at the end of
    // the datagram, not behind the declared data.
    uint32_t sum = 0;
    for (size_t i = 0; i + 2 < datagram.size(); ++i)
        sum += datagram[i];
    datagram[datagram.size() - 2] = uint8_t(sum);
    datagram[datagram.size() - 1] = uint8_t(sum >> 8);
    EXPECT_EQ(reply.DecodeMessage(datagram.data(), uint32_t(datagram.size())), VRX_SUCCESS);
    EXPECT_EQ(reply.GetData().length, 2u);
}

TEST(LoopReply, DatagramLargerThanTheBufferIsStillTaken)
{
    auto* out = new VRXLoopOutMessage9Bit(nullptr, 1, 3, 248, "GETCONFIGURATION", nullptr, 2,
                                          VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    // A capacity of 14 holds a frame without data only; the datagram below has 40 + 14 = 54 bytes,
    // so the buffer has to grow during the decode.
    VRXLoopInMessage9Bit reply(out, 14);
    const std::vector<uint8_t> frame = ReplyFrame(1, 3, 0x01, out->GetTag(), std::vector<uint8_t>(40, 3));
    EXPECT_EQ(reply.DecodeMessage(frame.data(), uint32_t(frame.size())), VRX_SUCCESS);
    EXPECT_EQ(reply.GetData().length, 40u);
    EXPECT_EQ(RawBytes(reply), frame);
}

TEST(LoopReply, BuiltErrorFramesCarryCodeAndText)
{
    struct Case {
        uint32_t capacity;
        const char* text;
        std::vector<uint8_t> expectedData;
    } cases[] = {
        {64, nullptr, {0x1A, 0xFF, 'E', 'R', 'R', 'O', 'R', ':', ' ', '-', '2', '3', '0', 0}},
        {64, "bad range", {0x1A, 0xFF, 'b', 'a', 'd', ' ', 'r', 'a', 'n', 'g', 'e', 0}},
        // 34 bytes leave room for 17 characters of text.
        {34, "a long device text",
         {0x1A, 0xFF, 'a', ' ', 'l', 'o', 'n', 'g', ' ', 'd', 'e', 'v', 'i', 'c', 'e', ' ', 't', 'e', 'x', 0}},
        {34, "", {0x1A, 0xFF, 0}},
        {20, "ignored", {0x1A, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        VRXLoopInMessage9Bit message(c.capacity);
        // The code goes in first: it sets the error bit and a default text, "ERROR: -230", which
        // SetErrorMessage then replaces. An empty text replaces it too, leaving just the
        // terminator.
        message.SetError(VRX_CORRUPT_MESSAGE);
        if (c.text)
            message.SetErrorMessage(c.text);
        EXPECT_TRUE(message.GetError()) << "code sets the error bit";
        const std::vector<uint8_t> frame = RawBytes(message);
        ASSERT_EQ(frame.size(), c.expectedData.size() + 14);
        EXPECT_TRUE(message.VerifyChecksum(frame.data(), uint32_t(frame.size())));
        // Skips the 12 header bytes and the checksum. At capacity 34 the sum is 14 + 2 for the
        // code + 17 characters + 1 terminator; at 20 the text is dropped altogether, not cut
        // short.
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 12, frame.end() - 2), c.expectedData);
    }

    // 17 bytes leave 3 beside header and checksum, and the frame stays without data.
    VRXLoopInMessage9Bit tiny(17);
    tiny.SetError(VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(tiny.GetRawMessage().length, 14u) << "no room for an error payload";
}

TEST(LoopReply, OversizedFramesAreRefused)
{
    std::vector<uint8_t> big(VRXLoopInMessage9Bit::maxDataLength + 1, 0x5A);
    // One byte over the limit: the message is still constructed, but empty and with the error set,
    // so a caller has to ask for the error code.
    VRXLoopInMessage9Bit refused(0x01, big.data(), uint32_t(big.size()), nullptr);
    EXPECT_EQ(refused.GetErrorCode(), VRX_LENGTH_ERROR);
    EXPECT_EQ(refused.GetData().length, 0u);

    VRXLoopInMessage9Bit largest(0x01, big.data(), uint32_t(big.size() - 1), nullptr);
    EXPECT_EQ(largest.GetErrorCode(), VRX_SUCCESS);
    EXPECT_EQ(largest.GetRawMessage().length, VRXLoopMessage::maxSizeMessage);

    VRXLoopInMessage9Bit filled;
    filled.SetData(big.data(), 100);
    EXPECT_EQ(filled.GetData().length, 100u);
    // A refused SetData sets the error and keeps the 100 bytes already there.
    filled.SetData(big.data(), uint32_t(big.size()));
    EXPECT_EQ(filled.GetErrorCode(), VRX_LENGTH_ERROR);
    EXPECT_EQ(filled.GetData().length, 100u);
    filled.SetData(big.data(), 4000);
    EXPECT_EQ(filled.GetData().length, 4000u) << "the buffer grows beyond one datagram";
    // 4000 data bytes plus 14.
    EXPECT_EQ(filled.GetCapacity(), 4014u);
}

TEST(LoopReply, ReplyAndUnsolicitedConstructorsFillTheHeader)
{
    auto* out = new VRXLoopOutMessage9Bit(nullptr, 4, 9, 240, "SENDIO", nullptr, 2,
                                          VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_LOW);
    out->SetAlwaysProcess(true);
    const uint8_t data[] = {1, 2, 3};
    // Loop, address, tag, type, priority and the always-process flag come from the command; the
    // four flags make up the status, here connected 0x01 and output changed 0x10.
    VRXLoopInMessage9Bit reply(true, false, false, true, data, 3, out);
    EXPECT_EQ(reply.GetLoopNumber(), 4);
    EXPECT_EQ(reply.GetAddress(), 9);
    EXPECT_EQ(reply.GetTag(), out->GetTag());
    EXPECT_EQ(reply.GetStatus(), 0x11);
    EXPECT_TRUE(reply.GetAlwaysProcess());
    EXPECT_EQ(reply.GetMessageType(), VRX_GENERIC_BOARD_MESSAGE);
    EXPECT_EQ(reply.GetPriority(), VRX_PRIORITY_LOW);

    VRXLoopInMessage9Bit unsolicited(2, 6, true, true, false, false, data, 3);
    EXPECT_EQ(unsolicited.GetOutMessage(), nullptr);
    EXPECT_EQ(unsolicited.GetTag(), 0u);
    EXPECT_EQ(unsolicited.GetStatus(), 0x03);
    const std::vector<uint8_t> frame = RawBytes(unsolicited);
    VRXLoopInMessage9Bit decoded;
    EXPECT_EQ(decoded.DecodeMessage(frame.data(), uint32_t(frame.size())), VRX_SUCCESS);
    // With no command to take a type from, a decoded frame counts as a single I/O message.
    EXPECT_EQ(decoded.GetMessageType(), VRX_SINGLE_IO_MESSAGE);

    uint32_t value = 0;
    // Three bytes are not enough for a 32-bit value; the four below are read low byte first.
    EXPECT_FALSE(decoded.GetDataAsUnsigned(&value));
    const uint8_t word[] = {0x78, 0x56, 0x34, 0x12};
    decoded.SetData(word, 4);
    EXPECT_TRUE(decoded.GetDataAsUnsigned(&value));
    EXPECT_EQ(value, 0x12345678u);
}

TEST(LoopMessage, AdoptedBytesStayTheCallers)
{
    // Adopting bytes into a message that owned a buffer: the old buffer goes,
    // the caller's bytes survive the message.
    std::vector<uint8_t> frame = ReplyFrame(1, 2, 0x01, 5, {1, 2});
    {
        VRXLoopInMessage9Bit message;
        // Adopting does not copy: the message points at the caller's bytes, which must outlive it.
        message.SetRawMessageFast(frame.data(), uint32_t(frame.size()));
        EXPECT_EQ(message.GetRawMessage().data, frame.data());
        EXPECT_EQ(message.GetTag(), 5u);
    }
    // Read after the message's destructor has run, which must not have freed the vector's storage.
    EXPECT_EQ(frame[0], 1);

    VRXLoopInMessage9Bit grown(frame.data(), uint32_t(frame.size()));
    // Reallocating moves the message from the caller's bytes to a buffer of its own and copies the
    // header over.
    grown.ReallocateRawMessage(64);
    EXPECT_EQ(grown.GetCapacity(), 64u);
    EXPECT_EQ(grown.GetTag(), 5u) << "header kept when the buffer moves";
    EXPECT_NE(grown.GetRawMessage().data, frame.data());
}
