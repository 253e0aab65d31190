// A board's firmware upload apart from the board: the board firmware file
// (two header lines, then Intel HEX records), the application and FPGA
// images with their blocks, and the reply chain as a state machine that
// says, for each reply, what the board sends next or how the upload ends.
// The board holds one of these and does the sending (VRXBoard).
#pragma once

#include "core/VRXTypes.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace HwLink {

class VRXBoardUpload {
public:
    enum Kind { NONE, APPLICATION, FPGA };

    // Commands of the chain (generic board commands).
    enum Command : uint8_t {
        FPGA_ERASE = 232,
        UL_FPGA_DATA = 233,
        DL_FPGA_DATA = 234,
        DL_START = 243,
        DL_DATA = 244,
        DL_END = 245,
        RESET_NO_BOOT = 252
    };

    static constexpr uint32_t APPLICATION_IMAGE_SIZE = 0x20000;
    static constexpr uint32_t FPGA_IMAGE_SIZE = 0x60000;
    // Application records below this address belong to the boot loader.
    static constexpr uint32_t APPLICATION_START = 0x1000;
    static constexpr uint32_t APPLICATION_BLOCK_DATA = 64;
    static constexpr uint32_t FPGA_BLOCK_DATA = 128;
    // Address, then the data: 68 bytes; address, length byte, data: 133.
    static constexpr uint32_t APPLICATION_BLOCK_SIZE = 4 + APPLICATION_BLOCK_DATA;
    static constexpr uint32_t FPGA_BLOCK_SIZE = 4 + 1 + FPGA_BLOCK_DATA;
    // Address and length: what ULFPGADATA sends of a block.
    static constexpr uint32_t READ_BACK_REQUEST_SIZE = 5;
    // Longest HEX line read; a longer one makes the file unreadable.
    static constexpr size_t MAX_LINE = 299;
    // Characters of a header line that count.
    static constexpr size_t HEADER_CHARACTERS = 19;

    static constexpr const char* VERIFY_ERROR_TEXT = "FPGA data verification error.";
    static constexpr const char* UNEXPECTED_REPLY_TEXT = "Unexpected reply during the upload.";
    static constexpr const char* START_ERROR_TEXT = "Error starting uploading application data.";

    // The header of a board firmware file.
    struct Header {
        int deviceType = -1;
        int major = 0;
        int minor = 0;
    };

    // Checks the two header lines of the opened stream: 5 when they are not
    // "deviceType=<n>" and "version=<major><c><minor>", 7 when the device
    // type is below 1 or not deviceType, 6 when a loaded version filter does
    // not list the version for this type, else 0. The stream is left at the
    // first record.
    static VRX_Error CheckHeader(std::istream& stream, VRXDeviceTypes deviceType, Header* header,
                                 std::string* why = nullptr);

    // Reads the records into an image of the kind (0xFF where no record
    // wrote). Returns 0, or 5 with the line in *why for a line longer than
    // MAX_LINE, a malformed record, a record whose checksum does not match,
    // a stream error, a file without its end-of-file record (type 1) or a
    // record after it. *highest gets the address of the highest byte other
    // than 0xFF, -1 when there is none.
    static VRX_Error ReadImage(std::istream& stream, Kind kind, std::vector<uint8_t>* image,
                               long* highest, std::string* why = nullptr);

    // Blocks of the kind for an image whose highest non-0xFF byte is at
    // highest (none when it is negative), one after the other.
    static std::vector<uint8_t> BuildBlocks(Kind kind, const std::vector<uint8_t>& image,
                                            long highest);

    // The file at path for a board of deviceType: header, records, blocks.
    // On success the upload is ready to start (Begin); otherwise it stays as
    // it was and the code (5, 6, 7) is returned, *why naming the file (and
    // the line, for the records).
    VRX_Error Prepare(Kind kind, const char* path, VRXDeviceTypes deviceType,
                      std::string* why = nullptr);

    // What the board does next.
    struct Step {
        enum Action {
            COMPLETE,   // complete the reply as a plain reply, nothing else
            SEND,       // wait waitMs, then send command with the payload
            END         // end the upload with code and text
        };
        Action action = COMPLETE;
        unsigned waitMs = 0;
        uint8_t command = 0;
        std::vector<uint8_t> payload;
        VRX_Error code = VRX_SUCCESS;
        std::string text;
    };

    // The first message of a prepared upload (RESETNOBOOT or FPGAERASE);
    // the upload is active from here on.
    Step Begin();
    // The reply to a command of the chain.
    Step OnReply(uint8_t command, VRX_Error code, const char* text, const uint8_t* data,
                 uint32_t length);
    // Frees the blocks and forgets the upload.
    void Clear();

    bool Active() const { return _active; }
    Kind kind() const { return _kind; }
    unsigned BlockCount() const;
    unsigned BlockIndex() const { return _index; }
    const uint8_t* Block(unsigned i) const;
    unsigned BlockSize() const;
    // The versions DLSTART sends (FilterHexFile stores them too).
    void SetVersions(uint8_t major, uint8_t minor)
    {
        _major = major;
        _minor = minor;
    }
    uint8_t FirmwareMajor() const { return _major; }
    uint8_t FirmwareMinor() const { return _minor; }

    // One board upload at a time in the process: taken with the board's
    // critical lock, never waited for.
    static bool TryAcquireProcessLock();
    static void ReleaseProcessLock();

    // Waits of the chain after RESETNOBOOT (500 ms) and FPGAERASE (100 ms).
    static void SetResetWait(unsigned milliseconds) { resetWaitMs.store(milliseconds); }
    static void SetEraseWait(unsigned milliseconds) { eraseWaitMs.store(milliseconds); }
    static unsigned ResetWait() { return resetWaitMs.load(); }
    static unsigned EraseWait() { return eraseWaitMs.load(); }

private:
    Step Send(uint8_t command, const uint8_t* payload, uint32_t length, unsigned waitMs = 0);
    Step End(VRX_Error code, const char* text = nullptr);
    Step SendBlock(uint8_t command, unsigned index);

    Kind _kind = NONE;
    bool _active = false;
    bool _firstReply = false;
    std::vector<uint8_t> _blocks;
    unsigned _index = 0;
    uint8_t _major = 0;
    uint8_t _minor = 0;

    static std::atomic<bool> processLock;
    static std::atomic<unsigned> resetWaitMs;
    static std::atomic<unsigned> eraseWaitMs;
};

} // namespace HwLink
