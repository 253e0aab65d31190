/*
 * Drives a device's boot loader by turning each request into a small binary payload, sending it as
 * a loop frame and waiting for the answer. Commands funnel through Call, which queues a message
 * carrying the caller's result; the send thread makes the exchange in MessagingLoop, and
 * DoProcessInMessage checks the reply by command code and completes that result. Uploads are built
 * from these same blocking commands: check, erase, write, verify. A true return means only that
 * the call went through, so the code here also tests result->error before taking a next step. The
 * configuration record is shared under _recordLock, while _heldSince has no lock of its own.
 */
#include "loops/R19/R19.h"

#include "boards/VRXDecimalText.h"
#include "boards/VRXMessageCompletion.h"
#include "core/VRXRecords.h"
#include "files/VRXFileSystem.h"
#include "files/VRXFirmwareImage.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "net/UDPSocket.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

namespace HwLink {

namespace {

using Clock = std::chrono::steady_clock;

// How long a command may be held back for a busy device.
constexpr auto kBusyDeadline = std::chrono::seconds(30);
// Fills the last piece of an image beyond its end (erased flash).
constexpr uint8_t kPieceFill = 0xFF;

// Writes byte by byte, so the payload is little-endian whatever the host's order: 0xB52A0000 goes
// out as 00 00 2A B5.
void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Compares the whole text without regard to case. An answer outside this list becomes
// VRX_BOOT_REPLY, and the caller can still read the wording because ProcessTextReply passes the
// text along with the code.
VRX_Error TextCode(const char* text)
{
    if (strcasecmp(text, "Ok") == 0)
        return VRX_SUCCESS;
    if (strcasecmp(text, "Addr Fault") == 0 || strcasecmp(text, "Key Fault") == 0)
        return VRX_OUT_OF_RANGE;
    if (strcasecmp(text, "Flash Fault") == 0)
        return VRX_FLASH_FAULT;
    return VRX_BOOT_REPLY;
}

// Always returns false, so a caller can fill the result and leave in one statement. The result
// must not be null; its data pointer is left as it was.
bool Fail(VRX_Return* result, VRX_Error code, const std::string& text)
{
    result->type = VRX_NO_DATA_TYPE;
    result->message = text;
    result->error = code;
    return false;
}

VRXSystem::CreatedDevice CreateBootLoaderOfElement(const XMLNode& node, VRXHardware*, std::string* error)
{
    VRXSystem::CreatedDevice made;
    made.hardware = R19::CreateFromXML(node, error);
    return made;
}

// The comma expression runs the registration while static objects are initialised, and its value
// is then simply true.
const bool registeredWithTheSystem =
    (VRXSystem::RegisterDeviceFactory(VRXSystem::BOOT_LOADER_KIND, &CreateBootLoaderOfElement), true);

} // namespace

R19::R19(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
    : VRXLegacyLoop(name, type, stream, 0, nullptr)
{
    (void)registeredWithTheSystem;
    // Without a stream the address and port stay 0, and Call refuses every command.
    if (!stream)
        return;
    stream->SetTimeout(kStreamTimeoutMs);
    // Only a socket has an address to record; with another kind of stream both fields keep their
    // 0.
    if (auto* socket = dynamic_cast<VRXSocket*>(stream)) {
        _port = socket->GetPort();
        in_addr parsed{};
        if (inet_pton(AF_INET, socket->GetIPAddress(), &parsed) == 1)
            _ipAddress = parsed.s_addr;
        else
            std::cerr << "R19 inet_pton: " << std::strerror(errno) << std::endl;
    }
}

R19::~R19()
{
    // Runs in the destructor body, while _heldSince and _recordLock still exist; members are
    // destroyed only after it.
    Shutdown();
}

// The caller owns the returned device. Type and port are checked before a socket is made, so a
// refused element opens nothing.
R19* R19::CreateFromXML(const XMLNode& node, std::string* error)
{
    auto fail = [error](const std::string& text) -> R19* {
        if (error)
            *error = text;
        return nullptr;
    };
    const char* type = node.getAttribute("type");
    const char* name = node.getAttribute("name");
    if (!type || !name)
        return fail("a boot-loader \"loopcontroller\" element needs \"type\" and \"name\"");
    VRXDeviceTypes deviceType;
    // The names must match exactly, case included, except that R58 may stand anywhere in the text:
    // "XR58-2" gives R58_DEVICE, while "r19" is refused.
    if (std::strcmp(type, "R19") == 0)
        deviceType = R19_DEVICE;
    else if (std::strcmp(type, "K88S") == 0)
        deviceType = K88S_DEVICE;
    else if (std::strcmp(type, "Q77") == 0)
        deviceType = Q77_DEVICE;
    else if (std::strstr(type, "R58"))
        deviceType = R58_DEVICE;
    else if (std::strcmp(type, "T73") == 0)
        deviceType = T73_DEVICE;
    else
        return fail(std::string("\"") + type + "\" names no boot-loader device");

    // Holds the socket until release() hands it to the new device, which takes it over.
    std::unique_ptr<UDPSocket> stream;
    if (const char* ip = node.getAttribute("ip")) {
        unsigned long port = kDefaultPort;
        const char* portText = node.getAttribute("port");
        // The limit of 65535 makes the later cast to uint16_t lossless; an absent attribute leaves
        // the default port.
        if (portText && !ParseDecimalText(portText, 65535, &port))
            return fail(std::string("\"port\" \"") + portText + "\" is not a port number");
        stream.reset(new UDPSocket(ip, uint16_t(port)));
    } else {
        std::cerr << "boot-loader device \"" << name
                  << "\": no \"ip\" given, so it has no address until it gets one" << std::endl;
    }
    return new R19(name, deviceType, stream.release());
}

// --- threads ------------------------------------------------------------

bool R19::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    // A second call while running succeeds without reopening the stream or disturbing commands in
    // progress.
    if (_running.load())
        return true;
    const bool opened = ResetComms();
    // Must come before the threads start, because the send thread then uses the map without a
    // lock.
    _heldSince.clear();
    // StartThreads stands first so that it runs even when the stream did not open; the other way
    // round, && would skip it.
    return StartThreads() && opened;
}

bool R19::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    VRXLegacyLoop::Shutdown();
    // The keys are message addresses. One left over could match a new message after a restart and
    // give it an old holding time.
    _heldSince.clear();
    return true;
}

