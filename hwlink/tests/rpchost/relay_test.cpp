// The host's relay of loop frames: a command goes to the out-message target
// and the reply frame comes back into the caller's buffer of 1500 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost.h"

using namespace HwLink;

namespace {

// Answers a synchronous command with a reply of replyBytes data bytes
// through the host's in-message entry, as the reply path does.
class RelayTarget : public VRXHardware {
public:
    // Starts out accepting and replying with no data bytes; each test row overwrites the public
    // fields before it sends a command.
    RelayTarget() : VRXHardware("target", R58_DEVICE, 0) {}

    // The reply is handed to the host from inside this call, so it arrives before the command
    // itself has been accepted or refused. With reply false the host gets nothing and has to end
    // the wait itself.
    bool ProcessSynchronousMessage(VRXLoopOutMessage* message) override
    {
        if (reply) {
            std::vector<uint8_t> data(replyBytes, 0x42);
            auto* in = new VRXLoopInMessage9Bit(VRXLoopInMessage9Bit::STATUS_CONNECTED, data.data(),
                                                uint32_t(data.size()), message);
            // The frame is copied before the hand-over, so the test never has to read the message
            // once the host has it.
            const VRXLoopMessage::Message raw = in->GetRawMessage();
            sentFrame.assign(raw.data, raw.data + raw.length);
            EXPECT_TRUE(host->ProcessInMessage(in));
        }
        // Independent of reply: a target can accept a command and still stay silent, which is the
        // case of the reply that never comes.
        return accept;
    }

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*, uint32_t,
                                         VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    // Must be set before a command that is to be answered, since the reply goes through this
    // pointer without a check.
    VRXRPCHost* host = nullptr;
    bool accept = true;
    bool reply = true;
    uint32_t replyBytes = 0;
    // The whole raw frame, headers included, so the comparison covers more than the data bytes.
    std::vector<uint8_t> sentFrame;
};

TEST(RPCHostRelay, CopiesTheReplyFrameIntoTheCallersBuffer)
{
    struct Case {
        const char* name;
        bool accept, reply;
        // Counts data bytes only. The row that just fits therefore subtracts HEADERS_SIZE, so that
        // headers and data together come to VRX_MAX_LOOP_FRAME, while 2000 is over 1500 even
        // before the headers are added.
        uint32_t replyBytes;
        bool expected;
        bool copied;
    } cases[] = {
        {"short reply", true, true, 4, true, true},
        {"reply that just fits", true, true, VRX_MAX_LOOP_FRAME - VRXLoopMessage::HEADERS_SIZE, true, true},
        {"reply longer than the buffer", true, true, 2000, false, false},
        {"reply that never comes", true, false, 0, false, false},
        {"target refuses the command", false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and target for each row keep a pending command or an old frame from reaching
        // the next one.
        VRXRPCHost host("127.0.0.1", "relay", nullptr);
        host.setSynchronousTimeout(200);
        RelayTarget target;
        target.host = &host;
        target.accept = c.accept;
        target.reply = c.reply;
        target.replyBytes = c.replyBytes;
        host.SetOutMessageTarget(&target);

        // A guard area behind the 1500 bytes shows any copy past them.
        std::vector<char> buffer(VRX_MAX_LOOP_FRAME + 64, char(0x7E));
        // The length starts at 0 and the failing rows expect 0 afterwards, so a refused or
        // oversized reply must not leave a partial length behind.
        LoopFrameBuffer reply{0, buffer.data()};
        std::unique_ptr<VRXLoopOutMessage9Bit> command(
            new VRXLoopOutMessage9Bit(&host, 1, 2, 3, "TEST", nullptr, 0, VRX_BOARD_SPECIFIC_MESSAGE,
                                      VRX_PRIORITY_NORMAL));
        EXPECT_EQ(host.ProcessSynchronousMessage(command.get(), &reply), c.expected);
        if (c.copied) {
            // Has to be an ASSERT: memcmp below reads reply.length bytes from both buffers, and a
            // wrong length could run past sentFrame.
            ASSERT_EQ(reply.length, target.sentFrame.size());
            EXPECT_EQ(std::memcmp(buffer.data(), target.sentFrame.data(), reply.length), 0);
        } else {
            EXPECT_EQ(reply.length, 0u);
        }
        for (size_t i = VRX_MAX_LOOP_FRAME; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], char(0x7E)) << i;

        // Nothing is pending afterwards: a late reply is not taken.
        VRXLoopInMessage9Bit late(uint8_t(0), nullptr, 0, nullptr);
        // This holds for the successful rows as well as the failed ones: a command takes one reply
        // at most. The message is a local object here, so the host must not keep it.
        EXPECT_FALSE(host.ProcessInMessage(&late));
    }
}

} // namespace
