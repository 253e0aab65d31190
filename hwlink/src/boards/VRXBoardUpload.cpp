/*
 * Turns a board firmware file into blocks ready to send, then drives their transfer one reply at a
 * time. Prepare runs CheckHeader and ReadImage on the same stream, passes the image to BuildBlocks
 * and keeps the result in _blocks. Begin gives the first message, and from then on OnReply turns
 * each reply into the next Step, with _index marking the block in progress. Application images go
 * out as reset, start, data and end; FPGA images are erased, written in full and then read back in
 * full. Apart from the static atomics, nothing here is locked, so calls on one object must not
 * overlap.
 */
#include "boards/VRXBoardUpload.h"

#include "boards/VRXByteOrder.h"

#include "core/VersionCompatibility.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>

namespace HwLink {

std::atomic<bool> VRXBoardUpload::processLock{false};
// Both waits are read when a Step is built, so a change applies from the next such Step on, in
// every instance.
std::atomic<unsigned> VRXBoardUpload::resetWaitMs{500};
std::atomic<unsigned> VRXBoardUpload::eraseWaitMs{100};

namespace {

enum class LineResult { LINE, END, TOO_LONG, STREAM_ERROR };

// One line without its end (LF or CR LF), read no further than max
// characters, so a file without line ends cannot grow the buffer.
LineResult ReadLine(std::istream& in, std::string* line, size_t max)
{
    line->clear();
    std::istream::int_type c;
    // Set by a line end too, so a blank line comes back as LINE and only an exhausted stream as
    // END.
    bool any = false;
    while ((c = in.get()) != std::istream::traits_type::eof()) {
        any = true;
        if (c == '\n')
            break;
        // Lets max + 1 characters in, because the last may be the CR of a CR LF end. With max 299,
        // a line of 299 plus CR is held as 300 and shrinks to 299 below, while 300 without a CR
        // fail the final check.
        if (line->size() > max)
            return LineResult::TOO_LONG;
        line->push_back(char(c));
    }
    if (in.bad())
        return LineResult::STREAM_ERROR;
    if (!any)
        return LineResult::END;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return line->size() > max ? LineResult::TOO_LONG : LineResult::LINE;
}

void SetWhy(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a record's digit pairs; false on a character that is no digit.
bool DecodePairs(const char* digits, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigit(digits[2 * i]);
        const int low = HexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = uint8_t((high << 4) | low);
    }
    return true;
}

// The key of a header line (up to its first "=", within the characters
// that count) and the text after it.
bool SplitHeaderLine(const std::string& line, const char* key, std::string* value)
{
    // The cut at 19 characters leaves 8 for the value after "deviceType=" and 11 after "version=".
    const std::string counted = line.substr(0, VRXBoardUpload::HEADER_CHARACTERS);
    const size_t equals = counted.find('=');
    if (equals == std::string::npos || counted.compare(0, equals, key) != 0 ||
        equals != std::strlen(key))
        return false;
    *value = counted.substr(equals + 1);
    return true;
}

} // namespace

VRX_Error VRXBoardUpload::CheckHeader(std::istream& stream, VRXDeviceTypes deviceType,
                                      Header* header, std::string* why)
{
    std::string first, second, typeText, versionText;
    if (ReadLine(stream, &first, MAX_LINE) != LineResult::LINE ||
        ReadLine(stream, &second, MAX_LINE) != LineResult::LINE) {
        SetWhy(why, "the file has no two header lines");
        return VRX_FILE_ERROR;
    }
    Header read;
    char separator = 0;
    // %c takes any single character between the numbers, so "3.12" and "3-12" both read as 3 and
    // 12.
    if (!SplitHeaderLine(first, "deviceType", &typeText) ||
        !SplitHeaderLine(second, "version", &versionText) ||
        std::sscanf(versionText.c_str(), "%d%c%d", &read.major, &separator, &read.minor) != 3) {
        SetWhy(why, "the header lines are not \"deviceType=\" and \"version=\"");
        return VRX_FILE_ERROR;
    }
    // A value that does not start with a number becomes -1 and is refused below as a wrong device
    // type, not as a format error.
    if (std::sscanf(typeText.c_str(), "%d", &read.deviceType) != 1)
        read.deviceType = -1;
    // Filled before the type and version checks, so the caller gets the header values even when
    // those refuse the file.
    if (header)
        *header = read;
    if (read.deviceType < 1 || read.deviceType != int(deviceType)) {
        SetWhy(why, "the file is for device type " + std::to_string(read.deviceType));
        return VRX_NO_DESTINATION;
    }
    // Version 3.12 fits whole, while 10.25 is looked up and reported as "10.2".
    char version[5]; // "%d.%d" cut to 4 characters
    std::snprintf(version, sizeof version, "%d.%d", read.major, read.minor);
    if (VersionCompatibility::ValidDeviceVersion(int32_t(deviceType), version) ==
        VRX_VERSION_NOT_LISTED) {
        SetWhy(why, std::string("version ") + version + " is not allowed for this board");
        return 6;
    }
    return VRX_SUCCESS;
}

// Needs the stream where CheckHeader left it. After an error the image and *highest may hold part
// of the file, so use them only on VRX_SUCCESS.
VRX_Error VRXBoardUpload::ReadImage(std::istream& stream, Kind kind, std::vector<uint8_t>* image,
                                    long* highest, std::string* why)
{
    const uint32_t size = kind == FPGA ? FPGA_IMAGE_SIZE : APPLICATION_IMAGE_SIZE;
    image->assign(size, 0xFF);
    *highest = -1;
    uint32_t upper = 0; // extended linear address
    // The end-of-file record is what tells a whole file from one cut short
    // at a line boundary (an interrupted copy): without it, or with records
    // after it, nothing of the file is taken.
    long endLine = 0;
    std::string line;
    for (long number = 3;; ++number) {
        const LineResult result = ReadLine(stream, &line, MAX_LINE);
        if (result == LineResult::END) {
            if (endLine)
                return VRX_SUCCESS;
            SetWhy(why, "the file ends after line " + std::to_string(number - 1) +
                            " without its end-of-file record (cut short?)");
            return VRX_FILE_ERROR;
        }
        if (result == LineResult::STREAM_ERROR) {
            SetWhy(why, "read error in line " + std::to_string(number));
            return VRX_FILE_ERROR;
        }
        if (result == LineResult::TOO_LONG) {
            SetWhy(why, "line " + std::to_string(number) + " is too long");
            return VRX_FILE_ERROR;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // Tested before endLine, so blank lines may still follow the end-of-file record.
        if (line.empty())
            continue;
        if (endLine) {
            SetWhy(why, "line " + std::to_string(number) + " follows the end-of-file record of line " +
                            std::to_string(endLine));
            return VRX_FILE_ERROR;
        }
        // ':' count(2) address(4) type(2) data(2n) checksum(2).
        uint8_t bytes[4 + 255 + 1];
        // A line of at most 299 characters decodes to at most 149 bytes, so bytes cannot overflow
        // although its count is not checked yet. The length test stands last because bytes[0] is
        // set only by DecodePairs.
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0 ||
            !DecodePairs(line.c_str() + 1, (line.size() - 1) / 2, bytes) ||
            line.size() != 11 + 2 * size_t(bytes[0])) {
            SetWhy(why, "line " + std::to_string(number) + " is no Intel HEX record");
            return VRX_FILE_ERROR;
        }
        const size_t count = bytes[0];
        // The checksum byte brings the sum of the record to 0 modulo 256. The bytes of
        // ":020000040001F9" add up to 0x100, whose low byte is 0.
        unsigned sum = 0;
        for (size_t i = 0; i < 4 + count + 1; ++i)
            sum += bytes[i];
        if ((sum & 0xFF) != 0) {
            SetWhy(why, "checksum mismatch in line " + std::to_string(number));
            return VRX_FILE_ERROR;
        }
        const uint8_t type = bytes[3];
        const uint8_t* data = bytes + 4;
        if (type == 4) {
            if (count != 2) {
                SetWhy(why, "line " + std::to_string(number) + ": bad extended address record");
                return VRX_FILE_ERROR;
            }
            // Data 00 01 gives 0x00010000, which is added to later data records until another type
            // 4 record replaces it.
            upper = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16);
            continue;
        }
        if (type == 1) {
            endLine = number;
            continue;
        }
        if (type != 0)
            continue; // the other records carry no image data
        const uint32_t start = upper | (uint32_t(bytes[1]) << 8) | bytes[2];
        // Records outside the application area are dropped without an error, so a file that also
        // contains the boot loader still loads.
        if (kind == APPLICATION && (start < APPLICATION_START || start >= APPLICATION_IMAGE_SIZE))
            continue;
        for (size_t i = 0; i < count; ++i) {
            // 64 bits keep start + i from wrapping past 0xFFFFFFFF to a low address inside the
            // image.
            const uint64_t address = uint64_t(start) + i;
            if (address >= size)
                break;
            (*image)[address] = data[i];
            // 0xFF equals the fill, so padding at the end of a file does not add blocks.
            if (data[i] != 0xFF && long(address) > *highest)
                *highest = long(address);
        }
    }
}