void R19::MessagingLoop()
{
    while (_messagingActive.load()) {
        MarkSendThreadAlive();
        VRXLoopOutMessage* message = WaitAndDequeueOutMessage();
        if (!message)
            continue;
        VRXHardware* destination = message->GetDestination();
        if (destination && destination->isBusy()) {
            // emplace leaves an existing entry alone, so the time is that of the first hold,
            // however often the message comes round again. A command first held at 0 s is still
            // put back at 29 s and is sent at 30 s even if the device is busy.
            auto held = _heldSince.emplace(message, Clock::now()).first;
            if (Clock::now() - held->second < kBusyDeadline) {
                message->ResetTag();
                EnqueueOutMessage(message);
                // Without this pause a lone held command would make the loop spin between dequeue
                // and enqueue.
                std::this_thread::sleep_for(sleepMillisecond);
                continue;
            }
        }
        // Done before the exchange, while the pointer still names this message; a later message at
        // the same address would otherwise inherit its time. For a command that was never held
        // this does nothing.
        _heldSince.erase(message);
        DoProcessOutMessage(message);
        std::this_thread::sleep_for(sleepMillisecond);
    }
}

bool R19::DoProcessOutMessage(VRXLoopOutMessage* message)
{
    // The destination is read after the exchange, so the outgoing message must still exist then. A
    // message without a destination has its reply processed by this loop itself.
    VRXLoopInMessage* reply = SendReceiveProcess(message);
    VRXHardware* destination = message->GetDestination();
    (destination ? destination : this)->ProcessInMessage(reply);
    return true;
}

// --- replies ------------------------------------------------------------

