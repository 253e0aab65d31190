// A device running its boot loader, talked to with plain loop frames over
// UDP: its configuration block, its flash in 128-byte pieces, the verify
// and load requests, the memory test and the boot loader itself, and on top
// of these the upload of a whole firmware image into one flash region.
//
// Two threads: the send thread makes one exchange per queued command, the
// receive thread completes it. Every command is synchronous. Without a
// stream the device has no address and nothing is sent: a device found at
// the boot loader's usual address is given a stream to kDefaultAddress
// explicitly by whoever found it there.
//
// An upload checks the image first (whole image with both CRCs, the
// boot-loader magic, the region's size), erases the region, writes the
// image and asks the device to verify it.
#pragma once

#include "loops/VRXLegacyLoop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace HwLink {

struct FirmwareUpdate;

class R19 : public VRXLegacyLoop {
public:
#pragma pack(push, 1)
    // GetConfiguration reply (update type 152); passed through.
    struct VRX_ConfigurationR19 {
        uint8_t bytes[44];
    };
    // Reply of VerifyImage and LoadImage (address) (update type 153): the
    // data CRC the device calculated, the data CRC in the image header, the
    // header CRC calculated, the header CRC in the header.
    struct VRX_VerifyR19 {
        uint32_t words[4];
    };
    // TestMemory and GetMemoryError reply (update type 154).
    struct VRX_MemoryTestR19 {
        uint32_t words[2];
    };
#pragma pack(pop)

    enum CommandCode : uint8_t {
        GET_CONFIGURATION = 32,
        ERASE_CONFIGURATION = 33,
        WRITE_CONFIGURATION = 34,
        READ_FLASH = 35,
        WRITE_FLASH = 36,
        ERASE_FLASH = 37,
        VERIFY_IMAGE = 38,
        LOAD_IMAGE = 39,
        LOAD_IMAGE_SPECIAL = 40,
        TEST_MEMORY = 41,
        ERASE_BOOTLOADER = 42,
        WRITE_BOOTLOADER = 43,
        GET_MEMORY_ERROR = 44
    };

    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(152);
    static constexpr VRX_DataTypes VERIFY_DATA = VRX_DataTypes(153);
    static constexpr VRX_DataTypes MEMORY_TEST_DATA = VRX_DataTypes(154);
    static constexpr VRX_DataTypes FLASH_DATA = VRX_DataTypes(155);

    // Where a device in boot-loader mode usually answers.
    static constexpr const char* kDefaultAddress = "192.168.100.102";
    static constexpr uint16_t kDefaultPort = 100;
    static constexpr int kStreamTimeoutMs = 3000;

    // The boot loader's protocol constants: the key byte in the top byte
    // of every address word that names a flash location, and the words
    // that guard the two erase commands.
    static constexpr uint8_t kAddressKey = 0xB5;
    static constexpr uint32_t kConfigurationEraseGuard = 0xC0F1E2A5u;
    static constexpr uint32_t kBootloaderEraseGuard = 0xB0075EEDu;

    static constexpr uint32_t kPieceSize = 128;
    static constexpr uint32_t kSectorSize = 0x8000;
    static constexpr uint32_t kConfigurationStart = 0;
    static constexpr uint32_t kBootloaderStart = 0x20000;
    static constexpr uint32_t kFPGAStart = 0x2A0000;
    static constexpr uint32_t kFPGALargest = 0x2A0000;
    static constexpr uint32_t kOSStart = 0x540000;
    static constexpr uint32_t kOSLargest = 0x600000;
    static constexpr uint32_t kSecondFPGAStart = 0xB40000;
    static constexpr uint32_t kSecondFPGALargest = 0x2A0000;
    static constexpr uint32_t kRealtimeStart = 0xDE0000;
    static constexpr uint32_t kRealtimeLargest = 0x100000;
    // The boot loader's own room, up to the FPGA region.
    static constexpr uint32_t kBootloaderLargest = kFPGAStart - kBootloaderStart;
    // Longest text of a text reply.
    static constexpr size_t kMaxText = 99;

    // Type 250 unless another is given (the code of the NX model the device
    // belongs to). Takes the stream over; sets its time-out to 3000 ms.
    R19(const char* name, VRXDeviceTypes type = R19_DEVICE, VRXDataStream* stream = nullptr);
    ~R19() override;

    // The device of a "loopcontroller" element: "type" and "name" needed,
    // "ip" and "port" (100 when absent) give its address; without "ip" it
    // has none. "R19" 250, "K88S" 246, "Q77" 247, a text containing "R58"
    // 248, "T73" 249; any other type gives null (error, when given, says
    // why).
    static R19* CreateFromXML(const XMLNode& node, std::string* error = nullptr);

