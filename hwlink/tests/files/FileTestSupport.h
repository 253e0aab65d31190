// Scratch folders, file helpers and the independent converter used by the
// file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace FileTest {

// A fresh folder under the temp directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                           "/tb_files_XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so it needs a writable, NUL-terminated
        // buffer. If it fails, path() stays empty.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            _path = buf.data();
    }
    ~ScratchDir()
    {
        // An empty path means no folder was made, so there is nothing to remove.
        if (!_path.empty())
            std::system(("rm -rf '" + _path + "'").c_str());
    }
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// The same seed gives the same bytes on each run, as the standard fixes the output of mt19937, so
// a failing test can be repeated exactly. Each byte is the low 8 bits of one draw.
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(gen());
    return v;
}

// Replaces what the file held before. The stream closes on return, so the bytes are handed to the
// system before a reader opens the file.
inline void WriteFile(const std::string& path, const void* data, size_t n)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(n));
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    WriteFile(path, text.data(), text.size());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool HaveObjcopy()
{
    return std::system("objcopy --version >/dev/null 2>&1") == 0;
}

// Runs objcopy from binary to the given output format; the text it wrote,
// empty on failure.
inline std::string Objcopy(const ScratchDir& dir, const std::vector<uint8_t>& bytes,
                           const std::string& format, const std::string& extra = "")
{
    // Both names are fixed, so each call in one folder overwrites the files of the call before.
    const std::string in = dir.file("in.bin");
    const std::string out = dir.file("out.txt");
    WriteFile(in, bytes);
    std::string cmd = "objcopy -I binary -O " + format + " " + extra + " '" + in + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
        return std::string();
    return ReadText(out);
}

inline std::string WithoutCarriageReturns(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out.push_back(c);
    return out;
}

// Bit i moves to bit 7 - i: 0x01 becomes 0x80 and 0x03 becomes 0xC0.
inline uint8_t ReverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    return r;
}

} // namespace FileTest
