// Reply (or unsolicited) frame of the 9-bit loop.
//
// Status byte: bit 0 connected, bit 1 pending (busy), bit 2 error, bit 4
// output changed. With the error bit set the data is a 16-bit code followed
// by a zero-terminated text.
#pragma once

#include "hardware/VRXLoopInMessage.h"

namespace HwLink {

class VRXLoopInMessage9Bit : public VRXLoopInMessage {
public:
    static constexpr uint8_t STATUS_CONNECTED = 0x01;
    static constexpr uint8_t STATUS_PENDING = 0x02;
    static constexpr uint8_t STATUS_ERROR = 0x04;
    static constexpr uint8_t STATUS_OUTPUT_CHANGED = 0x10;
    // Largest payload a frame of maxSizeMessage bytes carries.
    static constexpr uint32_t maxDataLength = maxSizeMessage - HEADERS_SIZE;

    // Wraps received bytes without copying (type 0, no out-message).
    VRXLoopInMessage9Bit(uint8_t* bytes, uint32_t length);
    // Owned, zeroed buffer of at least 14 bytes.
    explicit VRXLoopInMessage9Bit(uint32_t capacity = maxSizeEthernetMessage);
    // Room for the reply to that command: loop, address and tag from it.
    VRXLoopInMessage9Bit(VRXLoopOutMessage* out, uint32_t capacity = maxSizeEthernetMessage);
    // Reply to out with the status byte and a copy of the data.
    VRXLoopInMessage9Bit(uint8_t status, const void* data, uint32_t length, VRXLoopOutMessage* out);
    VRXLoopInMessage9Bit(bool connected, bool pending, bool error, bool outputChanged,
                         const void* data, uint32_t length, VRXLoopOutMessage* out);
    // Unsolicited frame (no out-message, tag 0).
    VRXLoopInMessage9Bit(uint8_t loop, uint8_t address, bool connected, bool pending, bool error,
                         bool outputChanged, const void* data, uint32_t length);

    VRXMessageTransport GetMessageTransport() const override { return VRX_TRANSPORT_9BIT; }
    // Checks and takes a received reply: 1 "BadChecksum", 2 "BadTag", a
    // device error code (12 as -912), -904 "R22 Message Length Error".
    // A datagram larger than the buffer makes the buffer grow.
    VRX_Error DecodeMessage(const uint8_t* bytes, uint32_t length) override;
    Message GetData() const override;
    // A frame over maxSizeMessage bytes gives -904 and changes nothing else.
    void SetData(const void* bytes, uint32_t length) override;
    uint8_t GetAddress() const override;
    uint32_t GetTag() const override;
    bool VerifyChecksum(const uint8_t* bytes, uint32_t length) const override;
    void CreateMessage() override;
    void SetError(int16_t code) override;
    uint8_t GetStatus() const override;
    virtual unsigned GetDataType() const { return _dataType; }
    virtual void SetDataType(unsigned type) { _dataType = type; }
    virtual void SetTag(uint32_t tag);

    uint8_t GetLoopNumber() const;
    void setLoopNumber(uint8_t loop);
    void setAddress(uint8_t address);
    void setStatus(uint8_t status);

    bool GetConnected() const { return GetStatus() & STATUS_CONNECTED; }
    bool GetPending() const { return GetStatus() & STATUS_PENDING; }
    bool GetError() const { return GetStatus() & STATUS_ERROR; }
    bool GetOutputChanged() const { return GetStatus() & STATUS_OUTPUT_CHANGED; }

    bool IsPersistentMessage() const { return _persistent; }
    void SetPersistentMessage(bool persistent) { _persistent = persistent; }

    // With a message: its type, always-process flag, loop, address and tag.
    // With null: type 5, always-process from the persistent flag.
    void setOutMessage(VRXLoopOutMessage* out);

    static uint8_t StatusByte(bool connected, bool pending, bool error, bool outputChanged);

private:
    void CopyData(const void* data, uint32_t length);

    unsigned _dataType = 0;
    bool _persistent = false;
};

} // namespace HwLink