    // VRXHardware and the legacy loop.
    void MessagingLoop() override;
    bool DoProcessOutMessage(VRXLoopOutMessage* message) override;
    void DoProcessInMessage(VRXLoopInMessage* message) override;
    // Starts both threads; false when the stream could not be opened (the
    // threads run anyway, commands then time out).
    bool StartUp() override;
    bool Shutdown() override;
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    // Loop 0, address 0 whatever the address asked for.
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t address, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override;

    // Commands, all synchronous: true when the call went through, the
    // result holding the device's answer. When the result names a data
    // area, a reply with data is copied into it (up to 132 bytes; a text
    // takes 100).
    virtual bool GetConfiguration(VRX_Return* result);
    virtual bool EraseConfiguration(VRX_Return* result);
    virtual bool WriteConfiguration(const uint8_t* block, VRX_Return* result);
    virtual bool ReadFlash(uint32_t address, VRX_Return* result);
    virtual bool WriteFlash(uint32_t address, const uint8_t* piece, VRX_Return* result);
    // The sectors from start while below start + length; false at the first
    // one that fails.
    virtual bool EraseFlash(uint32_t start, uint32_t length, VRX_Return* result);
    virtual bool EraseFlash(uint32_t address, VRX_Return* result);
    virtual bool VerifyImage(uint32_t address, VRX_Return* result);
    virtual bool LoadImage(uint32_t address, VRX_Return* result);
    virtual bool LoadImage(VRX_Return* result);
    virtual bool TestMemory(uint32_t first, uint32_t second, VRX_Return* result);
    virtual bool EraseBootloader(VRX_Return* result);
    // 128 bytes at kBootloaderStart + offset, where EraseBootloader erases.
    virtual bool WriteBootloader(uint32_t offset, const uint8_t* piece, VRX_Return* result);
    virtual bool GetMemoryError(VRX_Return* result);
    virtual bool VerifyConfiguration(VRX_Return* result);
    virtual bool VerifyFPGAFirmware(VRX_Return* result);
    virtual bool VerifyOSFirmware(VRX_Return* result);

    // A whole image (header included) into the region at start, at most
    // largest bytes: checked, erased, written, verified. -224 too large or
    // not a boot-loader image, -904/-906 a broken image (nothing erased
    // then), 14 when the device's verify disagrees, else the first failing
    // command's result.
    bool UploadFirmware(const FirmwareUpdate& image, uint32_t start, uint32_t largest, VRX_Return* result);
    bool UploadFirmware(const std::vector<uint8_t>& image, uint32_t start, uint32_t largest,
                        VRX_Return* result);
    // The same from a file; 5 when it cannot be read whole or is empty.
    bool UploadFirmware(const char* path, uint32_t start, uint32_t largest, VRX_Return* result);
    bool UploadFPGAFirmware(const char* path, VRX_Return* result);
    bool UploadOSFirmware(const char* path, VRX_Return* result);
    bool UploadSecondaryFPGAFirmware(const char* path, VRX_Return* result);
    bool UploadRealtimeApplication(const char* path, VRX_Return* result);

    // Network byte order; 0 when the stream is no socket.
    uint32_t IPAddress() const { return _ipAddress; }
    uint16_t port() const { return _port; }
    // A copy of the last good configuration reply.
    VRX_ConfigurationR19 configuration() const;

    // An address word: the key byte over the 24-bit address.
    static uint32_t AddressWord(uint32_t address);

private:
    bool Call(uint8_t command, const char* label, const void* payload, uint32_t length,
              VRX_Return* result);
    bool CallWithAddress(uint8_t command, const char* label, uint32_t address, const uint8_t* piece,
                         VRX_Return* result);
    void ProcessTextReply(VRXLoopInMessage* message);
    void ProcessFixedReply(VRXLoopInMessage* message, uint32_t length, VRX_DataTypes type);
    bool Verify(const std::vector<uint8_t>& image, uint32_t start, VRX_Return* result);

    uint32_t _ipAddress = 0;
    uint16_t _port = 0;
    mutable std::mutex _recordLock;
    VRX_ConfigurationR19 _configuration{};
    // When each command held back for a busy device was first held (send
    // thread only).
    std::map<const VRXLoopOutMessage*, std::chrono::steady_clock::time_point> _heldSince;
};

static_assert(sizeof(R19::VRX_ConfigurationR19) == 44, "44-byte configuration record");
static_assert(sizeof(R19::VRX_VerifyR19) == 16, "16-byte verify record");

} // namespace HwLink
