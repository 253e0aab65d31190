// The 20-byte little-endian header of the update datagrams and the helpers
// both ends share: checksum, padding, sequence numbers and validation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HwLink {

enum : uint32_t {
    EDUMP_MAGIC = 0xEFBEADDEu,    // bytes DE AD BE EF
    EDUMP_PROTOCOL = 0x01000002u  // bytes 02 00 00 01
};

enum : uint16_t {
    EDUMP_TYPE_DATA = 0xAAAA,
    EDUMP_TYPE_REPLY = 0xBBBB,
    EDUMP_TYPE_DISCOVERY = 0xCCCC,
    EDUMP_STATUS_BAD_TYPE = 0xFF8F // -113
};

enum : size_t {
    EDUMP_HEADER_SIZE = 20,
    EDUMP_MAX_PAYLOAD = 65000,
    EDUMP_MAX_DATAGRAM = EDUMP_HEADER_SIZE + EDUMP_MAX_PAYLOAD,
    EDUMP_DISCOVERY_PAYLOAD = 68,
    EDUMP_DISCOVERY_SIZE = EDUMP_HEADER_SIZE + EDUMP_DISCOVERY_PAYLOAD,
    // Where a discovery reply carries the data receiver's port.
    EDUMP_DISCOVERY_PORT_OFFSET = EDUMP_HEADER_SIZE + 66
};

// Verdicts of validate (besides a remote status, which is passed through).
enum EDumpVerdict : int {
    EDUMP_OK = 0,
    EDUMP_BAD_CHECKSUM = 1,
    EDUMP_BAD_SEQUENCE = 2,
    EDUMP_BAD_PROTOCOL = 6,
    EDUMP_BAD_TYPE = 16
};

struct EDumpHeader {
    uint32_t magic = EDUMP_MAGIC;
    uint32_t protocol = EDUMP_PROTOCOL;
    uint32_t sequence = 0;
    uint16_t type = 0;
    uint16_t status = 0;
    uint16_t length = 0;
    uint16_t checksum = 0;

    // Reads the first 20 bytes (the caller has at least that many).
    static EDumpHeader Read(const uint8_t* bytes);
    // Writes all 20 bytes, checksum field included as it stands.
    void Write(uint8_t* bytes) const;
};

namespace EDump {

// Every field of the datagrams is little-endian, whatever the computer.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Advances the process-wide counter and returns the new value (first: 1).
uint32_t NextSequence();
// Seconds x 1000 + microseconds / 1000 of the system time, truncated to 32 bits.
uint32_t MillisecondClock();
// Zero bytes sent after a data datagram of `total` bytes (header + payload).
size_t PaddingSize(size_t total);
// The 16-bit sum of header and `length` payload bytes, checksum field as 0.
uint16_t ComputeChecksum(const uint8_t* datagram, size_t length);
// Computes the checksum of the header at `datagram` over its length field's
// payload, stores it and returns it.
uint16_t SetChecksum(uint8_t* datagram);
// True when the stored checksum matches; `received` bounds what is read, so
// a length field reaching past the datagram fails.
bool CheckChecksum(const uint8_t* datagram, size_t received);
// Checks a received datagram: protocol, type, checksum, sequence (0: any)
// and, with checkRemote, the status word. Returns 0 or the failure code.
int Validate(const uint8_t* datagram, size_t received, uint16_t type, uint32_t sequence, bool checkRemote);
// Asks for a receive buffer of 1,703,936 bytes on a datagram socket, then
// for a send buffer as large as the receive buffer granted. Fills in what
// was granted (0: not asked or refused); returns 0, or the errno of the
// request that was refused.
struct SocketBufferSizes {
    int receive = 0;
    int send = 0;
};
int SizeSocketBuffers(int socket, SocketBufferSizes* granted);

} // namespace EDump
} // namespace HwLink
