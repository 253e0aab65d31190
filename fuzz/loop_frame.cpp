// Loop frames arrive from loop controllers over UDP: decoding any bytes, as
// a reply to one of our commands or as a command frame, must never read or
// write outside the frame, and what the message then reports must lie
// inside its buffer.
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopMessage.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <cstdint>
#include <cstring>

using namespace HwLink;

namespace {

volatile uint8_t sink;

void touch(const VRXLoopMessage::Message& m)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; m.data && i < m.length; ++i)
        sum = static_cast<uint8_t>(sum + m.data[i]);
    sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > VRXLoopMessage::maxSizeMessage + 64)
        return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    {
        // The reply owns the command it answers.
        auto* command = new VRXLoopOutMessage9Bit(nullptr, 1, 3, 251, "GETVALUE", nullptr, 2,
                                                  VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        VRXLoopInMessage9Bit reply(command, VRXLoopMessage::maxSizeEthernetMessage);
        reply.DecodeMessage(data, length);
        touch(reply.GetData());
        if (const char* text = reply.GetErrorMessage())
            sink = static_cast<uint8_t>(std::strlen(text));
    }
    {
        VRXLoopOutMessage9Bit received(nullptr, 16);
        received.DecodeMessage(data, length);
        touch(received.GetData());
    }
    return 0;
}