// The image must have the full size of its kind. Both sizes are whole multiples of the block data,
// so the copy of the last block stays inside the image.
std::vector<uint8_t> VRXBoardUpload::BuildBlocks(Kind kind, const std::vector<uint8_t>& image,
                                                 long highest)
{
    std::vector<uint8_t> blocks;
    if (highest < 0 || kind == NONE)
        return blocks;
    const bool fpga = kind == FPGA;
    const uint32_t data = fpga ? FPGA_BLOCK_DATA : APPLICATION_BLOCK_DATA;
    const uint32_t blockSize = fpga ? FPGA_BLOCK_SIZE : APPLICATION_BLOCK_SIZE;
    const uint32_t first = fpga ? 0 : APPLICATION_START;
    // Start of the block that holds highest. For an application with highest 0x1050 this is
    // 0x1040; from first 0x1000 that makes 2 blocks of 68 bytes, 136 in all.
    const uint32_t last = uint32_t(highest) / data * data;
    // Without this the unsigned last - first would wrap to a huge size.
    if (last < first)
        return blocks;
    blocks.resize(size_t((last - first) / data + 1) * blockSize);
    uint8_t* p = blocks.data();
    for (uint32_t address = first; address <= last; address += data, p += blockSize) {
        PutLE32(p, address);
        uint8_t* bytes = p + 4;
        if (fpga)
            *bytes++ = uint8_t(FPGA_BLOCK_DATA);
        std::memcpy(bytes, image.data() + address, data);
    }
    return blocks;
}

