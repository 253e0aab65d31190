// The boot-loader device against a fake boot loader on loopback: its
// commands on the wire, its replies, the region uploads with their checks
// and verification, and a device without an address.
#include "R19TestSupport.h"

#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>

using namespace R19Test;

namespace {

// Little-endian, the reverse of LE32: Word(0x11223344) gives 44 33 22 11. The expected payloads
// are built from it instead of from the device's own encoder.
Bytes Word(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Joins the parts in the order given, so a payload can be spelled as guard word, address and data
// side by side.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// GoogleTest builds a new fixture for each test, so flash starts erased and the fake's command
// counters and scripted faults start afresh.
class R19Device : public R19Fixture {};

// Sends one command per case and compares the whole frame. An address travels as a little-endian
// word with the key in its top byte, so ReadFlash(0x123456) must put 56 34 12 and then the key on
// the wire. The cases share one fake, and what WriteBootloader leaves in its flash is read back
// after the loop.
TEST_F(R19Device, CommandsGoOutAsTheTableSays)
{
    // The fake takes a write of 132 bytes: the 4-byte address word and these 128. The value
    // differs from the 0xFF of erased flash, so the read-back at the end can't pass without a
    // write.
    const Bytes piece(128, 0x5C);
    const uint8_t key = R19::kAddressKey;
    struct Case {
        const char* name;
        // A std::function, because some of the lambdas capture piece and so can't be plain
        // function pointers.
        std::function<bool(R19*, VRX_Return*)> send;
        uint8_t code;
        Bytes payload;
    } cases[] = {
        {"GetConfiguration", [](R19* d, VRX_Return* r) { return d->GetConfiguration(r); }, 32, {}},
        {"EraseConfiguration", [](R19* d, VRX_Return* r) { return d->EraseConfiguration(r); }, 33,
         Concat({Word(R19::kConfigurationEraseGuard), {0, 0, 0, key}})},
        {"WriteConfiguration", [&](R19* d, VRX_Return* r) { return d->WriteConfiguration(piece.data(), r); },
         34, Concat({{0, 0, 0, key}, piece})},
        {"ReadFlash", [](R19* d, VRX_Return* r) { return d->ReadFlash(0x123456, r); }, 35,
         {0x56, 0x34, 0x12, key}},
        {"WriteFlash", [&](R19* d, VRX_Return* r) { return d->WriteFlash(0x2A0080, piece.data(), r); }, 36,
         Concat({{0x80, 0x00, 0x2A, key}, piece})},
        {"EraseFlash", [](R19* d, VRX_Return* r) { return d->EraseFlash(0x548000u, r); }, 37,
         {0x00, 0x80, 0x54, key}},
        {"VerifyImage", [](R19* d, VRX_Return* r) { return d->VerifyOSFirmware(r); }, 38, {0x00, 0x00, 0x54, key}},
        {"LoadImage", [](R19* d, VRX_Return* r) { return d->LoadImage(r); }, 39, {}},
        {"LoadImageSpecial", [](R19* d, VRX_Return* r) { return d->LoadImage(0x2A0000, r); }, 40,
         {0x00, 0x00, 0x2A, key}},
        {"TestMemory", [](R19* d, VRX_Return* r) { return d->TestMemory(0x11223344, 0xAABBCCDD, r); }, 41,
         Concat({Word(0x11223344), Word(0xAABBCCDD)})},
        {"EraseBootloader", [](R19* d, VRX_Return* r) { return d->EraseBootloader(r); }, 42,
         Concat({Word(R19::kBootloaderEraseGuard), {0x00, 0x00, 0x02, key}})},
        // The boot loader is written where it is erased.
        {"WriteBootloader", [&](R19* d, VRX_Return* r) { return d->WriteBootloader(0x80, piece.data(), r); },
         43, Concat({{0x80, 0x00, 0x02, key}, piece})},
        {"GetMemoryError", [](R19* d, VRX_Return* r) { return d->GetMemoryError(r); }, 44, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the frames of the case before, so that the count of one below speaks for this
        // command alone.
        loader.peer.ClearReceived();
        // The device copies reply data to result.data, so the area must hold the longest reply,
        // the 132 bytes of ReadFlash.
        uint8_t area[200] = {};
        VRX_Return result;
        result.data = area;
        ASSERT_TRUE(c.send(device.get(), &result));
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        const std::vector<Frame> frames = loader.peer.Received();
        // Exactly one frame: a command that is answered must not be sent again. The assertion also
        // guards the frames[0] accesses that follow.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].loop, 0);
        EXPECT_EQ(frames[0].address, 0);
        EXPECT_EQ(frames[0].command, c.code);
        EXPECT_EQ(frames[0].senderType, 250);
        EXPECT_EQ(frames[0].data, c.payload);
    }
    // WriteBootloader takes an offset into the boot-loader region, not a flash address: 0x80 must
    // land at kBootloaderStart + 0x80, which is 0x020080.
    EXPECT_EQ(loader.Read(R19::kBootloaderStart + 0x80, 128), piece);
    VRX_Return result;
    // A piece is 128 bytes, so one at kBootloaderLargest - 127 would end one byte past the region
    // and must be refused.
    EXPECT_TRUE(device->WriteBootloader(R19::kBootloaderLargest - 127, piece.data(), &result) == false);
    EXPECT_EQ(result.error, VRX_OUT_OF_RANGE);
}

// Runs texts through EraseFlash to pin how a reply becomes an error code. Upper and lower case are
// treated alike ("ok", "key fault"), address and key faults share one code, and a text without a
// code of its own becomes VRX_BOOT_REPLY with the text kept.
TEST_F(R19Device, TextRepliesMapToCodes)
{
    // Longer than the device keeps: of the 150 characters, 99 are expected in the message, which
    // with a terminator make 100 bytes.
    const std::string long150(150, 't');
    struct Case {
        Bytes reply;
        VRX_Error code;
        std::string text;
    } cases[] = {
        {Text("Ok"), VRX_SUCCESS, "Ok"},
        {Text("ok"), VRX_SUCCESS, "ok"},
        {Text("Flash Fault"), VRX_FLASH_FAULT, "Flash Fault"},
        {Text("Addr Fault"), VRX_OUT_OF_RANGE, "Addr Fault"},
        {Text("key fault"), VRX_OUT_OF_RANGE, "key fault"},
        {Text("Busy"), VRX_BOOT_REPLY, "Busy"},
        {Bytes{'O', 'k'}, VRX_SUCCESS, "Ok"}, // no terminator sent
        {Text(long150), VRX_BOOT_REPLY, std::string(99, 't')},
        {Bytes{}, VRX_CORRUPT_MESSAGE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        loader.ReplyWith(R19::ERASE_FLASH, c.reply);
        // Filled with 'x' so that a missing terminator shows. For the reply of just 'O' and 'k'
        // the device has to add the zero itself, or the string read from the area would run on
        // into the filler.
        char area[100];
        std::memset(area, 'x', sizeof area);
        VRX_Return result;
        result.data = area;
        // The call returns true for each of these replies, even a fault text or an empty one. The
        // outcome is in result.error, so a caller that looks at the return value alone would miss
        // a refused erase.
        ASSERT_TRUE(device->EraseFlash(0x2A0000u, &result));
        EXPECT_EQ(result.error, c.code);
        // An empty reply isn't taken as an empty text: it is corrupt and leaves no data type.
        if (c.code == VRX_CORRUPT_MESSAGE) {
            EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
            continue;
        }
        EXPECT_EQ(result.type, VRX_TEXT);
        EXPECT_EQ(result.message, c.text);
        if (c.code == VRX_SUCCESS)
            EXPECT_EQ(std::string(area), c.text);
    }
}

// Sends each data reply one byte short, exact and one byte long; for the configuration that is 43,
// 44 and 45 bytes. Just the exact length may be accepted, and then the bytes must arrive
// unchanged.
TEST_F(R19Device, RepliesWithDataOnlyAtTheirLengths)
{
    struct Case {
        const char* name;
        uint8_t code;
        uint32_t length;
        VRX_DataTypes type;
        std::function<bool(R19*, VRX_Return*)> send;
    } cases[] = {
        {"configuration", 32, 44, R19::CONFIGURATION_DATA, [](R19* d, VRX_Return* r) { return d->GetConfiguration(r); }},
        {"flash", 35, 132, R19::FLASH_DATA, [](R19* d, VRX_Return* r) { return d->ReadFlash(0, r); }},
        {"verify", 38, 16, R19::VERIFY_DATA, [](R19* d, VRX_Return* r) { return d->VerifyFPGAFirmware(r); }},
        {"load special", 40, 16, R19::VERIFY_DATA, [](R19* d, VRX_Return* r) { return d->LoadImage(0, r); }},
        {"memory test", 41, 8, R19::MEMORY_TEST_DATA, [](R19* d, VRX_Return* r) { return d->TestMemory(1, 2, r); }},
        {"memory error", 44, 8, R19::MEMORY_TEST_DATA, [](R19* d, VRX_Return* r) { return d->GetMemoryError(r); }},
    };
    for (const Case& c : cases) {
        for (uint32_t length : {c.length - 1, c.length, c.length + 1}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            Bytes reply(length);
            // Values from 100 up can't be confused with the zeroed area or the fake's own
            // configuration of 1 to 44. The longest reply, 133 bytes, ends at 232, so nothing
            // wraps.
            for (uint32_t i = 0; i < length; ++i)
                reply[i] = uint8_t(100 + i);
            loader.ReplyWith(c.code, reply);
            uint8_t area[200] = {};
            VRX_Return result;
            result.data = area;
            // A copy taken before the command, to show that a reply of the wrong length leaves the
            // stored configuration as it was.
            const R19::VRX_ConfigurationR19 before = device->configuration();
            ASSERT_TRUE(c.send(device.get(), &result));
            if (length != c.length) {
                EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
                EXPECT_EQ(std::memcmp(&before, device->configuration().bytes, 44), 0);
                continue;
            }
            // For the verify replies this holds although the CRC words in them disagree (bytes 100
            // to 103 against 104 to 107). The command just delivers the words; a mismatch becomes
            // an error in UploadFirmware.
            EXPECT_EQ(result.error, VRX_SUCCESS);
            EXPECT_EQ(result.type, c.type);
            EXPECT_EQ(Bytes(area, area + length), reply);
            // GetConfiguration has a second effect: besides filling the caller's area, it updates
            // the copy that configuration() returns.
            if (c.code == R19::GET_CONFIGURATION) {
                const R19::VRX_ConfigurationR19 stored = device->configuration();
                EXPECT_EQ(Bytes(stored.bytes, stored.bytes + 44), reply);
            }
        }
    }
}

// The OS region runs from 0x540000 to 0xB40000, which is 0x600000 bytes or 192 sectors of 0x8000.
// The last erase must therefore name 0xB38000, the start of the last sector and not the region's
// end.
TEST_F(R19Device, ErasingARegionGoesSectorBySector)
{
    VRX_Return result;
    ASSERT_TRUE(device->EraseFlash(R19::kOSStart, R19::kOSLargest, &result));
    const std::vector<Frame> erases = loader.FramesOf(R19::ERASE_FLASH);
    ASSERT_EQ(erases.size(), 192u);
    EXPECT_EQ(LE32(erases.front().data, 0), R19::AddressWord(0x540000));
    EXPECT_EQ(LE32(erases.back().data, 0), R19::AddressWord(0xB40000 - 0x8000));
    // The key sits in the top byte of both words and cancels out, leaving the plain distance
    // between the addresses.
    for (size_t i = 1; i < erases.size(); ++i)
        ASSERT_EQ(LE32(erases[i].data, 0) - LE32(erases[i - 1].data, 0), 0x8000u);

    // The first refused sector ends it.
    loader.peer.ClearReceived();
    // ClearReceived empties the list of frames but not the fake's own counters. The 192 erases
    // above still count, so the third erase of the next region is number 195.
    loader.FailNth(R19::ERASE_FLASH, 192 + 3, "Flash Fault");
    // Unlike the erase of a single sector, the region erase returns false when the device refuses.
    EXPECT_FALSE(device->EraseFlash(R19::kFPGAStart, R19::kFPGALargest, &result));
    EXPECT_EQ(result.error, VRX_FLASH_FAULT);
    EXPECT_EQ(loader.FramesOf(R19::ERASE_FLASH).size(), 3u);
}

// Follows a good upload through its stages: erase the region, write pieces of 128 bytes, ask for
// one verify at the region's start.
TEST_F(R19Device, AnImageIsErasedWrittenAndVerified)
{
    // A small region of two sectors keeps the test short.
    const uint32_t start = R19::kFPGAStart;
    const uint32_t largest = 2 * R19::kSectorSize;
    const Bytes image = Image(300);
    VRX_Return result;
    ASSERT_TRUE(device->UploadFirmware(image, start, largest, &result)) << result.message;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // Two erases although 300 bytes fit in one sector: the whole region is erased, so nothing of a
    // longer earlier image stays behind the new one.
    EXPECT_EQ(loader.FramesOf(R19::ERASE_FLASH).size(), 2u);
    const std::vector<Frame> writes = loader.FramesOf(R19::WRITE_FLASH);
    // 300 bytes make pieces of 128, 128 and 44.
    ASSERT_EQ(writes.size(), 3u);
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(LE32(writes[i].data, 0), R19::AddressWord(start + 128 * uint32_t(i)));
    // The last piece carries 44 image bytes and erased-flash filler.
    EXPECT_EQ(Bytes(writes[2].data.begin() + 4, writes[2].data.begin() + 48),
              Bytes(image.begin() + 256, image.end()));
    // The payload is 4 address bytes, 44 image bytes and 84 of filler, 132 in all. Filler of 0xFF
    // leaves the flash behind the image looking erased.
    EXPECT_EQ(Bytes(writes[2].data.begin() + 48, writes[2].data.end()), Bytes(84, 0xFF));
    EXPECT_EQ(loader.Read(start, 300), image);
    const std::vector<Frame> verifies = loader.FramesOf(R19::VERIFY_IMAGE);
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(LE32(verifies[0].data, 0), R19::AddressWord(start));

    // An image of exactly the region's size fits.
    loader.peer.ClearReceived();
    // The boundary case: 65536 bytes fill both sectors and take 512 writes with no filler. One
    // byte more is refused in the next test.
    ASSERT_TRUE(device->UploadFirmware(Image(largest), start, largest, &result)) << result.message;
    EXPECT_EQ(loader.FramesOf(R19::WRITE_FLASH).size(), largest / 128);
}

// Each image here has one thing wrong, and the checks must find it before the first command,
// because an erase would already have destroyed the firmware in the region.
TEST_F(R19Device, NothingIsErasedForAnImageThatIsNotRightForTheRegion)
{
    const uint32_t largest = 2 * R19::kSectorSize;
    Bytes badHeader = Image(300);
    // Bytes 28 to 31 hold the header's own CRC, so this spoils the stored checksum and not a
    // header field.
    badHeader[28] ^= 1;
    Bytes badData = Image(300);
    // Byte 200 lies behind the 32-byte header, so the header CRC still holds and the data CRC has
    // to catch it.
    badData[200] ^= 1;
    Bytes badLength = Image(300);
    // The header still announces the full data length, and the missing byte must be reported as a
    // length error rather than as a checksum error.
    badLength.pop_back();
    struct Case {
        const char* name;
        Bytes image;
        VRX_Error code;
    } cases[] = {
        {"one byte too large", Image(largest + 1), VRX_OUT_OF_RANGE},
        {"header CRC", badHeader, VRX_IMAGE_CHECKSUM},
        {"data CRC", badData, VRX_IMAGE_CHECKSUM},
        {"length", badLength, VRX_LENGTH_ERROR},
        {"too short", Bytes(20, 0), VRX_LENGTH_ERROR},
        {"not for the boot loader", Image(300, 0), VRX_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRX_Return result;
        EXPECT_FALSE(device->UploadFirmware(c.image, R19::kFPGAStart, largest, &result));
        EXPECT_EQ(result.error, c.code);
        EXPECT_FALSE(result.message.empty());
    }
    // The full-size check on the FPGA region itself, with nothing sent.
    VRX_Return result;
    // These bytes are all zero and carry no valid header, yet the answer is VRX_OUT_OF_RANGE: the
    // size is checked before the header is looked at.
    EXPECT_FALSE(device->UploadFirmware(Bytes(R19::kFPGALargest + 1, 0), R19::kFPGAStart, R19::kFPGALargest,
                                        &result));
    EXPECT_EQ(result.error, VRX_OUT_OF_RANGE);
    // Nothing was cleared in this test, so the count covers the fixture's StartUp as well. A
    // StartUp that sent a command would break this line.
    EXPECT_EQ(loader.peer.ReceivedCount(), 0u);
}

// Three uploads in a row on one fake, whose counters run on from one to the next. The region is a
// single sector, so each upload begins with exactly one erase.
TEST_F(R19Device, FaultsDuringAnUploadStopIt)
{
    const uint32_t start = R19::kOSStart;
    const uint32_t largest = R19::kSectorSize;
    VRX_Return result;

    // A refused write: nothing after it.
    loader.FailNth(R19::WRITE_FLASH, 2, "Flash Fault");
    EXPECT_FALSE(device->UploadFirmware(Image(600), start, largest, &result));
    EXPECT_EQ(result.error, VRX_FLASH_FAULT);
    EXPECT_EQ(loader.FramesOf(R19::WRITE_FLASH).size(), 2u);
    EXPECT_EQ(loader.FramesOf(R19::VERIFY_IMAGE).size(), 0u);

    // A byte that reached flash wrong: the verify says so.
    loader.peer.ClearReceived();
    // The fake stores the inverted byte but still answers "Ok", so the writes all look good. Byte
    // 100 is image data, and only the data CRC in the verify reply gives it away.
    loader.SpoilWriteAt(start + 100);
    EXPECT_FALSE(device->UploadFirmware(Image(600), start, largest, &result));
    EXPECT_EQ(result.error, VRX_VERIFY_MISMATCH);
    EXPECT_EQ(loader.FramesOf(R19::VERIFY_IMAGE).size(), 1u);

    // A device that stops answering.
    device->SetTimeout(100);
    // The two uploads above used up erases 1 and 2, so this silences the one that opens the third.
    // Only that command goes unanswered: a resend would count as the fourth and get its "Ok", so
    // the expected timeout also shows that the erase isn't repeated.
    loader.FailNth(R19::ERASE_FLASH, 3, "");
    EXPECT_FALSE(device->UploadFirmware(Image(600), start, largest, &result));
    EXPECT_EQ(result.error, VRX_TIMEOUT);
}

TEST_F(R19Device, UploadsFromFiles)
{
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/tb-r19-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const Bytes image = Image(1000);
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the upload opens it.
    std::ofstream(dir + "/os.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ofstream(dir + "/empty.bin", std::ios::binary);

    VRX_Return result;
    EXPECT_FALSE(device->UploadOSFirmware((dir + "/missing.bin").c_str(), &result));
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    // An empty file opens without trouble but is still reported as a file error, not as an image
    // that is too short.
    EXPECT_FALSE(device->UploadOSFirmware((dir + "/empty.bin").c_str(), &result));
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    EXPECT_EQ(loader.peer.ReceivedCount(), 0u);

    // The overload with a path runs the same kind of upload into a region given by the caller,
    // here one sector of the realtime region.
    ASSERT_TRUE(device->UploadFirmware((dir + "/os.bin").c_str(), R19::kRealtimeStart, R19::kSectorSize, &result))
        << result.message;
    EXPECT_EQ(loader.Read(R19::kRealtimeStart, image.size()), image);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// --- no address, the system file ------------------------------------------

TEST(R19Address, WithoutAStreamNothingIsSentAnywhere)
{
    // Built with a name alone, so there is no socket; address and port read as 0 and StartUp
    // fails.
    R19 device("nowhere");
    EXPECT_EQ(device.IPAddress(), 0u);
    EXPECT_EQ(device.port(), 0);
    EXPECT_FALSE(device.StartUp());
    VRX_Return result;
    EXPECT_FALSE(device.GetConfiguration(&result));
    EXPECT_EQ(result.error, VRX_NO_DESTINATION);
    EXPECT_NE(result.message.find("has no address"), std::string::npos);
    // The image is sound and fits its region, so the lack of an address is the one reason left to
    // refuse it.
    EXPECT_FALSE(device.UploadFirmware(Image(300), R19::kFPGAStart, R19::kFPGALargest, &result));
    EXPECT_EQ(result.error, VRX_NO_DESTINATION);
}

// Pins what CreateFromXML accepts. Without ip the device is made but has no address; with ip and
// no port, the port is 100. The type may stand inside a longer text ('xR58y' gives R58_DEVICE),
// while an unknown type, a missing name or a port that isn't a number makes no device.
TEST(R19Address, ElementsOfTheSystemFile)
{
    struct Case {
        const char* element;
        VRXDeviceTypes type; // 0: none made
        const char* ip;      // null: no address
        uint16_t port;
    } cases[] = {
        {"<loopcontroller type='R19' name='b'/>", R19_DEVICE, nullptr, 0},
        {"<loopcontroller type='R19' name='b' ip='127.0.0.5'/>", R19_DEVICE, "127.0.0.5", 100},
        {"<loopcontroller type='xR58y' name='b' ip='127.0.0.6' port='4000'/>", R58_DEVICE, "127.0.0.6", 4000},
        {"<loopcontroller type='K88S' name='b' ip='127.0.0.1'/>", K88S_DEVICE, "127.0.0.1", 100},
        {"<loopcontroller type='Q77' name='b' ip='127.0.0.1'/>", Q77_DEVICE, "127.0.0.1", 100},
        {"<loopcontroller type='T73' name='b' ip='127.0.0.1'/>", T73_DEVICE, "127.0.0.1", 100},
        {"<loopcontroller type='Q99' name='b' ip='127.0.0.1'/>", VRX_DEVICE_NONE, nullptr, 0},
        {"<loopcontroller type='R19' ip='127.0.0.1'/>", VRX_DEVICE_NONE, nullptr, 0},
        {"<loopcontroller type='R19' name='b' ip='127.0.0.1' port='x'/>", VRX_DEVICE_NONE, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::string error;
        // The caller owns what CreateFromXML returns. On failure that is null, with the reason in
        // error.
        std::unique_ptr<R19> device(R19::CreateFromXML(XMLNode::parseString(c.element, "loopcontroller"), &error));
        if (c.type == VRX_DEVICE_NONE) {
            EXPECT_EQ(device, nullptr);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_NE(device, nullptr) << error;
        EXPECT_EQ(device->deviceType(), c.type);
        // The parentheses are needed: the macro would otherwise split its argument at the commas
        // inside the braces.
        EXPECT_TRUE(*device == (DeviceID{c.type, 0, 0}));
        // Zeroed first, so that a case without ip expects address 0. IPAddress() is compared with
        // s_addr and is therefore in network byte order, while port() is a plain number.
        in_addr expected{};
        if (c.ip)
            inet_pton(AF_INET, c.ip, &expected);
        EXPECT_EQ(device->IPAddress(), expected.s_addr);
        EXPECT_EQ(device->port(), c.port);
    }

    // Exactly "R19" in the system file is the boot-loader device.
    char pattern[] = "/tmp/tb-r19-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/system.xml";
    std::ofstream(path) << "<system><loopcontrollers><loopcontroller name='boot' type='R19' ip='127.0.0.1' "
                           "port='4000'/></loopcontrollers></system>";
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(path.c_str())) << system.lastLoadError();
    ASSERT_EQ(system.GetLoops().size(), 1u);
    // GetLoops hands out base pointers. The cast gives null unless LoadSystem really made an R19,
    // which the next line checks.
    auto* device = dynamic_cast<R19*>(system.GetLoops()[0]);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->port(), 4000);
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

} // namespace
