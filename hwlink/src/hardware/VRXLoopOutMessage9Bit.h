// Command frame of the 9-bit loop.
#pragma once

#include "hardware/VRXLoopOutMessage.h"

namespace HwLink {

class VRXLoopOutMessage9Bit : public VRXLoopOutMessage {
public:
    // The form every GetLoopOutMessage uses. A null payload sends length
    // zero bytes. Takes a new tag.
    VRXLoopOutMessage9Bit(VRXHardware* source, uint8_t loop, uint8_t address, uint8_t command,
                          const char* name, const void* data, uint32_t length,
                          VRXMessageType messageType, VRXMessagePriority priority);
    // Empty command frame with a new tag: type 0, priority 1, no name.
    VRXLoopOutMessage9Bit(VRXHardware* source, uint32_t capacity);
    // Wraps an already built frame (not copied, not owned).
    VRXLoopOutMessage9Bit(VRXHardware* source, uint8_t* bytes, uint32_t length);

    VRXMessageTransport GetMessageTransport() const override { return VRX_TRANSPORT_9BIT; }
    // Device side: takes a received command frame. 1 when shorter than a
    // header, -904 when its length field exceeds the bytes, else 0.
    VRX_Error DecodeMessage(const uint8_t* bytes, uint32_t length) override;
    Message GetData() const override;
    // Ignored when the frame would not fit the buffer.
    void SetData(const void* bytes, uint32_t length) override;
    uint8_t GetAddress() const override;
    uint32_t GetTag() const override;
    bool VerifyChecksum(const uint8_t* bytes, uint32_t length) const override;
    void CreateMessage() override;
    uint8_t GetCommand() const override;
    void ResetTag() override;

    uint8_t GetLoopNumber() const;
};

} // namespace HwLink