// Works on locals until all checks have passed and only then sets the members, which keeps an
// earlier upload intact on failure. A file without image bytes also succeeds, with zero blocks.
VRX_Error VRXBoardUpload::Prepare(Kind kind, const char* path, VRXDeviceTypes deviceType,
                                  std::string* why)
{
    std::ifstream stream;
    if (path)
        stream.open(path, std::ios::in | std::ios::binary);
    if (!path || !stream.is_open()) {
        SetWhy(why, std::string("cannot open ") + (path ? path : "(no file)"));
        return VRX_FILE_ERROR;
    }
    Header header;
    VRX_Error code = CheckHeader(stream, deviceType, &header, why);
    if (code != VRX_SUCCESS)
        return code;
    std::vector<uint8_t> image;
    long highest = -1;
    code = ReadImage(stream, kind, &image, &highest, why);
    if (code != VRX_SUCCESS) {
        if (why)
            *why = std::string(path) + ": " + *why;
        return code;
    }
    _kind = kind;
    _blocks = BuildBlocks(kind, image, highest);
    _index = 0;
    _major = uint8_t(header.major);
    _minor = uint8_t(header.minor);
    _active = false;
    return VRX_SUCCESS;
}

unsigned VRXBoardUpload::BlockSize() const
{
    return _kind == FPGA ? FPGA_BLOCK_SIZE : APPLICATION_BLOCK_SIZE;
}

unsigned VRXBoardUpload::BlockCount() const
{
    return _kind == NONE ? 0 : unsigned(_blocks.size() / BlockSize());
}

// The pointer leads into _blocks and is valid only until Clear or the next successful Prepare.
const uint8_t* VRXBoardUpload::Block(unsigned i) const
{
    return i < BlockCount() ? _blocks.data() + size_t(i) * BlockSize() : nullptr;
}

VRXBoardUpload::Step VRXBoardUpload::Send(uint8_t command, const uint8_t* payload, uint32_t length,
                                          unsigned waitMs)
{
    Step step;
    step.action = Step::SEND;
    step.command = command;
    step.waitMs = waitMs;
    // Copied, so the Step outlives the blocks it was made from.
    step.payload.assign(payload, payload + length);
    return step;
}

// An error without text gets its code as text, for example "ERROR: 5"; a success without text
// keeps it empty.
VRXBoardUpload::Step VRXBoardUpload::End(VRX_Error code, const char* text)
{
    Step step;
    step.action = Step::END;
    step.code = code;
    if (text && *text) {
        step.text = text;
    } else if (code != VRX_SUCCESS) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "ERROR: %d", int(code));
        step.text = fallback;
    }
    return step;
}

