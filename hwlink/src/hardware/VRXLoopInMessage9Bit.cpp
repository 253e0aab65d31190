/*
 * Fills and parses the reply frames of the loop. Constructors and setters write into the buffer
 * and mark the frame unbuilt, so the next GetRawMessage calls CreateMessage to add an error
 * payload and the checksum. In the other direction DecodeMessage checks a datagram, copies it in
 * and extracts any device error. Errors live both in the stored code and in the frame's status
 * bit; the qualified base SetError touches the code alone.
 */
#include "hardware/VRXLoopInMessage9Bit.h"

#include "hardware/VRXLoopOutMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace HwLink {

namespace {

uint32_t AtLeastHeader(uint32_t capacity)
{
    return std::max<uint32_t>(capacity, VRXLoopMessage::HEADERS_SIZE);
}

// Room for the copy constructors: data, header and some slack for an error
// payload. Oversized data is refused, so it gets no buffer either.
uint32_t CopyCapacity(uint32_t length)
{
    // Testing first keeps length + 34 from wrapping. Ten data bytes get 44, of which 20 are spare;
    // the 34 of a refused length still holds an error text of 17 characters.
    return length > VRXLoopInMessage9Bit::maxDataLength ? 34 : length + 34;
}

} // namespace

uint8_t VRXLoopInMessage9Bit::StatusByte(bool connected, bool pending, bool error, bool outputChanged)
{
    return uint8_t((connected ? STATUS_CONNECTED : 0) | (pending ? STATUS_PENDING : 0)
                   | (error ? STATUS_ERROR : 0) | (outputChanged ? STATUS_OUTPUT_CHANGED : 0));
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(uint8_t* bytes, uint32_t length)
    : VRXLoopInMessage(bytes, length)
{
    // The pointer is the buffer itself, so nothing is copied; the call marks the frame built,
    // which keeps GetRawMessage from running CreateMessage over received bytes.
    SetRawMessage(bytes, length);
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(uint32_t capacity)
    : VRXLoopInMessage(AtLeastHeader(capacity), 0)
{
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(VRXLoopOutMessage* out, uint32_t capacity)
    : VRXLoopInMessage(AtLeastHeader(capacity), 0)
{
    setOutMessage(out);
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(uint8_t status, const void* data, uint32_t length,
                                           VRXLoopOutMessage* out)
    : VRXLoopInMessage(CopyCapacity(length), 0)
{
    setOutMessage(out);
    // The status must be in place before CopyData, which may add the error bit to it when the data
    // is oversized.
    Buffer()[2] = status;
    CopyData(data, length);
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(bool connected, bool pending, bool error,
                                           bool outputChanged, const void* data, uint32_t length,
                                           VRXLoopOutMessage* out)
    : VRXLoopInMessage9Bit(StatusByte(connected, pending, error, outputChanged), data, length, out)
{
}

VRXLoopInMessage9Bit::VRXLoopInMessage9Bit(uint8_t loop, uint8_t address, bool connected,
                                           bool pending, bool error, bool outputChanged,
                                           const void* data, uint32_t length)
    : VRXLoopInMessage(CopyCapacity(length), VRX_SINGLE_IO_MESSAGE)
{
    Buffer()[0] = loop;
    Buffer()[1] = address;
    Buffer()[2] = StatusByte(connected, pending, error, outputChanged);
    CopyData(data, length);
}

void VRXLoopInMessage9Bit::CopyData(const void* data, uint32_t length)
{
    if (length > maxDataLength) {
        // The length field stays 0 here, so CreateMessage can put the error payload where the data
        // would have gone.
        SetError(VRX_LENGTH_ERROR);
        return;
    }
    if (data && length)
        std::memcpy(Buffer() + DATA_OFFSET, data, length);
    WriteU32(8, length);
    SetBuilt(false);
}

// With a command this writes into bytes 0 to 7 unchecked, so the buffer must hold them.
// GetRawMessage may build the command's frame as a side effect; an empty frame gives loop 0.
void VRXLoopInMessage9Bit::setOutMessage(VRXLoopOutMessage* out)
{
    SetOutMessagePointer(out);
    if (!out) {
        SetMessageType(VRX_SINGLE_IO_MESSAGE);
        SetAlwaysProcess(IsPersistentMessage());
        return;
    }
    SetMessageType(out->GetMessageType());
    SetAlwaysProcess(out->GetAlwaysProcess());
    // The out-message may be any transport; its frame bytes hold loop and address.
    const Message frame = out->GetRawMessage();
    uint8_t* own = Buffer();
    own[0] = frame.length > 0 ? frame.data[0] : 0;
    own[1] = out->GetAddress();
    own[3] = 0;
    WriteU32(4, out->GetTag());
    SetBuilt(false);
}

// The checksum is tested before the buffer is touched, so a damaged datagram leaves the previous
// bytes in place. A device error still returns VRX_SUCCESS and shows in GetErrorCode. The base
// SetError is used because the override could alter the received status byte.
VRX_Error VRXLoopInMessage9Bit::DecodeMessage(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || length < HEADERS_SIZE || !VerifyChecksum(bytes, length)) {
        VRXLoopInMessage::SetError(VRX_BAD_CHECKSUM);
        SetErrorMessage("BadChecksum");
        return VRX_BAD_CHECKSUM;
    }

    // Growing comes first, since SetRawMessage silently ignores a frame larger than the capacity.
    ReallocateRawMessage(length);
    SetRawMessage(bytes, length);

    VRXLoopOutMessage* out = GetOutMessage();
    if (out && GetTag() != out->GetTag()) {
        VRXLoopInMessage::SetError(VRX_BAD_TAG);
        SetErrorMessage("BadTag");
        return VRX_BAD_TAG;
    }

    const uint32_t declared = FrameDataLength();
    const uint32_t received = length - HEADERS_SIZE;
    if (GetStatus() & STATUS_ERROR) {
        // Only what the datagram carries is read: a short or unterminated
        // error payload must not lead us past the received bytes.
        const uint32_t available = std::min(declared, received);
        // A 20-byte datagram carries 6 data bytes; if it declares 10, only 6 count: 2 of code and
        // at most 4 of text.
        if (available < 2) {
            VRXLoopInMessage::SetError(VRX_LENGTH_ERROR);
            SetErrorMessage("R22 Message Length Error");
            return VRX_LENGTH_ERROR;
        }
        const int16_t code = int16_t(ReadU16(DATA_OFFSET));
        // Stored unchanged, a device's pending code would make a finished reply look like a result
        // still awaited.
        VRXLoopInMessage::SetError(code == VRX_PENDING ? int16_t(VRX_BOARD_PENDING) : code);
        const char* text = reinterpret_cast<const char*>(Buffer() + DATA_OFFSET + 2);
        const size_t textLength = strnlen(text, available - 2);
        const std::string copy(text, textLength);
        SetErrorMessage(copy.c_str());
    } else if (declared > received) {
        VRXLoopInMessage::SetError(VRX_LENGTH_ERROR);
        SetErrorMessage("R22 Message Length Error");
        return VRX_LENGTH_ERROR;
    } else {
        ClearErrorCode();
    }

    if (!out)
        SetMessageType(VRX_SINGLE_IO_MESSAGE);
    return VRX_SUCCESS;
}

VRXLoopMessage::Message VRXLoopInMessage9Bit::GetData() const
{
    return DataView();
}

void VRXLoopInMessage9Bit::SetData(const void* bytes, uint32_t length)
{
    // Summed in 64 bits, because a length near 2^32 would wrap to a small number and pass.
    if (uint64_t(length) + HEADERS_SIZE > maxSizeMessage) {
        VRXLoopInMessage::SetError(VRX_LENGTH_ERROR);
        return;
    }
    ReallocateRawMessage(length + HEADERS_SIZE);
    WriteData(bytes, length);
}

uint8_t VRXLoopInMessage9Bit::GetLoopNumber() const
{
    return HeaderByte(0);
}

uint8_t VRXLoopInMessage9Bit::GetAddress() const
{
    return HeaderByte(1);
}

uint8_t VRXLoopInMessage9Bit::GetStatus() const
{
    return HeaderByte(2);
}

uint32_t VRXLoopInMessage9Bit::GetTag() const
{
    return FrameTag();
}

void VRXLoopInMessage9Bit::setLoopNumber(uint8_t loop)
{
    // A buffer too short for the field makes this a no-op. Clearing the built flag has the
    // checksum recomputed, as in the setters below.
    if (GetCapacity() > 0) {
        Buffer()[0] = loop;
        SetBuilt(false);
    }
}

void VRXLoopInMessage9Bit::setAddress(uint8_t address)
{
    if (GetCapacity() > 1) {
        Buffer()[1] = address;
        SetBuilt(false);
    }
}

void VRXLoopInMessage9Bit::setStatus(uint8_t status)
{
    if (GetCapacity() > 2) {
        Buffer()[2] = status;
        SetBuilt(false);
    }
}

void VRXLoopInMessage9Bit::SetTag(uint32_t tag)
{
    if (GetCapacity() >= 8) {
        WriteU32(4, tag);
        SetBuilt(false);
    }
}

void VRXLoopInMessage9Bit::SetError(int16_t code)
{
    VRXLoopInMessage::SetError(code);
    if (code != 0 && GetCapacity() > 2 && !(Buffer()[2] & STATUS_ERROR)) {
        Buffer()[2] |= STATUS_ERROR;
        SetBuilt(false);
    }
}

bool VRXLoopInMessage9Bit::VerifyChecksum(const uint8_t* bytes, uint32_t length) const
{
    return FrameChecksumMatches(bytes, length);
}

void VRXLoopInMessage9Bit::CreateMessage()
{
    const uint32_t capacity = GetCapacity();
    // The payload replaces the data only when there is none or a text is set; a bare code beside
    // real data leaves it intact.
    if (GetErrorCode() != 0 && (FrameDataLength() == 0 || GetErrorMessage()) && capacity >= 18) {
        uint8_t* data = Buffer() + DATA_OFFSET;
        WriteU16(DATA_OFFSET, uint16_t(int16_t(GetErrorCode())));
        data[2] = 0;
        uint32_t n = 3;
        if (capacity > 31) {
            char fallback[16];
            const char* text = GetErrorMessage();
            if (!text) {
                std::snprintf(fallback, sizeof fallback, "ERROR: %hd", int16_t(GetErrorCode()));
                text = fallback;
            }
            // The 17 bytes held back are 12 of header, 2 of code, the terminator and 2 of
            // checksum. Code -904 without a text becomes "ERROR: -904", so n is 14 and the frame
            // 28 bytes.
            const size_t length = std::min<size_t>(std::strlen(text), capacity - 17);
            std::memcpy(data + 2, text, length);
            data[2 + length] = 0;
            n = uint32_t(2 + length + 1);
        }
        WriteU32(8, n);
    }
    FinishFrame();
}

} // namespace HwLink
