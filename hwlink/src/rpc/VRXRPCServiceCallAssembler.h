// Assembles the bytes a connection delivers into whole record-marked call
// records before anything is decoded, so that a slow or hostile peer never
// makes the reactor wait on its socket. Internal to the service sources, the
// tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HwLink {
namespace VRX_RPC {

// Largest call record accepted (firmware images and documents go up to
// 6 MiB). The record mark comes from the peer, so it is checked against this
// before any byte of the record is stored.
constexpr size_t kMaxCallRecord = 8u * 1024u * 1024u;
// Marks of empty fragments carry no payload but still take buffer room: a
// record may hold this many bytes of them before it counts as too long.
constexpr size_t kMaxEmptyFragmentBytes = 4096;

class CallAssembler {
public:
    enum Result {
        NEED_MORE,  // no whole record buffered yet
        RECORD,     // a whole record is buffered
        TOO_LONG    // the record would exceed the limit
    };

    explicit CallAssembler(size_t maxRecord = kMaxCallRecord) : _maxRecord(maxRecord) {}

    void append(const char* data, size_t length);
    // What the buffer starts with; a record too long is reported as soon as
    // its mark is seen.
    Result peek() const;
    // Moves the next whole record, marks removed, into record.
    Result take(std::vector<char>& record);
    // Bytes of an unfinished record are buffered.
    bool partial() const { return _buffer.size() > _start && peek() == NEED_MORE; }
    size_t buffered() const { return _buffer.size() - _start; }

private:
    // Scans the record at _start; end is the offset just after it.
    Result scan(size_t& end) const;

    std::vector<char> _buffer;
    size_t _start = 0; // first byte not yet taken
    size_t _maxRecord;
    // Whole fragments of the record at _start already scanned (bytes from
    // _start, payload counted), so that a record sent as many small
    // fragments is not rescanned from its start on every read.
    mutable size_t _scannedBytes = 0;
    mutable size_t _scannedPayload = 0;
    mutable size_t _scannedEmpty = 0; // empty fragments among them
};

} // namespace VRX_RPC
} // namespace HwLink