void R19::DoProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    // Sees every non-null reply, failed ones included, before the waiting command is completed.
    if (_messageCallback)
        _messageCallback(message);
    VRXLoopOutMessage* out = message->GetOutMessage();
    // A reply marked for processing in any case goes through the switch despite its error code.
    if (message->GetErrorCode() != VRX_SUCCESS && !message->GetAlwaysProcess()) {
        CompleteWithReplyError(message, this);
    } else {
        // A reply with no outgoing message counts as command 0, which no case matches, and so
        // takes the default path.
        switch (out ? out->GetCommand() : 0) {
        case GET_CONFIGURATION:
            ProcessFixedReply(message, sizeof _configuration, CONFIGURATION_DATA);
            break;
        case READ_FLASH:
            ProcessFixedReply(message, 4 + kPieceSize, FLASH_DATA);
            break;
        // The load with an address answers with the same 16-byte record as a verify, while the
        // plain LOAD_IMAGE answers with text.
        case VERIFY_IMAGE:
        case LOAD_IMAGE_SPECIAL:
            ProcessFixedReply(message, sizeof(VRX_VerifyR19), VERIFY_DATA);
            break;
        case TEST_MEMORY:
        case GET_MEMORY_ERROR:
            ProcessFixedReply(message, sizeof(VRX_MemoryTestR19), MEMORY_TEST_DATA);
            break;
        case ERASE_CONFIGURATION:
        case WRITE_CONFIGURATION:
        case WRITE_FLASH:
        case ERASE_FLASH:
        case LOAD_IMAGE:
        case ERASE_BOOTLOADER:
        case WRITE_BOOTLOADER:
            ProcessTextReply(message);
            break;
        default:
            ProcessVoidReturnMessage(message);
            break;
        }
    }
    // Comes last because the branches above still use the reply and its data.
    DisposeOfReply(message, this);
}

void R19::ProcessFixedReply(VRXLoopInMessage* message, uint32_t length, VRX_DataTypes type)
{
    const VRXLoopMessage::Message data = message->GetData();
    // The length must match exactly; a longer reply is refused just like a shorter one, and the
    // stored configuration then keeps its last good value.
    if (data.length != length) {
        message->ProcessCallback(VRX_Return(VRX_CORRUPT_MESSAGE), 0);
        return;
    }
    void* record = data.data;
    if (type == CONFIGURATION_DATA) {
        // Replies arrive on another thread than the callers of configuration(). The copy fits
        // because this type is only passed with sizeof _configuration.
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(&_configuration, data.data, length);
    }
    message->ProcessCallback(VRX_Return(VRX_SUCCESS, type, record, this), length);
}

void R19::ProcessTextReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length == 0) {
        message->ProcessCallback(VRX_Return(VRX_CORRUPT_MESSAGE), 0);
        return;
    }
    char text[kMaxText + 1];
    // Stops at the first zero byte, at the end of the data or at 99 characters, whichever comes
    // first. A reply of 120 bytes without a zero is cut to 99, which leaves room for the
    // terminator in the 100-byte buffer.
    const size_t length =
        strnlen(reinterpret_cast<const char*>(data.data), std::min<size_t>(data.length, kMaxText));
    std::memcpy(text, data.data, length);
    text[length] = 0;
    // The text is on this function's stack, so the callback has to take its copy before it
    // returns. The length counts the terminator: "Ok" is reported as 3.
    message->ProcessCallback(VRX_Return(TextCode(text), VRX_TEXT, text, this, text), unsigned(length + 1));
}

R19::VRX_ConfigurationR19 R19::configuration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _configuration;
}

// --- commands -----------------------------------------------------------

uint32_t R19::AddressWord(uint32_t address)
{
    // Address bits above the low 24 are dropped, not refused: 0x2A0000 gives 0xB52A0000, and
    // 0x1000000 gives the same word as 0.
    return (uint32_t(kAddressKey) << 24) | (address & 0xFFFFFFu);
}

VRXLoopOutMessage* R19::GetLoopOutMessage(VRXHardware* source, uint8_t, uint8_t command,
                                          const char* name, const void* payload, uint32_t length,
                                          VRXMessageType type, VRXMessagePriority priority)
{
    return new VRXLoopOutMessage9Bit(source, 0, 0, command, name, payload, length, type, priority);
}

