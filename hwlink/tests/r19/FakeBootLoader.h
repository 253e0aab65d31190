// A boot loader of the tests' own on loopback: a sparse flash that the
// commands read, erase and write (keys and guard words checked as a device
// would), verify records computed from what is in flash, a latency, and
// scripted faults (a text for the n-th command of a code, a byte spoilt on
// its way into flash, silence, replies of the wrong length).
#pragma once

#include "tests/support/FakeLoopController.h"

#include "files/VRXCRC32.h"
#include "files/VRXFirmwareImage.h"
#include "loops/R19/R19.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace R19Test {

using namespace HwLink;
using LoopsTest::FakeLoopController;
using LoopsTest::Frame;
using LoopsTest::Reply;
using Bytes = std::vector<uint8_t>;

inline uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

inline Bytes Text(const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// A boot-loader image of total bytes, header included.
inline Bytes Image(size_t total, uint32_t magic = VRXFirmwareImageHeader::BootLoaderMagic)
{
    Bytes image(total);
    for (size_t i = VRXFirmwareImageHeader::Size; i < total; ++i)
        image[i] = uint8_t(i * 31 + 7);
    SealFirmwareImage(image.data(), uint32_t(total - VRXFirmwareImageHeader::Size), magic);
    return image;
}

class FakeBootLoader {
public:
    static constexpr uint32_t kFlashSize = 0x1000000;

    FakeBootLoader()
    {
        configuration.assign(44, 0);
        for (size_t i = 0; i < configuration.size(); ++i)
            configuration[i] = uint8_t(i + 1);
        peer.SetHandler([this](const Frame& frame) { return Serve(frame); });
    }
    uint16_t port() { return peer.port(); }

    // The n-th (1-based) command of that code is answered with this text
    // instead, or not at all with an empty one.
    void FailNth(uint8_t command, int n, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        failures[command] = {n, text};
    }
    // The reply of every command of that code replaced by these bytes.
    void ReplyWith(uint8_t command, Bytes data)
    {
        std::lock_guard<std::mutex> guard(lock);
        replacements[command] = std::move(data);
    }
    // The byte at that flash address is written wrong.
    void SpoilWriteAt(uint32_t address)
    {
        std::lock_guard<std::mutex> guard(lock);
        spoilAt = address;
    }
    Bytes Read(uint32_t address, size_t length)
    {
        std::lock_guard<std::mutex> guard(lock);
        Bytes out(length);
        for (size_t i = 0; i < length; ++i)
            out[i] = ByteAt(uint32_t(address + i));
        return out;
    }
    std::vector<Frame> FramesOf(uint8_t command)
    {
        std::vector<Frame> frames;
        for (const Frame& frame : peer.Received()) {
            if (frame.command == command)
                frames.push_back(frame);
        }
        return frames;
    }

private:
    uint8_t ByteAt(uint32_t address)
    {
        auto sector = flash.find(address / R19::kSectorSize);
        return sector == flash.end() ? 0xFF : sector->second[address % R19::kSectorSize];
    }
    void Write(uint32_t address, const uint8_t* bytes, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            const uint32_t at = uint32_t(address + i);
            Bytes& sector = flash[at / R19::kSectorSize];
            if (sector.empty())
                sector.assign(R19::kSectorSize, 0xFF);
            sector[at % R19::kSectorSize] = at == spoilAt ? uint8_t(~bytes[i]) : bytes[i];
        }
    }
    // The address of a keyed word; false for a wrong key or address.
    static bool Keyed(uint32_t word, uint32_t* address, std::string* fault)
    {
        if ((word >> 24) != R19::kAddressKey) {
            *fault = "Key Fault";
            return false;
        }
        *address = word & 0xFFFFFF;
        if (*address >= kFlashSize) {
            *fault = "Addr Fault";
            return false;
        }
        return true;
    }
    Bytes Verify(uint32_t address)
    {
        Bytes header(32);
        for (size_t i = 0; i < 32; ++i)
            header[i] = ByteAt(uint32_t(address + i));
        const uint32_t headerCRC = CalculateCRC32(header.data(), 28);
        // Without a sound header (erased flash) the data length means nothing.
        uint32_t dataCRC = 0;
        if (headerCRC == LE32(header, 28) && address + 32 <= kFlashSize) {
            const uint32_t length = std::min<uint32_t>(LE32(header, 12), kFlashSize - address - 32);
            Bytes data(length);
            for (uint32_t i = 0; i < length; ++i)
                data[i] = ByteAt(address + 32 + i);
            dataCRC = CalculateCRC32(data.data(), data.size());
        }
        const uint32_t words[4] = {dataCRC, LE32(header, 16), headerCRC, LE32(header, 28)};
        Bytes out(16);
        std::memcpy(out.data(), words, 16);
        return out;
    }
    Reply Serve(const Frame& frame)
    {
        if (const int micro = latencyMicroseconds.load())
            std::this_thread::sleep_for(std::chrono::microseconds(micro));
        std::lock_guard<std::mutex> guard(lock);
        Reply reply;
        const int seen = ++counts[frame.command];
        auto failure = failures.find(frame.command);
        if (failure != failures.end() && failure->second.first == seen) {
            reply.send = !failure->second.second.empty();
            reply.data = Text(failure->second.second);
            return reply;
        }
        auto replacement = replacements.find(frame.command);
        if (replacement != replacements.end()) {
            reply.data = replacement->second;
            return reply;
        }
        const Bytes& d = frame.data;
        uint32_t address = 0;
        std::string fault;
        switch (frame.command) {
        case R19::GET_CONFIGURATION:
            reply.data = configuration;
            break;
        case R19::ERASE_CONFIGURATION:
        case R19::ERASE_BOOTLOADER: {
            const uint32_t guardWord = frame.command == R19::ERASE_CONFIGURATION ? R19::kConfigurationEraseGuard
                                                                                 : R19::kBootloaderEraseGuard;
            if (d.size() != 8 || LE32(d, 0) != guardWord)
                fault = "Guard Fault";
            else if (Keyed(LE32(d, 4), &address, &fault))
                flash.erase(address / R19::kSectorSize);
            reply.data = Text(fault.empty() ? "Ok" : fault);
            break;
        }
        case R19::WRITE_CONFIGURATION:
        case R19::WRITE_FLASH:
        case R19::WRITE_BOOTLOADER:
            if (d.size() == 132 && Keyed(LE32(d, 0), &address, &fault))
                Write(address, d.data() + 4, 128);
            reply.data = Text(fault.empty() ? "Ok" : fault);
            break;
        case R19::READ_FLASH:
            if (d.size() == 4 && Keyed(LE32(d, 0), &address, &fault)) {
                reply.data = d;
                for (uint32_t i = 0; i < 128; ++i)
                    reply.data.push_back(ByteAt(address + i));
            } else {
                reply.data = Text(fault);
            }
            break;
        case R19::ERASE_FLASH:
            if (d.size() == 4 && Keyed(LE32(d, 0), &address, &fault))
                flash.erase(address / R19::kSectorSize);
            reply.data = Text(fault.empty() ? "Ok" : fault);
            break;
        case R19::VERIFY_IMAGE:
        case R19::LOAD_IMAGE_SPECIAL:
            if (d.size() == 4 && Keyed(LE32(d, 0), &address, &fault))
                reply.data = Verify(address);
            else
                reply.data = Text(fault);
            break;
        case R19::LOAD_IMAGE:
            reply.data = Text("Ok");
            break;
        case R19::TEST_MEMORY:
            reply.data = d;
            break;
        case R19::GET_MEMORY_ERROR:
            reply.data = Bytes(8, 0);
            break;
        default:
            reply.data = Text("Unknown");
            break;
        }
        return reply;
    }

    std::mutex lock;
    std::map<uint32_t, Bytes> flash;
    std::map<uint8_t, int> counts;
    std::map<uint8_t, std::pair<int, std::string>> failures;
    std::map<uint8_t, Bytes> replacements;
    uint32_t spoilAt = 0xFFFFFFFF;

public:
    Bytes configuration;
    // How long each answer takes.
    std::atomic<int> latencyMicroseconds{0};
    // Last, so that its thread stops before the flash goes.
    FakeLoopController peer;
};

} // namespace R19Test
