// Base of the loop messages: owns (or wraps) the raw bytes of one loop frame.
//
// Frame layout, all multi-byte fields little-endian:
//   0 loop number, 1 address, 2 command (out) / status (in), 3 device type of
//   the sender (out) / 0 (in), 4..7 tag, 8..11 data length N, 12.. data,
//   12+N..13+N 16-bit byte sum of everything before it.
#pragma once

#include "core/VRXTypes.h"

#include <cstdint>

namespace HwLink {

// Transport of a loop message; 1 is the 9-bit loop, the only one there is.
enum VRXMessageTransport : int32_t {
    VRX_TRANSPORT_9BIT = 1
};

class VRXLoopMessage {
public:
    // A view of bytes owned by the message: a length and a pointer.
    struct Message {
        uint32_t length = 0;
        uint8_t* data = nullptr;
    };

    static constexpr uint32_t HEADERS_SIZE = 14;
    static constexpr uint32_t DATA_OFFSET = 12;
    // Largest in-frame.
    static constexpr uint32_t maxSizeMessage = 149998;
    // Buffer of an in-message that receives one datagram.
    static constexpr uint32_t maxSizeEthernetMessage = 1500;

    // Allocates and owns a zeroed buffer of that many bytes; frame not built.
    VRXLoopMessage(uint32_t capacity, uint8_t messageType);
    // Wraps the bytes without copying and without ownership.
    VRXLoopMessage(uint8_t* bytes, uint32_t length);
    virtual ~VRXLoopMessage();

    VRXLoopMessage(const VRXLoopMessage&) = delete;
    VRXLoopMessage& operator=(const VRXLoopMessage&) = delete;

    virtual VRXMessageTransport GetMessageTransport() const = 0;
    virtual VRX_Error DecodeMessage(const uint8_t* bytes, uint32_t length) = 0;
    // Data part of the frame: its length field and a pointer to offset 12;
    // a length beyond the bytes the frame holds is cut to them.
    virtual Message GetData() const = 0;
    virtual void SetData(const void* bytes, uint32_t length) = 0;
    virtual uint8_t GetAddress() const = 0;
    virtual uint32_t GetTag() const = 0;
    virtual uint16_t CalculateChecksum(const uint8_t* bytes, uint32_t length) const;
    virtual bool VerifyChecksum(const uint8_t* bytes, uint32_t length) const = 0;
    // Writes the checksum (and whatever else the frame needs) and the raw view.
    virtual void CreateMessage() = 0;

    uint8_t GetMessageType() const { return _messageType; }
    void SetMessageType(uint8_t type) { _messageType = type; }
    bool GetAlwaysProcess() const { return _alwaysProcess; }
    void SetAlwaysProcess(bool always) { _alwaysProcess = always; }

    // Builds the frame when needed; {length, bytes} of the whole frame.
    Message GetRawMessage();
    // Copies a frame that fits the buffer (nothing happens otherwise).
    void SetRawMessage(const uint8_t* bytes, uint32_t length);
    // Adopts the bytes in place of the buffer, without copying or owning them.
    void SetRawMessageFast(uint8_t* bytes, uint32_t length);
    // Grows the buffer to size bytes, keeping what was written.
    void ReallocateRawMessage(uint32_t size);

    // True and the value when the data part is exactly 4 bytes.
    bool GetDataAsUnsigned(uint32_t* value) const;

    uint32_t GetCapacity() const { return _capacity; }
    bool IsBuilt() const { return _built; }

protected:
    uint8_t* Buffer() const { return _buffer; }
    void SetBuilt(bool built) { _built = built; }
    void SetRawView(uint32_t length) { _raw.length = length; _raw.data = _buffer; }

    // Little-endian field access inside the buffer (callers check the bounds).
    uint32_t ReadU32(uint32_t offset) const;
    void WriteU32(uint32_t offset, uint32_t value);
    uint16_t ReadU16(uint32_t offset) const;
    void WriteU16(uint32_t offset, uint16_t value);

    // Data length field, 0 while the buffer cannot hold a header.
    uint32_t FrameDataLength() const;
    // The data length field, cut to the data bytes the frame really holds
    // (a received frame may claim more than the datagram carried).
    uint32_t ReadableDataLength() const;
    // Checksum and raw view over header and N data bytes; a length field
    // the buffer cannot hold leaves the frame unbuilt with an empty view.
    void FinishFrame();

    // What the frames of both directions share.
    // {readable data length, offset 12}; empty while no header fits.
    Message DataView() const;
    // Copies (or, without bytes, zeroes) length data bytes and sets the
    // length field; the caller has made room.
    void WriteData(const void* bytes, uint32_t length);
    // A header byte, 0 while the buffer is shorter.
    uint8_t HeaderByte(uint32_t offset) const { return _capacity > offset ? _buffer[offset] : 0; }
    uint32_t FrameTag() const { return _capacity >= 8 ? ReadU32(4) : 0; }
    // At least a header, and the last two bytes hold the sum of the others.
    bool FrameChecksumMatches(const uint8_t* bytes, uint32_t length) const;

private:
    Message _raw;
    uint32_t _capacity;
    uint8_t _messageType;
    bool _ownsBuffer;
    bool _alwaysProcess;
    bool _built;
    uint8_t* _buffer;
};

} // namespace HwLink
