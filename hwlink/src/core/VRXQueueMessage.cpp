/*
 * Stores a command number with a bounded copy of its payload; rejected input leaves the earlier
 * content unchanged.
 */
#include "core/VRXQueueMessage.h"

#include <cstring>

namespace HwLink {

VRXQueueMessage::VRXQueueMessage() : _command(0), _data{}, _length(0) {}

VRXQueueMessage::VRXQueueMessage(const void* data, uint32_t length) : VRXQueueMessage()
{
    SetData(data, length);
}

bool VRXQueueMessage::SetData(const void* data, uint32_t length)
{
    if (!data || length < 1 || length > MAX_DATA_LENGTH)
        return false;
    // memmove permits a source that overlaps this message's own buffer.
    std::memmove(_data, data, length);
    _length = length;
    return true;
}

void VRXQueueMessage::SetData(const char* text)
{
    if (!text)
        return;
    const size_t n = strnlen(text, MAX_DATA_LENGTH);
    std::memmove(_data, text, n);
    // n is at most 2099, the last index of the array.
    _data[n] = 0;
    _length = static_cast<uint32_t>(n);
}

} // namespace HwLink
