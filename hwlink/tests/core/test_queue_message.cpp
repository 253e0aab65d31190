/*
 * Checks how a queue message stores its command and data, mainly at the length limits. The byte
 * and text forms of SetData differ: bytes of an unacceptable length are refused and the old
 * content stays, while long text is cut to fit. Each case uses a fresh message, so no result
 * depends on an earlier row.
 */
#include "core/VRXQueueMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace HwLink;

namespace {

TEST(QueueMessage, NewMessageIsEmpty)
{
    VRXQueueMessage message;
    EXPECT_EQ(message.GetCommand(), 0u);
    EXPECT_EQ(message.GetDataLength(), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(message.GetData()), "");
}

TEST(QueueMessage, SetDataBytesAcceptsOneTo2099)
{
    const std::vector<unsigned char> source(3000, 0xA5);
    struct Case { const void* data; uint32_t length; bool stored; };
    const Case cases[] = {
        {source.data(), 1, true}, {source.data(), 2099, true}, {source.data(), 0, false},
        {source.data(), 2100, false}, {source.data(), 0xFFFFFFFFu, false}, {nullptr, 10, false},
    };
    for (const Case& c : cases) {
        VRXQueueMessage message;
        // Earlier content makes a refusal visible: both the text and its length of 4 must survive.
        message.SetData("prev");
        EXPECT_EQ(message.SetData(c.data, c.length), c.stored) << c.length;
        if (c.stored) {
            EXPECT_EQ(message.GetDataLength(), c.length);
            EXPECT_EQ(std::memcmp(message.GetData(), source.data(), c.length), 0);
        } else {
            EXPECT_EQ(message.GetDataLength(), 4u) << c.length;
            EXPECT_STREQ(reinterpret_cast<const char*>(message.GetData()), "prev");
        }
    }
}

TEST(QueueMessage, ConstructorTakesTheSameLengths)
{
    const unsigned char bytes[2100] = {1, 2, 3};
    EXPECT_EQ(VRXQueueMessage(bytes, 3).GetDataLength(), 3u);
    EXPECT_EQ(VRXQueueMessage(bytes, 2099).GetDataLength(), 2099u);
    // A constructor has no result to return, so refused data shows only as length 0.
    EXPECT_EQ(VRXQueueMessage(bytes, 2100).GetDataLength(), 0u);
    EXPECT_EQ(VRXQueueMessage(nullptr, 3).GetDataLength(), 0u);
    EXPECT_EQ(VRXQueueMessage(bytes, 3).GetCommand(), 0u);
}

TEST(QueueMessage, SetDataTextIsCutTo2099)
{
    struct Case { size_t length; uint32_t stored; };
    for (const Case& c : {Case{0, 0}, Case{12, 12}, Case{2099, 2099}, Case{2100, 2099}, Case{3000, 2099}}) {
        const std::string text(c.length, 'p');
        VRXQueueMessage message;
        message.SetData(text.c_str());
        EXPECT_EQ(message.GetDataLength(), c.stored) << c.length;
        // Reading back as a C string also checks that a zero follows the data, even at the full
        // 2099 characters.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.GetData())), text.substr(0, c.stored));
    }
    VRXQueueMessage message;
    message.SetData("kept");
    // Null text is ignored and does not clear the message.
    message.SetData(static_cast<const char*>(nullptr));
    EXPECT_STREQ(reinterpret_cast<const char*>(message.GetData()), "kept");
    EXPECT_EQ(message.GetDataLength(), 4u);
}

TEST(QueueMessage, AssignmentCopiesTheWholeRecord)
{
    VRXQueueMessage a;
    a.SetCommand(42);
    a.SetData("payload");
    VRXQueueMessage b;
    // Longer than "payload", so a copy that stopped at the source's length would leave part of
    // this text behind. Comparing all DATA_SIZE bytes would reveal it.
    b.SetData("something longer");
    b = a;
    EXPECT_EQ(b.GetCommand(), 42u);
    EXPECT_EQ(b.GetDataLength(), 7u);
    EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), VRXQueueMessage::DATA_SIZE), 0);
}

} // namespace
