/*
 * Reads files into caller-supplied memory, lists and clears folders, and turns Intel HEX and
 * S-record text into binary images. Both converters take the text through a LineReader, decode
 * digit pairs with one shared lookup table, and pass the address of each data record to an
 * AddressRun, which insists on unbroken ascending addresses. The forms that take a path load the
 * file into the buffer and convert it there, so the buffer must hold the whole text and loses it.
 * A converter returns 0 for an empty image as well as for a failure; the error string, cleared at
 * the start, tells them apart.
 */
#include "files/VRXFileSystem.h"

#include "files/VRXCRC32.h"
#include "files/VRXFirmwareImage.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HwLink {

namespace {

// Callers are promised names of this size, so it has to agree with the description of GetFileList.
const size_t kNameSize = 500;

// Value of every character as a hexadecimal digit (-1 for none) and every
// byte with its bit order reversed.
struct HexTable {
    int8_t value[256];
    uint8_t reversed[256];
    HexTable()
    {
        // Runs before the digit loops below, since it sets every value to -1 and they then
        // overwrite the real digits. Bit b moves to bit 7 - b, so 0x12 becomes 0x48.
        for (int i = 0; i < 256; ++i) {
            value[i] = -1;
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= uint8_t(0x80 >> b);
            reversed[i] = r;
        }
        for (int i = 0; i < 10; ++i)
            value['0' + i] = int8_t(i);
        for (int i = 0; i < 6; ++i) {
            value['A' + i] = int8_t(10 + i);
            value['a' + i] = int8_t(10 + i);
        }
    }
};

const HexTable& Hex()
{
    // Built on the first call and shared from then on; the language makes this initialization
    // thread-safe.
    static const HexTable table;
    return table;
}

// One pair of digits; false when either is not a hexadecimal digit.
inline bool DecodePair(const HexTable& t, const char* p, uint8_t* byte)
{
    // The cast keeps characters above 0x7F from becoming negative indexes where char is signed.
    int hi = t.value[static_cast<unsigned char>(p[0])];
    int lo = t.value[static_cast<unsigned char>(p[1])];
    // The OR is negative as soon as one digit is -1, so a single test covers both. On failure
    // *byte is left untouched.
    if ((hi | lo) < 0)
        return false;
    *byte = uint8_t((hi << 4) | lo);
    return true;
}

void SetError(std::string* error, const char* format, ...)
{
    if (!error)
        return;
    // Longer messages are cut to 255 characters, which can happen when a long path is part of the
    // text.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *error = text;
}

// Walks a text line by line; lines end with LF or CR LF, and trailing
// blanks are dropped.
class LineReader {
public:
    // A length of zero or less gives an empty range, so Next fails at once without reading the
    // text.
    LineReader(const char* text, long length)
        : _p(text), _end(text + (length > 0 ? length : 0)) {}

    bool Next(const char** line, size_t* length)
    {
        // A last line without LF is still delivered, and a blank line comes back with length 0
        // rather than ending the walk.
        if (_p >= _end)
            return false;
        const char* start = _p;
        const char* nl = static_cast<const char*>(std::memchr(_p, '\n', size_t(_end - _p)));
        const char* stop = nl ? nl : _end;
        _p = nl ? nl + 1 : _end;
        while (stop > start && (stop[-1] == '\r' || stop[-1] == ' ' || stop[-1] == '\t'))
            --stop;
        *line = start;
        *length = size_t(stop - start);
        // Blank lines count too, so the numbers in error messages match the lines of the text.
        ++_number;
        return true;
    }

