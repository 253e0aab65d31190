/*
 * Pins down the datagram header: its byte layout, checksum, padding, sequence numbers and the
 * result codes of validation. The tests build datagrams in memory with one helper and then read,
 * sum or validate them, so no socket is involved. The sequence counter is the one piece of state
 * shared between calls, and it is drawn from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "hosts/EDumpHeader.h"

using namespace HwLink;

namespace {

// Builds a complete datagram without padding. The checksum is set last because it covers both
// header and payload, so a byte changed afterwards makes it stale.
std::vector<uint8_t> makeDatagram(uint16_t type, uint32_t sequence, uint16_t status, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> d(EDUMP_HEADER_SIZE + payload.size());
    EDumpHeader h;
    h.type = type;
    h.sequence = sequence;
    h.status = status;
    h.length = static_cast<uint16_t>(payload.size());
    h.Write(d.data());
    std::copy(payload.begin(), payload.end(), d.begin() + EDUMP_HEADER_SIZE);
    EDump::SetChecksum(d.data());
    return d;
}

} // namespace

TEST(EDumpHeader, AcknowledgementBytesAndChecksum)
{
    const auto ack = makeDatagram(EDUMP_TYPE_REPLY, 1, 0, {});
    // Multi-byte fields such as sequence and checksum are stored low byte first. The checksum is
    // the plain sum of the other bytes: 824 for the first four, 2 + 1 + 1 for the next non-zero
    // ones and 374 for the pair 0xBB, giving 1202 or 0x04B2, stored as B2 04.
    const std::vector<uint8_t> expected = {0xDE, 0xAD, 0xBE, 0xEF, 0x02, 0x00, 0x00, 0x01, 0x01, 0x00,
                                           0x00, 0x00, 0xBB, 0xBB, 0x00, 0x00, 0x00, 0x00, 0xB2, 0x04};
    EXPECT_EQ(ack, expected);
    const EDumpHeader back = EDumpHeader::Read(ack.data());
    EXPECT_EQ(back.checksum, 0x04B2);
    EXPECT_EQ(back.sequence, 1u);
}

TEST(EDumpHeader, ChecksumCoversPayloadAndWrapsAt16Bits)
{
    // The payload alone sums to 255000, well past 65535, so the 16-bit wrap is really exercised.
    const auto d = makeDatagram(EDUMP_TYPE_DATA, 7, 0, std::vector<uint8_t>(1000, 0xFF));
    uint32_t sum = 0;
    // Bytes 18 and 19 hold the checksum itself and are left out of the sum.
    for (size_t i = 0; i < d.size(); ++i)
        if (i != 18 && i != 19)
            sum += d[i];
    EXPECT_EQ(EDumpHeader::Read(d.data()).checksum, static_cast<uint16_t>(sum));
    EXPECT_TRUE(EDump::CheckChecksum(d.data(), d.size()));
}

TEST(EDumpHeader, PaddingSize)
{
    struct Case {
        size_t length;
        size_t padding;
    };
    // The rows fit r = (total + 8) mod 1480, with padding that raises r to 1024 when it is
    // smaller. For length 100, r is 128 and 1024 - 128 gives 896; for 65000, r is 1388 and nothing
    // is added.
    const Case cases[] = {
        {100, 896},      // total 120, r 128: datagram of 1016 bytes
        {1452, 1024},    // total 1472, r 0
        {1000, 0},       // r 1028: no padding
        {65000, 0},      // the largest payload needs none and stays at 65020
    };
    for (const Case& c : cases) {
        const size_t total = c.length + EDUMP_HEADER_SIZE;
        EXPECT_EQ(EDump::PaddingSize(total), c.padding) << "length " << c.length;
    }
    size_t largest = 0;
    // Padding rises and falls with the length, so the largest padded size need not belong to the
    // largest payload; every length is tried.
    for (size_t length = 0; length <= EDUMP_MAX_PAYLOAD; ++length) {
        const size_t total = length + EDUMP_HEADER_SIZE;
        largest = std::max(largest, total + EDump::PaddingSize(total));
    }
    EXPECT_LE(largest, static_cast<size_t>(EDUMP_MAX_DATAGRAM));
}

TEST(EDumpHeader, SequenceAdvancesByOneAndConcurrentDrawsAreDistinct)
{
    const uint32_t a = EDump::NextSequence();
    EXPECT_EQ(EDump::NextSequence(), a + 1);

    std::vector<std::vector<uint32_t>> drawn(4);
    std::vector<std::thread> threads;
    // Each thread fills its own list, so the counter is the only thing they contend for. A number
    // drawn twice would leave the set below 4 * 2000 entries.
    for (auto& list : drawn)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list.push_back(EDump::NextSequence());
        });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto& list : drawn)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
}

TEST(EDumpHeader, Validate)
{
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        size_t received; // 0: the whole datagram
        uint16_t type;
        // 0 accepts any sequence: the first row passes although the datagram carries 42.
        uint32_t sequence;
        bool checkRemote;
        int expected;
    };
    auto good = makeDatagram(EDUMP_TYPE_DATA, 42, 0, payload);
    auto badMagic = good;
    badMagic[0] = 0;
    auto badProtocol = good;
    badProtocol[7] = 2;
    auto badChecksum = good;
    // Byte 25 is the sixth payload byte; flipping one bit turns 6 into 22, and the stored sum no
    // longer fits.
    badChecksum[25] ^= 0x10;
    auto longLength = good;
    longLength[16] = 200; // claims more payload than was received
    // The sum is redone over the 8 payload bytes really present, so the stored checksum matches
    // them and the row tests the excessive length itself.
    const uint16_t sum = EDump::ComputeChecksum(longLength.data(), payload.size());
    longLength[18] = static_cast<uint8_t>(sum);
    longLength[19] = static_cast<uint8_t>(sum >> 8);
    const auto remoteError = makeDatagram(EDUMP_TYPE_REPLY, 42, EDUMP_STATUS_BAD_TYPE, {});
    const auto remoteRetry = makeDatagram(EDUMP_TYPE_REPLY, 42, 1, {});

    // Apart from the deliberate defect, each row matches the good datagram. The remote rows show
    // that the status field becomes the result only when checkRemote is set.
    const Case cases[] = {
        {"accepted", good, 0, EDUMP_TYPE_DATA, 0, false, 0},
        {"accepted with its sequence", good, 0, EDUMP_TYPE_DATA, 42, false, 0},
        {"magic", badMagic, 0, EDUMP_TYPE_DATA, 0, false, 6},
        {"protocol", badProtocol, 0, EDUMP_TYPE_DATA, 0, false, 6},
        {"shorter than a header", good, 12, EDUMP_TYPE_DATA, 0, false, 6},
        {"type", good, 0, EDUMP_TYPE_REPLY, 0, false, 16},
        {"checksum", badChecksum, 0, EDUMP_TYPE_DATA, 0, false, 1},
        {"length beyond the datagram", longLength, 0, EDUMP_TYPE_DATA, 0, false, 1},
        {"payload cut short", good, good.size() - 1, EDUMP_TYPE_DATA, 0, false, 1},
        {"sequence", good, 0, EDUMP_TYPE_DATA, 41, false, 2},
        {"remote -113", remoteError, 0, EDUMP_TYPE_REPLY, 42, true, -113},
        {"remote retry status", remoteRetry, 0, EDUMP_TYPE_REPLY, 42, true, 1},
        {"remote status ignored", remoteError, 0, EDUMP_TYPE_REPLY, 42, false, 0},
    };
    for (const Case& c : cases) {
        const size_t received = c.received ? c.received : c.datagram.size();
        EXPECT_EQ(EDump::Validate(c.datagram.data(), received, c.type, c.sequence, c.checkRemote), c.expected)
            << c.name;
    }
}
