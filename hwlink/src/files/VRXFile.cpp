/*
 * Wraps a stdio stream for reading and writing an existing file through Send and Receive. Open
 * must succeed before either can transfer data, and the destructor closes the stream. The last
 * operation is remembered so that a change of direction can reposition the stream first.
 */
#include "files/VRXFile.h"

namespace HwLink {

VRXFile::VRXFile(const char* path) : _path(path ? path : "") {}

VRXFile::~VRXFile()
{
    Close();
}

bool VRXFile::Open()
{
    if (_file)
        Close();
    // This mode does not create a file: a missing one makes Open fail.
    _file = std::fopen(_path.c_str(), "r+b");
    if (!_file)
        return false;
    _last = NONE;
    // setvbuf must come before any other operation on the stream, so a size set later applies from
    // the next Open.
    int rc = _bufferSize < 1 ? std::setvbuf(_file, nullptr, _IONBF, 0)
                             : std::setvbuf(_file, nullptr, _IOFBF, size_t(_bufferSize));
    if (rc != 0) {
        std::fclose(_file);
        _file = nullptr;
        return false;
    }
    return true;
}

bool VRXFile::Close()
{
    if (!_file)
        return false;
    int rc = std::fclose(_file);
    _file = nullptr;
    _last = NONE;
    return rc == 0;
}

bool VRXFile::Reset()
{
    return Open();
}

void VRXFile::SwitchTo(LastOperation next)
{
    // C requires a positioning call between reading and writing on an update stream. Seeking by 0
    // meets that without moving the position.
    if (_last != NONE && _last != next)
        std::fseek(_file, 0, SEEK_CUR);
    _last = next;
}

int VRXFile::Send(const void* data, int length)
{
    if (!_file)
        return -1;
    if (!data || length <= 0)
        return 0;
    SwitchTo(WRITE);
    return int(std::fwrite(data, 1, size_t(length), _file));
}

int VRXFile::Receive(void* buffer, int length)
{
    if (!_file || !buffer || length <= 0)
        return -1;
    SwitchTo(READ);
    // The timeout counts read attempts, not time: 3 allows three reads in a row without a pause,
    // and 0 or less still allows one.
    int attempts = _timeout < 1 ? 1 : _timeout;
    for (int i = 0; i < attempts; ++i) {
        size_t got = std::fread(buffer, 1, size_t(length), _file);
        if (got > 0)
            return int(got);
        // End of file or an error sticks to the stream; clear it so that the
        // next attempt really reads again.
        std::clearerr(_file);
    }
    return -1;
}

void VRXFile::FlushInputBuffer()
{
    if (_file)
        std::fflush(_file);
}

int VRXFile::GetBufferSize()
{
    return _bufferSize;
}

int VRXFile::GetTimeout()
{
    return _timeout;
}

void VRXFile::SetBufferSize(int size)
{
    _bufferSize = size;
}

void VRXFile::SetTimeout(int attempts)
{
    _timeout = attempts;
}

} // namespace HwLink
