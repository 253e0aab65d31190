/*
 * Buffers raw stream bytes and cuts them into records by walking their four-byte fragment marks.
 * Bytes go in through append; peek and take both rely on scan, which finds the end of the record
 * at _start and remembers the whole fragments it passed. That progress is relative to _start, so
 * take resets it whenever it moves _start on.
 */
#include "rpc/VRXRPCServiceCallAssembler.h"

#include <cstring>

namespace HwLink {
namespace VRX_RPC {

namespace {
constexpr uint32_t kLastFragment = 0x80000000u;

uint32_t readMark(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
} // namespace

void CallAssembler::append(const char* data, size_t length)
{
    if (_start > 0 && _start == _buffer.size()) {
        _buffer.clear();
        // Moving the unread tail down waits until over half the buffer is used up, which keeps
        // copying rare. Scan progress stays valid because it counts from _start.
        _start = 0;
    } else if (_start > 65536 && _start * 2 > _buffer.size()) {
        _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(_start));
        _start = 0;
    }
    _buffer.insert(_buffer.end(), data, data + length);
}

CallAssembler::Result CallAssembler::scan(size_t& end) const
{
    size_t pos = _start + _scannedBytes;
    size_t total = _scannedPayload;
    // 1024 empty marks make 4096 bytes and pass; the next one is too long.
    size_t empty = _scannedEmpty;
    for (;;) {
        if (_buffer.size() - pos < 4)
            return NEED_MORE;
        const uint32_t mark = readMark(_buffer.data() + pos);
        const size_t length = mark & ~kLastFragment;
        // Empty fragments are legal: a record stream sends one to end a
        // record whose last bytes exactly filled its buffer.
        if (length == 0 && ++empty * 4 > kMaxEmptyFragmentBytes)
            return TOO_LONG;
        // total never exceeds _maxRecord, so this subtraction cannot wrap, whereas adding length
        // to total first could on a 32-bit size_t.
        if (length > _maxRecord - total)
            return TOO_LONG;
        if (_buffer.size() - pos - 4 < length)
            return NEED_MORE;
        total += length;
        pos += 4 + length;
        if (mark & kLastFragment) {
            end = pos;
            return RECORD;
        }
        _scannedBytes = pos - _start;
        _scannedPayload = total;
        _scannedEmpty = empty;
    }
}

CallAssembler::Result CallAssembler::peek() const
{
    size_t end = 0;
    return scan(end);
}

CallAssembler::Result CallAssembler::take(std::vector<char>& record)
{
    size_t end = 0;
    const Result result = scan(end);
    if (result != RECORD)
        return result;
    record.clear();
    size_t pos = _start;
    while (pos < end) {
        const uint32_t mark = readMark(_buffer.data() + pos);
        const size_t length = mark & ~kLastFragment;
        record.insert(record.end(), _buffer.data() + pos + 4, _buffer.data() + pos + 4 + length);
        pos += 4 + length;
    }
    _start = end;
    _scannedBytes = 0;
    _scannedPayload = 0;
    _scannedEmpty = 0;
    return RECORD;
}

} // namespace VRX_RPC
} // namespace HwLink
