/*
 * Converts the datagram header between struct and bytes, and computes, stores and checks its
 * checksum. A sender writes the header first and then calls SetChecksum, which reads the length
 * back from the bytes. A receiver calls Validate, which parses the header and runs CheckChecksum
 * on the way. The sequence counter is the one piece of shared state, and it is atomic so that
 * threads draw from it without a lock.
 */
#include "hosts/EDumpHeader.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <iostream>

namespace HwLink {

namespace {

using EDump::Get16;
using EDump::Put16;

uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::atomic<uint32_t> g_sequence{0};

const int kSocketBufferSize = 0x1A0000;

} // namespace

EDumpHeader EDumpHeader::Read(const uint8_t* b)
{
    EDumpHeader h;
    h.magic = get32(b);
    h.protocol = get32(b + 4);
    h.sequence = get32(b + 8);
    h.type = Get16(b + 12);
    h.status = Get16(b + 14);
    h.length = Get16(b + 16);
    h.checksum = Get16(b + 18);
    return h;
}

void EDumpHeader::Write(uint8_t* b) const
{
    put32(b, magic);
    put32(b + 4, protocol);
    put32(b + 8, sequence);
    Put16(b + 12, type);
    Put16(b + 14, status);
    Put16(b + 16, length);
    Put16(b + 18, checksum);
}

namespace EDump {

uint32_t NextSequence() { return g_sequence.fetch_add(1) + 1; }

// The 32-bit result wraps about every 49.7 days, and it follows the system time, so it can jump
// when the clock is set.
uint32_t MillisecondClock()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

// Pads so that total + 8, taken in blocks of 1480, ends at least 1024 bytes into its last block. A
// total of 100 gives r = 108 and 916 bytes of padding; a total of 1020 gives r = 1028 and none.
size_t PaddingSize(size_t total)
{
    const size_t r = (total + 8) % 1480;
    return r < 1024 ? 1024 - r : 0;
}

uint16_t ComputeChecksum(const uint8_t* datagram, size_t length)
{
    uint32_t sum = 0;
    const size_t n = length + EDUMP_HEADER_SIZE;
    for (size_t i = 0; i < n; ++i) {
        // Skipping the checksum's own two bytes lets the same sum serve before the field is stored
        // and after it has been received.
        if (i == 18 || i == 19)
            continue;
        sum += datagram[i];
    }
    return static_cast<uint16_t>(sum);
}

uint16_t SetChecksum(uint8_t* datagram)
{
    const uint16_t sum = ComputeChecksum(datagram, Get16(datagram + 16));
    Put16(datagram + 18, sum);
    return sum;
}

bool CheckChecksum(const uint8_t* datagram, size_t received)
{
    if (received < EDUMP_HEADER_SIZE)
        return false;
    const size_t length = Get16(datagram + 16);
    // Bytes beyond the stated length are accepted but not summed, so trailing padding does not
    // upset the check.
    if (length + EDUMP_HEADER_SIZE > received)
        return false;
    const uint16_t computed = ComputeChecksum(datagram, length);
    const uint16_t stored = Get16(datagram + 18);
    if (computed != stored) {
        std::cerr << "[EDUMP] caculated_checksum = " << computed << " checksum_to_test = " << stored << std::endl;
        return false;
    }
    return true;
}

// The first failing check decides the result. The remote status comes last, so it is reported only
// from a datagram whose checksum and sequence have already passed.
int Validate(const uint8_t* datagram, size_t received, uint16_t type, uint32_t sequence, bool checkRemote)
{
    if (received < EDUMP_HEADER_SIZE) {
        std::cerr << "[EDUMP] validation error: protocol mismatch" << std::endl;
        return EDUMP_BAD_PROTOCOL;
    }
    const EDumpHeader h = EDumpHeader::Read(datagram);
    if (h.magic != EDUMP_MAGIC || h.protocol != EDUMP_PROTOCOL) {
        std::cerr << "[EDUMP] validation error: protocol mismatch" << std::endl;
        return EDUMP_BAD_PROTOCOL;
    }
    if (h.type != type) {
        std::cerr << "[EDUMP] validation error: type mismatch" << std::endl;
        return EDUMP_BAD_TYPE;
    }
    if (!CheckChecksum(datagram, received)) {
        std::cerr << "[EDUMP] validation error: checksum mismatch" << std::endl;
        return EDUMP_BAD_CHECKSUM;
    }
    if (sequence != 0 && h.sequence != sequence) {
        std::cerr << "[EDUMP] validation error: tag mismatch: expected: " << sequence << " received: " << h.sequence
                  << std::endl;
        return EDUMP_BAD_SEQUENCE;
    }
    if (checkRemote && h.status != 0) {
        // The status word is read as signed: 0xFF8F becomes -113, which keeps such remote errors
        // apart from the positive verdicts.
        const int16_t status = static_cast<int16_t>(h.status);
        std::cerr << "[EDUMP] validation error: remote error: " << status << std::endl;
        return status;
    }
    return EDUMP_OK;
}

int SizeSocketBuffers(int socket, SocketBufferSizes* granted)
{
    *granted = SocketBufferSizes();
    int size = kSocketBufferSize;
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        return errno;
    socklen_t len = sizeof size;
    ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &len);
    granted->receive = size;
    // Here size holds what getsockopt reported for the receive buffer, not the constant. If this
    // request is refused, granted->receive stays filled in.
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        return errno;
    len = sizeof size;
    ::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &len);
    granted->send = size;
    return 0;
}

} // namespace EDump
} // namespace HwLink
