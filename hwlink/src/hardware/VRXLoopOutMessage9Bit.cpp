/*
 * Builds outgoing command frames and takes in received ones. Bytes 0 to 3 hold loop, address,
 * command and source type, the tag sits at 4 and the payload length at 8. Construction fills the
 * base class's buffer, SetData and ResetTag may change it, and CreateMessage has the base class
 * finish the frame. DecodeMessage goes the other way and stores the bytes before it judges them.
 */
#include "hardware/VRXLoopOutMessage9Bit.h"

#include "hardware/VRXHardware.h"

#include <cstring>

namespace HwLink {

namespace {

uint8_t SourceType(const VRXHardware* source)
{
    return source ? uint8_t(source->deviceType() & 0xFF) : 0;
}

} // namespace

VRXLoopOutMessage9Bit::VRXLoopOutMessage9Bit(VRXHardware* source, uint8_t loop, uint8_t address,
                                             uint8_t command, const char* name, const void* data,
                                             uint32_t length, VRXMessageType messageType,
                                             VRXMessagePriority priority)
    : VRXLoopOutMessage(source, length + HEADERS_SIZE, uint8_t(messageType), priority, name)
{
    uint8_t* frame = Buffer();
    frame[0] = loop;
    frame[1] = address;
    frame[2] = command;
    frame[3] = SourceType(source);
    WriteU32(4, GetNextTag());
    WriteU32(8, length);
    if (data && length)
        std::memcpy(frame + DATA_OFFSET, data, length);
}

// Capacity is raised to at least a header, so the writes to byte 3 and to the tag stay inside the
// buffer.
VRXLoopOutMessage9Bit::VRXLoopOutMessage9Bit(VRXHardware* source, uint32_t capacity)
    : VRXLoopOutMessage(source, capacity < HEADERS_SIZE ? HEADERS_SIZE : capacity, 0,
                        VRX_PRIORITY_NORMAL, nullptr)
{
    Buffer()[3] = SourceType(source);
    WriteU32(4, GetNextTag());
}

VRXLoopOutMessage9Bit::VRXLoopOutMessage9Bit(VRXHardware* source, uint8_t* bytes, uint32_t length)
    : VRXLoopOutMessage(source, bytes, length)
{
    SetRawMessage(bytes, length);
}

VRX_Error VRXLoopOutMessage9Bit::DecodeMessage(const uint8_t* bytes, uint32_t length)
{
    ReallocateRawMessage(length);
    SetRawMessage(bytes, length);
    if (length < HEADERS_SIZE)
        return VRX_BAD_CHECKSUM;
    const uint8_t* frame = Buffer();
    const uint8_t loop = frame[0];
    const uint8_t command = frame[2];
    // Where generic commands begin depends on the loop: command 200 is device specific on loop 0
    // but a generic board message on loop 1.
    if (loop == 0)
        SetMessageType(command < 239 ? VRX_DEVICE_SPECIFIC_MESSAGE : VRX_GENERIC_DEVICE_MESSAGE);
    else
        SetMessageType(command < 177 ? VRX_BOARD_SPECIFIC_MESSAGE : VRX_GENERIC_BOARD_MESSAGE);
    // The check for a full header above keeps this subtraction from wrapping. The message type
    // stays set even when the length is refused.
    if (FrameDataLength() > length - HEADERS_SIZE)
        return VRX_LENGTH_ERROR;
    return VRX_SUCCESS;
}

VRXLoopMessage::Message VRXLoopOutMessage9Bit::GetData() const
{
    return DataView();
}

void VRXLoopOutMessage9Bit::SetData(const void* bytes, uint32_t length)
{
    // Added in 64 bits, since a length near the 32-bit limit would wrap to a small sum and pass.
    if (uint64_t(length) + HEADERS_SIZE > GetCapacity())
        return;
    WriteData(bytes, length);
}

uint8_t VRXLoopOutMessage9Bit::GetLoopNumber() const
{
    return HeaderByte(0);
}

uint8_t VRXLoopOutMessage9Bit::GetAddress() const
{
    return HeaderByte(1);
}

uint8_t VRXLoopOutMessage9Bit::GetCommand() const
{
    return HeaderByte(2);
}

uint32_t VRXLoopOutMessage9Bit::GetTag() const
{
    return FrameTag();
}

void VRXLoopOutMessage9Bit::ResetTag()
{
    if (GetCapacity() < 8)
        return;
    WriteU32(4, GetNextTag());
    SetBuilt(false);
}

bool VRXLoopOutMessage9Bit::VerifyChecksum(const uint8_t* bytes, uint32_t length) const
{
    return FrameChecksumMatches(bytes, length);
}

void VRXLoopOutMessage9Bit::CreateMessage()
{
    FinishFrame();
}

} // namespace HwLink
