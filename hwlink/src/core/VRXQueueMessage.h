// The unit of work of every active-object queue: a command number and its
// payload. A plain record: assignment copies it byte for byte.
#pragma once

#include <cstdint>

namespace HwLink {

class VRXQueueMessage {
public:
    static constexpr uint32_t DATA_SIZE = 2100;
    // Longest payload the setters store; the last byte stays free for a
    // text terminator.
    static constexpr uint32_t MAX_DATA_LENGTH = DATA_SIZE - 1;

    VRXQueueMessage();
    // Copies the bytes when data is given and 1 <= length <= 2099;
    // otherwise the message stays empty.
    VRXQueueMessage(const void* data, uint32_t length);

    void SetCommand(uint32_t command) { _command = command; }
    uint32_t GetCommand() const { return _command; }

    unsigned char* GetData() { return _data; }
    const unsigned char* GetData() const { return _data; }
    uint32_t GetDataLength() const { return _length; }

    // Copies 1 to 2099 bytes; false and no change for a null source or any
    // other length.
    bool SetData(const void* data, uint32_t length);
    // Copies a text with its terminator, cut to 2099 characters; the length
    // becomes the number of characters stored. A null text changes nothing.
    void SetData(const char* text);

private:
    uint32_t _command;
    unsigned char _data[DATA_SIZE];
    uint32_t _length;
};

} // namespace HwLink