    long number() const { return _number; }

private:
    const char* _p;
    const char* _end;
    long _number = 0;
};

// Keeps the data records in one contiguous run of addresses.
class AddressRun {
public:
    // False (with the reason) when a record at address would leave a gap or
    // overlap the data already taken.
    bool Take(uint64_t address, size_t count, long line, std::string* error)
    {
        // An empty record is accepted at whatever address it names and neither starts nor moves
        // the run.
        if (count == 0)
            return true;
        // The first record may lie anywhere and fixes the start. After 16 bytes at 0x8000 the next
        // record must be at 0x8010: 0x8020 is a gap, 0x8008 an overlap.
        if (_started && address != _next) {
            if (address > _next)
                SetError(error, "line %ld: gap in the data: record at address 0x%llX, data so far end at 0x%llX",
                         line, (unsigned long long)address, (unsigned long long)_next);
            else
                SetError(error, "line %ld: record at address 0x%llX overlaps or precedes the data so far (up to 0x%llX)",
                         line, (unsigned long long)address, (unsigned long long)_next);
            return false;
        }
        _started = true;
        // In 64 bits, data ending at 0xFFFFFFFF gives 0x100000000 here instead of wrapping to 0.
        _next = address + count;
        return true;
    }

private:
    bool _started = false;
    uint64_t _next = 0;
};

// Copies or bit-reverses count bytes of decoded pairs into out; false on a
// character that is not a hexadecimal digit. The caller has checked that
// 2 * count digits are there and that out has room for count bytes.
inline bool DecodeData(const HexTable& t, const char* digits, size_t count, uint8_t* out,
                       bool reverse, unsigned* sum)
{
    // The sum is added to *sum only when all digits are valid, but bytes decoded before a bad
    // digit stay in out.
    unsigned s = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b;
        if (!DecodePair(t, digits + 2 * i, &b))
            return false;
        // Checksums cover the bytes as written in the text, so the sum takes b before any
        // reversal. Both digits have been read by now, which lets out lie over text already
        // consumed.
        s += b;
        out[i] = reverse ? t.reversed[b] : b;
    }
    *sum += s;
    return true;
}

// Reads a file into buffer for conversion in place; the text length, or 0.
long ReadForConversion(const char* path, uint8_t* buffer, long bufferLength, std::string* error)
{
    // Cleared first so that a reason left from an earlier call is not taken for a failure of this
    // one.
    if (error)
        error->clear();
    long textLength = buffer && bufferLength > 0
                          ? VRXFileSystem::ReadBinaryFileIntoBuffer(path, buffer, bufferLength) : 0;
    // An empty file also ends here with a reason, because the read returns 0 for it just as for a
    // failure.
    if (textLength <= 0)
        SetError(error, "cannot read %s into a buffer of %ld bytes", path ? path : "", bufferLength);
    return textLength;
}

} // namespace

long VRXFileSystem::GetBinaryFileSize(const char* path)
{
    if (!path)
        return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    long size = -1;
    // Opening a folder read-only can succeed, so the type is checked as well. An empty regular
    // file gives 0, not -1.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = long(st.st_size);
    ::close(fd);
    return size;
}

