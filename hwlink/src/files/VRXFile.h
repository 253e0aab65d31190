// A file presented as a byte stream.
#pragma once

#include "core/VRXDataStream.h"

#include <cstdio>
#include <string>

namespace HwLink {

class VRXFile : public VRXDataStream {
public:
    // Nothing is opened until Open.
    explicit VRXFile(const char* path);
    ~VRXFile() override;

    // Opens the existing file for reading and writing (binary), closing a
    // handle already open. A buffer size below 1 makes the stream
    // unbuffered, else fully buffered with that size. False, with nothing
    // left open, when the file cannot be opened or buffered as asked.
    bool Open() override;
    // False when nothing is open; else whether closing succeeded.
    bool Close() override;
    bool Reset() override;
    // The number of bytes written; -1 when not open.
    int Send(const void* data, int length) override;
    // Reads up to length bytes; a read that yields nothing is tried again,
    // up to the time-out count of attempts in all (at least one). The number
    // read, or -1 when not open or nothing was read.
    int Receive(void* buffer, int length) override;
    void FlushInputBuffer() override;
    int GetBufferSize() override;
    int GetTimeout() override;
    void SetBufferSize(int size) override;
    // The number of read attempts of Receive.
    void SetTimeout(int attempts) override;

    const std::string& path() const { return _path; }

private:
    enum LastOperation { NONE, READ, WRITE };
    // Switching between reading and writing on one stream needs a
    // positioning call in between.
    void SwitchTo(LastOperation next);

    std::string _path;
    FILE* _file = nullptr;
    int _bufferSize = 0;
    int _timeout = 0;
    LastOperation _last = NONE;
};

} // namespace HwLink