// index must be below BlockCount, since Block returns null otherwise and Send copies from it.
VRXBoardUpload::Step VRXBoardUpload::SendBlock(uint8_t command, unsigned index)
{
    const uint32_t length = command == UL_FPGA_DATA ? READ_BACK_REQUEST_SIZE : BlockSize();
    return Send(command, Block(index), length);
}

VRXBoardUpload::Step VRXBoardUpload::Begin()
{
    static const uint8_t empty[2] = {0, 0};
    _active = true;
    _firstReply = true;
    _index = 0;
    return Send(_kind == FPGA ? FPGA_ERASE : RESET_NO_BOOT, empty, sizeof empty);
}

// The next step follows from the answered command, the kind and _index; no separate stage is
// stored. An END step leaves _active and the blocks as they are, so the owner has to call Clear.
VRXBoardUpload::Step VRXBoardUpload::OnReply(uint8_t command, VRX_Error code, const char* text,
                                             const uint8_t* data, uint32_t length)
{
    const bool first = _firstReply;
    _firstReply = false;
    if (!_active || BlockCount() == 0) {
        // An image without a block ends with the first reply.
        if (_active && first)
            return End(code, code == VRX_SUCCESS ? nullptr : text);
        Step plain;
        plain.code = code;
        return plain;
    }
    if (code != VRX_SUCCESS)
        return End(code, text);
    const unsigned count = BlockCount();
    const bool fpga = _kind == FPGA;
    switch (command) {
    case RESET_NO_BOOT:
        if (fpga)
            break;
        {
            // The minor version goes first. Both members are zeroed once copied, so FirmwareMajor
            // and FirmwareMinor give 0 until SetVersions or Prepare sets them again.
            const uint8_t versions[2] = {_minor, _major};
            _minor = _major = 0;
            return Send(DL_START, versions, sizeof versions, ResetWait());
        }
    case DL_START:
        if (fpga)
            break;
        _index = 0;
        return SendBlock(DL_DATA, 0);
    case DL_DATA:
        if (fpga)
            break;
        // With 2 blocks, the first reply raises _index to 1 and sends block 1; the second raises
        // it to 2 and sends DL_END.
        if (++_index < count)
            return SendBlock(DL_DATA, _index);
        {
            static const uint8_t empty[2] = {0, 0};
            return Send(DL_END, empty, sizeof empty);
        }
    case DL_END:
        if (fpga)
            break;
        return End(VRX_SUCCESS);
    case FPGA_ERASE:
        if (!fpga)
            break;
        _index = 0;
        {
            Step step = SendBlock(DL_FPGA_DATA, 0);
            step.waitMs = EraseWait();
            return step;
        }
    case DL_FPGA_DATA:
        if (!fpga)
            break;
        if (++_index < count)
            return SendBlock(DL_FPGA_DATA, _index);
        // All blocks are written; the read-back pass starts over at block 0.
        _index = 0;
        return SendBlock(UL_FPGA_DATA, 0);
    case UL_FPGA_DATA: {
        if (!fpga)
            break;
        // The whole block must come back: a short reply verifies nothing.
        const uint8_t* written = Block(_index) + 5;
        // The reply data must begin with the block's data bytes, without address and length,
        // because written already points past those 5 bytes.
        if (!data || length < FPGA_BLOCK_DATA || std::memcmp(data, written, FPGA_BLOCK_DATA) != 0)
            return End(VRX_VERIFY_MISMATCH, VERIFY_ERROR_TEXT);
        if (++_index < count)
            return SendBlock(UL_FPGA_DATA, _index);
        return End(VRX_SUCCESS);
    }
    default:
        break;
    }
    // A reply that answers no step of this chain: the upload did not run
    // through, so it must not end as a success.
    return End(VRX_CORRUPT_MESSAGE, UNEXPECTED_REPLY_TEXT);
}

void VRXBoardUpload::Clear()
{
    // The swap gives the memory back, which clear() would not have to do.
    std::vector<uint8_t>().swap(_blocks);
    _kind = NONE;
    _active = false;
    _firstReply = false;
    _index = 0;
    _major = _minor = 0;
}

bool VRXBoardUpload::TryAcquireProcessLock()
{
    bool expected = false;
    return processLock.compare_exchange_strong(expected, true);
}

// No owner is recorded, so call this only after a successful TryAcquireProcessLock; otherwise it
// frees the lock under another upload.
void VRXBoardUpload::ReleaseProcessLock()
{
    processLock.store(false);
}

} // namespace HwLink