long VRXFileSystem::ReadBinaryFileIntoBuffer(const char* path, void* buffer, long length)
{
    if (!path || !buffer || length < 0)
        return 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char* p = static_cast<char*>(buffer);
    long got = 0;
    bool failed = false;
    // A read may deliver fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. A read interrupted by a signal is repeated.
    while (got < length) {
        ssize_t n = ::read(fd, p + got, size_t(length - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += long(n);
    }
    // One byte more than the buffer holds means the file does not fit.
    char extra;
    // After a failed read the probe is skipped; otherwise a result of 0 confirms the end of the
    // file.
    ssize_t more;
    do
        more = failed ? 0 : ::read(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    ::close(fd);
    // The buffer may already hold part of the file at this point. The result 0 does not tell an
    // empty file from one that failed or was too large.
    if (failed || more != 0)
        return 0;
    return got;
}

int VRXFileSystem::GetFileList(const char* folder, std::vector<char*>& names)
{
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    // A null folder never reaches opendir, so errno would mean nothing and EINVAL is returned
    // instead.
    if (!dir)
        return folder ? errno : EINVAL;
    while (struct dirent* entry = ::readdir(dir)) {
        // Ownership passes to the caller through the vector; names already in it are kept.
        char* name = new char[kNameSize];
        std::snprintf(name, kNameSize, "%s", entry->d_name);
        names.push_back(name);
    }
    ::closedir(dir);
    return 0;
}

int VRXFileSystem::DeleteAllFilesExcept(const char* folder, const char* name)
{
    if (!folder)
        return 0;
    // Entries are reached relative to the open folder and never through a
    // link, so nothing outside the folder can be touched.
    DIR* dir = ::opendir(folder);
    if (!dir)
        return 0;
    // The descriptor belongs to dir and is closed by closedir, so it must not be closed
    // separately.
    int dfd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        const char* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
            continue;
        // With a null name nothing is spared, and all regular files are candidates for deletion.
        if (name && std::strcmp(entryName, name) == 0)
            continue;
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW a link to a regular file would pass as one and be removed.
        if (::fstatat(dfd, entryName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        ::unlinkat(dfd, entryName, 0);
    }
    ::closedir(dir);
    return 0;
}

uint8_t VRXFileSystem::HexToBin(char high, char low)
{
    const HexTable& t = Hex();
    int hi = t.value[static_cast<unsigned char>(high)];
    int lo = t.value[static_cast<unsigned char>(low)];
    // Each digit falls back to 0 on its own, so '4' and 'G' give 0x40.
    return uint8_t(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

uint32_t VRXFileSystem::ReverseWordHexOut(const char* text, uint8_t* out, uint32_t* crc)
{
    // The 8 characters are read without a length check, so the caller must supply them. "12345678"
    // gives the value 0x12345678, reversed 0x1E6A2C48, and the bytes 48 2C 6A 1E.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | HexToBin(text[2 * i], text[2 * i + 1]);
    uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (value & (1u << bit))
            reversed |= 0x80000000u >> bit;
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(reversed >> (8 * i));
        // The CRC covers the reversed bytes in the order they are stored; the caller provides its
        // starting value.
        if (crc)
            *crc = UpdateCRC32(*crc, out[i]);
    }
    return reversed;
}

long VRXFileSystem::ConvertHexOutFileToBinary(const char* text, long textLength,
                                              uint8_t* out, long outLength,
                                              bool reverseWords, bool withHeader,
                                              std::string* error)
{
    if (error)
        error->clear();
    if (!out || outLength < 0 || (!text && textLength > 0)) {
        SetError(error, "no text or no output");
        return 0;
    }
    const HexTable& t = Hex();
    // An output below 32 bytes drops the header without reporting an error.
    const bool header = withHeader && outLength >= long(VRXFirmwareImageHeader::Size);
    const size_t start = header ? VRXFirmwareImageHeader::Size : 0;
    // Data start behind the space for the header, which is filled in last because it needs the
    // final length and CRC.
    size_t pos = start;
    const size_t limit = size_t(outLength);

    LineReader lines(text, textLength);
    AddressRun run;
    uint64_t segmentBase = 0;  // set by type 02
    uint64_t linearBase = 0;   // set by type 04
    const char* line;
    size_t length;
    while (lines.Next(&line, &length)) {
        const long n = lines.number();
        if (length == 0)
            continue;
        if (line[0] != ':') {
            SetError(error, "line %ld: not an Intel HEX record", n);
            return 0;
        }
        const size_t digits = length - 1;
        uint8_t head[4];
        // Ten digits are the shortest record: count, two address bytes, type and checksum. The
        // length test comes first so that no pair is read beyond the line.
        if (digits < 10 || !DecodePair(t, line + 1, &head[0]) || !DecodePair(t, line + 3, &head[1]) ||
            !DecodePair(t, line + 5, &head[2]) || !DecodePair(t, line + 7, &head[3])) {
            SetError(error, "line %ld: truncated or malformed record", n);
            return 0;
        }
        const size_t count = head[0];
        // This exact match keeps the later reads of data and checksum inside the line.
        // ":02001000AB1231" has 14 digits, 10 plus 2 for each of its 2 data bytes.
        if (digits != 10 + 2 * count) {
            SetError(error, "line %ld: byte count %zu does not match the %zu data digits of the record",
                     n, count, digits < 10 ? 0 : digits - 10);
            return 0;
        }
        const unsigned offset = (unsigned(head[1]) << 8) | head[2];
        const uint8_t type = head[3];
        const char* data = line + 9;
        unsigned sum = head[0] + head[1] + head[2] + head[3];
        uint8_t checksum;
        if (!DecodePair(t, data + 2 * count, &checksum)) {
            SetError(error, "line %ld: invalid hexadecimal digit", n);
            return 0;
        }
        sum += checksum;

        if (type == 0x00) {
            // pos never exceeds limit, so the subtraction cannot wrap. The test must precede
            // decoding, which writes straight into out.
            if (count > limit - pos) {
                SetError(error, "line %ld: output of %ld bytes too small for the image", n, outLength);
                return 0;
            }
            if (!DecodeData(t, data, count, out + pos, reverseWords, &sum)) {
                SetError(error, "line %ld: invalid hexadecimal digit", n);
                return 0;
            }
            // The checksum brings the sum of all record bytes to a multiple of 256:
            // 02+00+10+00+AB+12+31 is 0x100.
            if ((sum & 0xFF) != 0) {
                SetError(error, "line %ld: checksum mismatch", n);
                return 0;
            }
            if (!run.Take(linearBase + segmentBase + offset, count, n, error))
                return 0;
            // Moves on only once checksum and address are accepted. Bytes of a rejected record may
            // already be in out, but the call then returns 0.
            pos += count;
            continue;
        }

        // The count is a single byte, so 255 bytes hold the largest payload. It is decoded without
        // reversal, as it carries addresses rather than image data.
        uint8_t payload[255];
        if (!DecodeData(t, data, count, payload, false, &sum)) {
            SetError(error, "line %ld: invalid hexadecimal digit", n);
            return 0;
        }
        if ((sum & 0xFF) != 0) {
            SetError(error, "line %ld: checksum mismatch", n);
            return 0;
        }
        size_t wanted;
        switch (type) {
        case 0x01: wanted = 0; break;
        case 0x02: case 0x04: wanted = 2; break;
        case 0x03: case 0x05: wanted = 4; break;
        default:
            SetError(error, "line %ld: unknown record type %02X", n, type);
            return 0;
        }
        if (count != wanted) {
            SetError(error, "line %ld: record of type %02X has %zu data bytes instead of %zu", n, type, count, wanted);
            return 0;
        }
        if (type == 0x01)
            break;  // end of file: anything after it is not part of the image
        // The payload is a big-endian word: 0x1000 in type 02 gives base 0x10000, and 0x0800 in
        // type 04 gives 0x08000000.
        if (type == 0x02)
            segmentBase = ((uint64_t(payload[0]) << 8) | payload[1]) << 4;
        else if (type == 0x04)
            linearBase = ((uint64_t(payload[0]) << 8) | payload[1]) << 16;
        // 03 and 05 carry a start address, which is not image data.
    }

    if (header) {
        const uint32_t dataLength = uint32_t(pos - start);
        VRXFirmwareImageHeader h;
        // Length and data CRC must be set before the header CRC, which covers both. With no data
        // records this still produces a 32-byte image whose data length is 0.
        h.dataLength = dataLength;
        h.dataCRC = UpdateCRC32(0xFFFFFFFFu, out + start, dataLength);
        h.headerCRC = h.CalculateHeaderCRC();
        h.Write(out);
    }
    return long(pos);
}

long VRXFileSystem::ConvertHexOutFileToBinary(const char* path, uint8_t* buffer, long bufferLength,
                                              bool reverseWords, bool withHeader, std::string* error)
{
    long textLength = ReadForConversion(path, buffer, bufferLength, error);
    if (textLength <= 0)
        return 0;
    // The image is built over the text it comes from: every byte is written
    // behind the digits still to be read, as each takes two of them. The
    // header goes in front afterwards, which gives the same image as a
    // conversion into a separate area.
    const bool header = withHeader && bufferLength >= long(VRXFirmwareImageHeader::Size);
    // Holding back 32 bytes guarantees that the data can be moved up later: a buffer of 1000
    // leaves 968 for data.
    const long room = header ? bufferLength - long(VRXFirmwareImageHeader::Size) : bufferLength;
    std::string local;
    // A result of 0 is ambiguous, so the reason is needed here even when the caller did not ask
    // for one.
    std::string* reason = error ? error : &local;
    // The header is switched off because with it the output would begin at byte 32, over text not
    // yet read.
    long n = ConvertHexOutFileToBinary(reinterpret_cast<const char*>(buffer), textLength, buffer, room,
                                       reverseWords, false, reason);
    if (!header || (n == 0 && !reason->empty()))
        return n;
    // The areas overlap once there are more than 32 bytes, hence memmove. Sealing follows because
    // it computes the CRC over the data in their final place.
    std::memmove(buffer + VRXFirmwareImageHeader::Size, buffer, size_t(n));
    SealFirmwareImage(buffer, uint32_t(n), 0);
    return n + long(VRXFirmwareImageHeader::Size);
}

long VRXFileSystem::ConvertSRecordFileToBinary(const char* text, long textLength,
                                               uint8_t* out, long outLength, std::string* error)
{
    if (error)
        error->clear();
    if (!out || outLength < 0 || (!text && textLength > 0)) {
        SetError(error, "no text or no output");
        return 0;
    }
    const HexTable& t = Hex();
    const size_t limit = size_t(outLength);
    size_t pos = 0;
    LineReader lines(text, textLength);
    AddressRun run;
    const char* line;
    size_t length;
    while (lines.Next(&line, &length)) {
        const long n = lines.number();
        if (length == 0)
            continue;
        if (line[0] != 'S') {
            SetError(error, "line %ld: not an S-record", n);
            return 0;
        }
        uint8_t countByte;
        // The letter, the type and two count digits must be present before anything else can be
        // read.
        if (length < 4 || !DecodePair(t, line + 2, &countByte)) {
            SetError(error, "line %ld: truncated or malformed record", n);
            return 0;
        }
        const char type = line[1];
        size_t addressBytes;
        switch (type) {
        // The type fixes the width of the address field, also for records whose address is not
        // used. S4 is rejected as unknown.
        case '0': case '1': case '5': case '9': addressBytes = 2; break;
        case '2': case '6': case '8': addressBytes = 3; break;
        case '3': case '7': addressBytes = 4; break;
        default:
            SetError(error, "line %ld: unknown record type S%c", n, type);
            return 0;
        }
        const size_t count = countByte;
        // The count covers address, data and checksum, so "S1051000AB122D" has 4 + 2 * 5 = 14
        // characters. The second test keeps dataBytes from wrapping below zero.
        if (length != 4 + 2 * count || count < addressBytes + 1) {
            SetError(error, "line %ld: byte count %zu does not match the record length", n, count);
            return 0;
        }
        unsigned sum = countByte;
        uint8_t address[4];
        if (!DecodeData(t, line + 4, addressBytes, address, false, &sum)) {
            SetError(error, "line %ld: invalid hexadecimal digit", n);
            return 0;
        }
        const char* data = line + 4 + 2 * addressBytes;
        const size_t dataBytes = count - addressBytes - 1;
        const bool isData = type == '1' || type == '2' || type == '3';
        uint8_t checksum;
        if (!DecodePair(t, data + 2 * dataBytes, &checksum)) {
            SetError(error, "line %ld: invalid hexadecimal digit", n);
            return 0;
        }
        sum += checksum;
        if (isData) {
            if (dataBytes > limit - pos) {
                SetError(error, "line %ld: output of %ld bytes too small for the image", n, outLength);
                return 0;
            }
            if (!DecodeData(t, data, dataBytes, out + pos, false, &sum)) {
                SetError(error, "line %ld: invalid hexadecimal digit", n);
                return 0;
            }
        } else {
            // Header and count records: checked, not kept.
            for (size_t i = 0; i < dataBytes; ++i) {
                // Decoded for the checksum alone; nothing goes to out.
                uint8_t b;
                if (!DecodePair(t, data + 2 * i, &b)) {
                    SetError(error, "line %ld: invalid hexadecimal digit", n);
                    return 0;
                }
                sum += b;
            }
        }
        // Here the checksum is a ones' complement, so the low byte of the sum must be 0xFF:
        // 05+10+00+AB+12+2D is 0xFF.
        if ((sum & 0xFF) != 0xFF) {
            SetError(error, "line %ld: checksum mismatch", n);
            return 0;
        }
        // Unknown types were refused above, so this matches exactly S7, S8 and S9.
        if (type >= '7')
            break;  // termination record: nothing after it belongs to the image
        if (!isData)
            continue;
        // Address bytes come most significant first: 10 00 becomes 0x1000.
        uint64_t at = 0;
        for (size_t i = 0; i < addressBytes; ++i)
            at = (at << 8) | address[i];
        if (!run.Take(at, dataBytes, n, error))
            return 0;
        // As in the HEX form, a record counts only after its address has been accepted.
        pos += dataBytes;
    }
    // Without data records this is 0 and the error string stays empty.
    return long(pos);
}

long VRXFileSystem::ConvertSRecordFileToBinary(const char* path, uint8_t* buffer, long bufferLength,
                                               std::string* error)
{
    // The text has to fit the buffer in full, although the image needs less than half of that.
    long textLength = ReadForConversion(path, buffer, bufferLength, error);
    if (textLength <= 0)
        return 0;
    // Built over the text, as in the HEX form.
    return ConvertSRecordFileToBinary(reinterpret_cast<const char*>(buffer), textLength, buffer, bufferLength, error);
}

} // namespace HwLink
