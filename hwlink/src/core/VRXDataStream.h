// Byte-stream interface shared by files and sockets.
#pragma once

namespace HwLink {

class VRXDataStream {
public:
    VRXDataStream() = default;
    VRXDataStream(const VRXDataStream&) = delete;
    VRXDataStream& operator=(const VRXDataStream&) = delete;

    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // Close, then Open.
    virtual bool Reset() = 0;
    // The number of bytes sent; 0 or less on failure.
    virtual int Send(const void* data, int length) = 0;
    // The number of bytes received; 0 or less on time-out or failure.
    virtual int Receive(void* buffer, int length) = 0;
    // Drops whatever input is waiting.
    virtual void FlushInputBuffer() = 0;
    virtual int GetBufferSize() = 0;
    virtual int GetTimeout() = 0;
    virtual void SetBufferSize(int size) = 0;
    virtual void SetTimeout(int milliseconds) = 0;
    virtual ~VRXDataStream();
};

} // namespace HwLink
