// Timing of XDR coding shared by the sections: encoding a record into a
// reused buffer, and decoding and freeing its encoding, with the C heap
// calls counted (the XDR routines allocate from it).
#pragma once

#include <rpc/xdr.h>

#include <cstddef>

struct XdrCodingFigures {
    size_t wireBytes = 0;
    int encodeRounds = 0;
    int decodeRounds = 0;
    double encodeSeconds = 0;
    double decodeSeconds = 0;
    long encodeHeapCalls = 0;
    long decodeHeapCalls = 0;
    // Encoding gave the same bytes every round, and what was decoded
    // encoded to them again.
    bool ok = false;

    double encodePerSecond() const { return encodeRounds / encodeSeconds; }
    double decodePerSecond() const { return decodeRounds / decodeSeconds; }
    double encodeMBps() const { return encodePerSecond() * wireBytes / 1e6; }
    double decodeMBps() const { return decodePerSecond() * wireBytes / 1e6; }
    double encodeAllocations() const { return static_cast<double>(encodeHeapCalls) / encodeRounds; }
    double decodeAllocations() const { return static_cast<double>(decodeHeapCalls) / decodeRounds; }
};

// Each loop runs at least 10 rounds and stops at maxRounds or after
// maxSeconds. `recordSize` is the in-memory size decoded into.
XdrCodingFigures MeasureXdrCoding(xdrproc_t proc, const void* record, size_t recordSize, int maxRounds,
                                  double maxSeconds);

template <class T>
XdrCodingFigures MeasureXdrCoding(bool_t (*proc)(XDR*, T*), const T& record, int maxRounds, double maxSeconds)
{
    return MeasureXdrCoding(reinterpret_cast<xdrproc_t>(proc), &record, sizeof(T), maxRounds, maxSeconds);
}