bool R19::Call(uint8_t command, const char* label, const void* payload, uint32_t length,
               VRX_Return* result)
{
    if (!result)
        return false;
    // Answers at once; there is nothing to send to, so queueing could gain nothing.
    if (!_stream)
        return Fail(result, VRX_NO_DESTINATION,
                    std::string("The boot-loader device \"") + deviceName() + "\" has no address.");
    VRXLoopOutMessage* message = GetLoopOutMessage(this, 0, command, label, payload, length,
                                                   VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
    // Has to be set before the message is handed over, since the reply is written through it from
    // another thread.
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool R19::CallWithAddress(uint8_t command, const char* label, uint32_t address, const uint8_t* piece,
                          VRX_Return* result)
{
    // Without a piece just the 4 address bytes are sent, with one 132. A piece must have a full
    // 128 readable bytes, as no length comes with it.
    uint8_t payload[4 + kPieceSize];
    PutLE32(payload, AddressWord(address));
    if (piece)
        std::memcpy(payload + 4, piece, kPieceSize);
    return Call(command, label, payload, piece ? sizeof payload : 4, result);
}

bool R19::GetConfiguration(VRX_Return* result)
{
    return Call(GET_CONFIGURATION, "R19_GetConfiguration", nullptr, 0, result);
}

bool R19::EraseConfiguration(VRX_Return* result)
{
    // The guard word goes first and the address second: A5 E2 F1 C0, then 00 00 00 B5.
    uint8_t payload[8];
    PutLE32(payload, kConfigurationEraseGuard);
    PutLE32(payload + 4, AddressWord(kConfigurationStart));
    return Call(ERASE_CONFIGURATION, "R19_EraseConfiguration", payload, sizeof payload, result);
}

bool R19::WriteConfiguration(const uint8_t* block, VRX_Return* result)
{
    // With a null result there is nowhere to put the reason, so the answer is just false. The
    // block must be 128 bytes long, although a configuration reply has only 44.
    if (!block)
        return result && Fail(result, VRX_OUT_OF_RANGE, "No configuration block.");
    return CallWithAddress(WRITE_CONFIGURATION, "R19_WriteConfiguration", kConfigurationStart, block, result);
}

bool R19::ReadFlash(uint32_t address, VRX_Return* result)
{
    return CallWithAddress(READ_FLASH, "R19_ReadFlash", address, nullptr, result);
}

bool R19::WriteFlash(uint32_t address, const uint8_t* piece, VRX_Return* result)
{
    if (!piece)
        return result && Fail(result, VRX_OUT_OF_RANGE, "No flash data.");
    return CallWithAddress(WRITE_FLASH, "R19_WriteFlash", address, piece, result);
}

bool R19::EraseFlash(uint32_t start, uint32_t length, VRX_Return* result)
{
    if (!result)
        return false;
    // Summed in 64 bits, so a range ending at the top of the 32-bit space does not wrap to a small
    // end and skip the loop.
    const uint64_t end = uint64_t(start) + length;
    // A part sector costs a whole erase: a length of 0x8001 sends two commands. A length of 0
    // sends none and leaves the result untouched.
    for (uint64_t address = start; address < end; address += kSectorSize) {
        if (!EraseFlash(uint32_t(address), result) || result->error != VRX_SUCCESS)
            return false;
    }
    return true;
}

bool R19::EraseFlash(uint32_t address, VRX_Return* result)
{
    return CallWithAddress(ERASE_FLASH, "R19_EraseFlash", address, nullptr, result);
}

bool R19::VerifyImage(uint32_t address, VRX_Return* result)
{
    // Success means that a record of the right size came back, not that the image is good; the CRC
    // pairs in it remain to be compared, as Verify does after an upload.
    return CallWithAddress(VERIFY_IMAGE, "R19_VerifyImage", address, nullptr, result);
}

bool R19::LoadImage(uint32_t address, VRX_Return* result)
{
    return CallWithAddress(LOAD_IMAGE_SPECIAL, "R19_LoadImageSpecial", address, nullptr, result);
}

bool R19::LoadImage(VRX_Return* result)
{
    return Call(LOAD_IMAGE, "R19_LoadImage", nullptr, 0, result);
}

bool R19::TestMemory(uint32_t first, uint32_t second, VRX_Return* result)
{
    uint8_t payload[8];
    // Both words go out as given, without the key byte that flash addresses carry.
    PutLE32(payload, first);
    PutLE32(payload + 4, second);
    return Call(TEST_MEMORY, "R19_TestMemory", payload, sizeof payload, result);
}

bool R19::EraseBootloader(VRX_Return* result)
{
    uint8_t payload[8];
    PutLE32(payload, kBootloaderEraseGuard);
    PutLE32(payload + 4, AddressWord(kBootloaderStart));
    return Call(ERASE_BOOTLOADER, "R19_EraseBootloader", payload, sizeof payload, result);
}

bool R19::WriteBootloader(uint32_t offset, const uint8_t* piece, VRX_Return* result)
{
    if (!result)
        return false;
    if (!piece)
        return Fail(result, VRX_OUT_OF_RANGE, "No boot-loader data.");
    // The 64-bit sum keeps an offset near the 32-bit limit from wrapping past the test. The last
    // offset accepted is 0x27FF80, whose piece ends exactly where the FPGA region begins.
    if (uint64_t(offset) + kPieceSize > kBootloaderLargest)
        return Fail(result, VRX_OUT_OF_RANGE, "The boot-loader offset is beyond its room.");
    return CallWithAddress(WRITE_BOOTLOADER, "R19_WriteBootloader", kBootloaderStart + offset, piece,
                           result);
}

bool R19::GetMemoryError(VRX_Return* result)
{
    return Call(GET_MEMORY_ERROR, "R19_GetMemoryError", nullptr, 0, result);
}

bool R19::VerifyConfiguration(VRX_Return* result)
{
    return VerifyImage(kConfigurationStart, result);
}

bool R19::VerifyFPGAFirmware(VRX_Return* result)
{
    return VerifyImage(kFPGAStart, result);
}

bool R19::VerifyOSFirmware(VRX_Return* result)
{
    return VerifyImage(kOSStart, result);
}

// --- uploads ------------------------------------------------------------

bool R19::UploadFirmware(const FirmwareUpdate& image, uint32_t start, uint32_t largest, VRX_Return* result)
{
    if (!result)
        return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data);
    // Null data becomes an empty image, which is left to the image check in the next overload.
    return UploadFirmware(bytes ? std::vector<uint8_t>(bytes, bytes + image.length) : std::vector<uint8_t>(),
                          start, largest, result);
}

bool R19::UploadFirmware(const std::vector<uint8_t>& image, uint32_t start, uint32_t largest,
                         VRX_Return* result)
{
    if (!result)
        return false;
    if (image.size() > largest)
        return Fail(result, VRX_OUT_OF_RANGE,
                    "The image of " + std::to_string(image.size()) + " bytes does not fit the region of " +
                        std::to_string(largest) + " bytes.");
    // Nothing is erased unless the whole image is sound and meant for the
    // boot loader.
    VRXFirmwareImageHeader header;
    const VRXFirmwareImageCheck check = CheckFirmwareImage(image.data(), image.size(), &header);
    if (check != VRX_IMAGE_OK)
        return Fail(result, FirmwareImageCheckCode(check), FirmwareImageCheckText(check));
    if (header.magic != VRXFirmwareImageHeader::BootLoaderMagic)
        return Fail(result, VRX_OUT_OF_RANGE, "The image has no boot-loader header.");

    // Erases the whole region, not just the image's length, so nothing of a longer predecessor
    // stays behind; the FPGA region takes 84 sector commands. From here on a failure leaves the
    // region erased or partly written, with nothing restored.
    if (!EraseFlash(start, largest, result) || result->error != VRX_SUCCESS)
        return false;
    uint8_t piece[kPieceSize];
    for (size_t offset = 0; offset < image.size(); offset += kPieceSize) {
        const size_t count = std::min<size_t>(kPieceSize, image.size() - offset);
        // Refilled on every turn so that a short last piece carries no bytes of the one before. An
        // image of 300 bytes is sent as pieces at 0, 128 and 256, the last with 44 image bytes and
        // 84 of fill.
        std::memset(piece, kPieceFill, sizeof piece);
        std::memcpy(piece, image.data() + offset, count);
        if (!WriteFlash(start + uint32_t(offset), piece, result) || result->error != VRX_SUCCESS)
            return false;
    }
    return Verify(image, start, result);
}

bool R19::Verify(const std::vector<uint8_t>& image, uint32_t start, VRX_Return* result)
{
    // Needs an image that has already passed CheckFirmwareImage, as no size is checked here.
    const VRXFirmwareImageHeader header = VRXFirmwareImageHeader::Read(image.data());
    VRX_VerifyR19 answer{};
    // A separate result lets the record land in answer, without touching a data area the caller's
    // result may name.
    VRX_Return verify;
    verify.data = &answer;
    if (!VerifyImage(start, &verify) || verify.error != VRX_SUCCESS) {
        result->type = VRX_NO_DATA_TYPE;
        result->message = "The image was written, but the device could not verify it: " + verify.message;
        result->error = verify.error;
        return false;
    }
    // Each calculated CRC must equal the stored one, and the stored ones
    // those of the image sent, whichever pair comes first.
    const uint32_t* w = answer.words;
    const bool pairs = w[0] == w[1] && w[2] == w[3];
    // With data CRC D and header CRC H, both D D H H and H H D D pass. D D D D has matching pairs
    // but fails here unless D equals H.
    const bool ours = (w[0] == header.dataCRC && w[2] == header.headerCRC) ||
                      (w[0] == header.headerCRC && w[2] == header.dataCRC);
    if (!pairs || !ours) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The image in flash does not verify: %08X/%08X and %08X/%08X, sent %08X and %08X.",
                      w[0], w[1], w[2], w[3], header.dataCRC, header.headerCRC);
        return Fail(result, VRX_VERIFY_MISMATCH, text);
    }
    // The caller's result still describes the last written piece, so it is replaced by a plain
    // success for the whole upload.
    result->type = VRX_NO_DATA_TYPE;
    result->message = "Ok";
    result->error = VRX_SUCCESS;
    return true;
}

