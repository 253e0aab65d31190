// Board firmware files for the tests: Intel HEX records with their
// checksums, the two header lines, and a temporary file that goes away
// with the test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace FirmwareTest {

inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", unsigned(data.size()), address, type);
    std::string line = text;
    for (uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text + "\n";
}

inline std::string Data(uint16_t address, const std::vector<uint8_t>& bytes) { return Record(0, address, bytes); }
inline std::string Upper(uint16_t high) { return Record(4, 0, {uint8_t(high >> 8), uint8_t(high)}); }
inline std::string End() { return ":00000001FF\n"; }

inline std::string Header(int type, const char* version = "2.1")
{
    return "deviceType=" + std::to_string(type) + "\nversion=" + version + "\n";
}

// An image of blocks blocks of blockData bytes from start, each block
// holding one byte (its number + 1) at its start.
inline std::string Blocks(unsigned blocks, unsigned start, unsigned blockData)
{
    std::string text;
    for (unsigned b = 0; b < blocks; ++b)
        text += Data(uint16_t(start + b * blockData), {uint8_t(b + 1)});
    return text;
}

class TempFile {
public:
    explicit TempFile(const std::string& text)
    {
        char name[] = "/tmp/tb_firmware_XXXXXX";
        const int fd = mkstemp(name);
        _path = name;
        if (fd >= 0) {
            (void)!write(fd, text.data(), text.size());
            close(fd);
        }
    }
    ~TempFile() { std::remove(_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return _path.c_str(); }

private:
    std::string _path;
};

} // namespace FirmwareTest
