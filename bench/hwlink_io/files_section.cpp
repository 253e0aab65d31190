// CRC-32 throughput against zlib and Intel HEX conversion against objcopy.
#include "sections.h"

#include "files/VRXCRC32.h"
#include "files/VRXFileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The fixed seed gives the same bytes on each run. Only whole groups of 8 are filled, so a length
// such as 20 would leave its last 4 bytes zero; both callers pass multiples of 8.
std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937_64 gen(12345);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t r = gen();
        // Low byte first, whatever the byte order of the machine: 0x0102 puts 02 at v[i] and 01 at
        // v[i + 1].
        for (int k = 0; k < 8; ++k)
            v[i + k] = uint8_t(r >> (8 * k));
    }
    return v;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    // fclose flushes buffered data and can itself fail. It stands before ok so that the file is
    // closed after a short write too.
    return std::fclose(f) == 0 && ok;
}

// Runs a program to its end; true when it exited with 0.
bool Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the spawn; argv is finished only with
    // the null entry that posix_spawnp needs as its end.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // Looks the program up in PATH and returns an error number rather than -1, hence the test
    // against 0.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A program ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int CrcFigures()
{
    const size_t size = 64u << 20;
    const int rounds = 5;
    std::vector<uint8_t> data = RandomBytes(size);
    // Start values far above a real round, so the first round replaces them. Keeping the minimum
    // drops rounds slowed by other work on the machine.
    double ours = 1e9, zlib = 1e9;
    uint32_t ourValue = 0, zlibValue = 0;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point t0 = Clock::now();
        ourValue = HwLink::CalculateCRC32(data.data(), data.size());
        ours = std::min(ours, Seconds(t0));
        t0 = Clock::now();
        zlibValue = uint32_t(crc32(0L, data.data(), uInt(data.size())));
        zlib = std::min(zlib, Seconds(t0));
    }
    // The yields before every 4096-byte block are part of the routine's
    // cost; show what they alone take on this machine.
    double yields = 1e9;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point t0 = Clock::now();
        // 64 MiB in steps of 4096 makes 16384 yields, the same number the report prints as size /
        // 4096.
        for (size_t pos = 0; pos < size; pos += 4096)
            std::this_thread::yield();
        yields = std::min(yields, Seconds(t0));
    }
    const double mib = double(size) / (1 << 20);
    // Speeds are size over time, so 0.5 s would print as 128 MiB/s. The ratio divides zlib's time
    // by ours: above 1 means CalculateCRC32 was faster.
    std::printf("crc32 64 MiB: CalculateCRC32 %.0f MiB/s, zlib crc32 %.0f MiB/s, ratio %.2f (best of %d); "
                "its %zu yields alone take %.1f ms of its %.1f ms\n",
                mib / ours, mib / zlib, zlib / ours, rounds, size / 4096, yields * 1e3, ours * 1e3);
    // The two results should differ by a final inversion of all bits, so 00000000 from one pairs
    // with FFFFFFFF from the other.
    if (ourValue != ~zlibValue) {
        std::printf("crc32: value %08X is not the complement of zlib's %08X\n", ourValue, zlibValue);
        return 1;
    }
    return 0;
}

int HexFigures()
{
    const size_t size = 16u << 20;
    const int rounds = 3;
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/tb_bench_hex_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("hex: no temp folder\n");
        return 1;
    }
    const std::string dir = folder;
    const std::string bin = dir + "/image.bin", hex = dir + "/image.hex";
    const std::string back = dir + "/objcopy.bin", ours = dir + "/ours.bin";
    std::vector<uint8_t> data = RandomBytes(size);
    int rc = 0;
    double objcopyTime = 1e9, ourTime = 1e9;
    long hexSize = 0;
    // objcopy makes the HEX text from the raw image, so the converter is checked against input it
    // did not produce itself.
    if (!WriteFile(bin, data.data(), data.size()) || !Run({"objcopy", "-I", "binary", "-O", "ihex", bin, hex})) {
        std::printf("hex: cannot write the image or run objcopy\n");
        rc = 1;
    } else {
        hexSize = HwLink::VRXFileSystem::GetBinaryFileSize(hex.c_str());
        for (int i = 0; i < rounds && rc == 0; ++i) {
            Clock::time_point t0 = Clock::now();
            if (!Run({"objcopy", "-I", "ihex", "-O", "binary", hex, back}))
                rc = 1;
            objcopyTime = std::min(objcopyTime, Seconds(t0));

            // The same work: read the text, convert, write the image.
            t0 = Clock::now();
            long textSize = HwLink::VRXFileSystem::GetBinaryFileSize(hex.c_str());
            // Intel HEX spends two digits on each data byte, so the text's length is ample room
            // for this gapless image. A failed size query still gives a buffer of 1 byte.
            std::vector<uint8_t> buffer(size_t(textSize > 0 ? textSize : 1));
            std::string error;
            long n = HwLink::VRXFileSystem::ConvertHexOutFileToBinary(hex.c_str(), buffer.data(), long(buffer.size()),
                                                                     false, false, &error);
            // The write is inside the timed span because objcopy writes its output file too.
            bool written = n > 0 && WriteFile(ours, buffer.data(), size_t(n));
            ourTime = std::min(ourTime, Seconds(t0));
            // The length is compared before the content, since std::equal reads data.size() bytes
            // from buffer.
            if (!written || size_t(n) != size || !std::equal(data.begin(), data.end(), buffer.begin())) {
                std::printf("hex: conversion gave %ld bytes, not the image (%s)\n", n, error.c_str());
                rc = 1;
            }
        }
    }
    if (rc == 0) {
        const double mib = double(size) / (1 << 20);
        std::printf("hex 16 MiB image (%.1f MiB text): ConvertHexOutFileToBinary %.0f MiB/s, "
                    "objcopy -I ihex -O binary %.0f MiB/s, ratio %.2f (best of %d)\n",
                    double(hexSize) / (1 << 20), mib / ourTime, mib / objcopyTime, objcopyTime / ourTime, rounds);
    }
    // rmdir removes only an empty folder, so the files go first. Names never created just make
    // unlink fail, which is ignored.
    for (const std::string& f : {bin, hex, back, ours})
        unlink(f.c_str());
    rmdir(dir.c_str());
    return rc;
}

} // namespace

int runFilesSection()
{
    int rc = CrcFigures();
    // The HEX part runs even when the CRC part failed, and either failure makes the result
    // non-zero.
    rc |= HexFigures();
    return rc;
}