bool R19::UploadFirmware(const char* path, uint32_t start, uint32_t largest, VRX_Return* result)
{
    if (!result)
        return false;
    // A null path takes the same way out as a file that is missing or empty.
    const long size = path ? VRXFileSystem::GetBinaryFileSize(path) : -1;
    if (size <= 0)
        return Fail(result, VRX_FILE_ERROR, std::string("Cannot read \"") + (path ? path : "") + "\".");
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (uint64_t(size) > largest)
        return Fail(result, VRX_OUT_OF_RANGE,
                    "The image of " + std::to_string(size) + " bytes does not fit the region of " +
                        std::to_string(largest) + " bytes.");
    std::vector<uint8_t> image(size_t(size) + 1);
    // A count other than the size found earlier is refused, so a file read only in part is not
    // uploaded.
    if (VRXFileSystem::ReadBinaryFileIntoBuffer(path, image.data(), long(image.size())) != size)
        return Fail(result, VRX_FILE_ERROR, std::string("Cannot read \"") + path + "\" whole.");
    // Drops the spare byte, which would otherwise be checked and written as part of the image.
    image.resize(size_t(size));
    return UploadFirmware(image, start, largest, result);
}

bool R19::UploadFPGAFirmware(const char* path, VRX_Return* result)
{
    // The size given is both the limit for the image and the length erased. The four upload
    // regions adjoin (0x2A0000 + 0x2A0000 = 0x540000, where the OS begins), so a larger value
    // would erase into the next one.
    return UploadFirmware(path, kFPGAStart, kFPGALargest, result);
}

bool R19::UploadOSFirmware(const char* path, VRX_Return* result)
{
    return UploadFirmware(path, kOSStart, kOSLargest, result);
}

bool R19::UploadSecondaryFPGAFirmware(const char* path, VRX_Return* result)
{
    return UploadFirmware(path, kSecondFPGAStart, kSecondFPGALargest, result);
}

bool R19::UploadRealtimeApplication(const char* path, VRX_Return* result)
{
    return UploadFirmware(path, kRealtimeStart, kRealtimeLargest, result);
}

// --- identity -----------------------------------------------------------

bool R19::operator==(const DeviceID& id) const
{
    // Must agree with deviceID(): loop and address are always 0 here, so devices of the same type
    // compare as equal.
    return id.type == deviceType() && id.loop == 0 && id.address == 0;
}

DeviceID R19::deviceID()
{
    return DeviceID{deviceType(), 0, 0};
}

} // namespace HwLink
