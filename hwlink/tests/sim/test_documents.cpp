// Maps, configurations and the XML answers of a played device: the map
// checks and what an upload leaves (rows, the digest, the databases), the
// configuration's reply side, Announce and Discover.
#include "SimTestSupport.h"

#include <md5.h>

#include <cstdio>
#include <cstring>

#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/VRXDeviceNXProgram.h"
#include "sim/VRXDeviceNX_Server.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Three map columns, a row database of two channels.
const char* const kConfiguration =
    "<system><map><channel name='a' type='analog'/><channel name='n' type='integer'/>"
    "<channel name='d' type='digital'/></map><database><channels count='2'/></database>"
    "<loopcontrollers><loopcontroller type='R58' name='rt' ip='127.0.0.1'/></loopcontrollers></system>";

// Prints the bytes in memory order, two lower-case digits each, so one word gives eight characters
// and a count of 0 gives an empty string. The value 1 reads "01000000" on a little-endian machine,
// not "00000001".
std::string hex(const uint32_t* words, uint32_t count)
{
    std::string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (uint32_t i = 0; i < count * 4; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// Hashes raw bytes, with the length in bytes and not in words. The digest is held as four words
// only so that hex() can print it, as 32 characters.
std::string md5Hex(const void* data, size_t length)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, static_cast<const uint8_t*>(data), length);
    uint32_t digest[4];
    MD5Final(reinterpret_cast<uint8_t*>(digest), &context);
    return hex(digest, 4);
}

class Documents : public PlayedSystem {
protected:
    // Brings a device to the configured state, from which a map can be uploaded. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, so a failed
    // configuration still hands back the device and the test goes on.
    VRXDeviceNX* Configured(const char* serial)
    {
        VRXDeviceNX* device = Play(R58_DEVICE, serial);
        // Set before the configuration, so the recorder may already hold events when a test
        // begins. Tests that compare events clear it first.
        device->setApplicationSubscriber(&recorder);
        VRX_Return result;
        EXPECT_TRUE(device->ConfigureXML(kConfiguration, CONFIGURE_XML_REBUILD, &result));
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        EXPECT_EQ(device->state(), CONTROLLER_CONFIGURED);
        return device;
    }

    // The cast is unchecked and holds only for devices played in this process, as those from
    // Play() are.
    static VRXDeviceNX_Server* serverOf(VRXDeviceNX* device)
    {
        return static_cast<VRXDeviceNX_Server*>(device->implementation());
    }

    // The map the device reports as update 124.
    static std::string storedMap(VRXDeviceNX* device)
    {
        // Zeroed, so that a query which fills in nothing leaves a null map. That gives "?", which
        // differs from the empty string of a map without values.
        DeviceData entry{};
        entry.type = VRX_RT_MAP;
        unsigned size = 0;
        device->dataByType(&entry, &size);
        return entry.map ? hex(entry.map->values, entry.map->count) : "?";
    }
};

} // namespace

// Uploads four maps one after another to the same device. What the device then reports is not the
// values but the MD5 digest of their bytes, and the row count is the number of values divided by
// the three configured columns.
TEST_F(Documents, UploadedMapsLeaveRowsAndTheirDigest)
{
    VRXDeviceNX* device = Configured("0000000601");
    auto* server = serverOf(device);
    // RFC 1321's last test string: eighty digits.
    const char digits[] = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    // Eighty characters fill exactly 20 words. They are copied as bytes, without the terminator,
    // so the digest is that of the text whatever the byte order. As a map, 20 values on three
    // columns leave 2 over, so it counts as invalid.
    std::vector<uint32_t> rfc(20);
    std::memcpy(rfc.data(), digits, 80);
    // Six values on three columns make 6 / 3 = 2 rows, and 6 * 4 = 24 bytes go into the digest.
    const std::vector<uint32_t> six = {1, 2, 3, 4, 5, 6};
    const struct {
        const char* name;
        std::vector<uint32_t> values;
        unsigned rows;
        std::string map;
        // An invalid size does not fail the upload. Ten values leave one over after three full
        // rows: the call still succeeds and the digest is stored, but no rows are kept and an
        // event is logged.
        bool invalid;
    } cases[] = {
        {"two rows of three", six, 2, md5Hex(six.data(), 24), false},
        {"no values empty the map", {}, 0, "", false},
        {"ten values on three columns", std::vector<uint32_t>(10, 7), 0,
         md5Hex(std::vector<uint32_t>(10, 7).data(), 40), true},
        {"RFC 1321", rfc, 0, "57edf4a22be3c955ac49da2e2107b67a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        // Asked once and dropped, so that the check after the upload sees the change made by this
        // upload and not one left by the row before.
        device->dataTypeChanged(VRX_RT_MAP);
        VRX_Return result;
        // The table is const while the map takes a pointer to writable values, so each row uploads
        // a copy.
        std::vector<uint32_t> values = c.values;
        // The null pointer is given explicitly, because data() of an empty vector need not be
        // null.
        EXPECT_TRUE(device->UploadMap(RTMap{uint32_t(values.size()), values.empty() ? nullptr : values.data()},
                                      &result));
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        EXPECT_EQ(server->mapRows(), c.rows);
        EXPECT_EQ(storedMap(device), c.map);
        EXPECT_TRUE(device->dataTypeChanged(VRX_RT_MAP)) << "posted to on-change subscribers";
        // Compares two bools: an invalid row needs exactly this one event and nothing else.
        EXPECT_EQ(recorder.events() == std::vector<std::string>{"Invalid map size."}, c.invalid);
        // Holds for valid, empty and invalid maps alike. The next row uploads from this state, so
        // it must accept a map just as the configured state does.
        EXPECT_EQ(device->state(), CONTROLLER_MAP_ABORTED);
    }
}

// Walks one map through upload, arm, initiate and abort, in the order the device demands, and
// follows the row count from 5 down to 2 and then to 0.
TEST_F(Documents, ArmAndInitiateSizeTheRowDatabase)
{
    VRXDeviceNX* device = Configured("0000000602");
    auto* server = serverOf(device);
    std::vector<uint32_t> values(15, 1);
    VRX_Return result;
    ASSERT_TRUE(device->UploadMap(RTMap{15, values.data()}, &result));
    // 15 values on three columns give 15 / 3 = 5 rows. This is the starting count which the bound
    // of 2 below cuts down.
    ASSERT_EQ(server->mapRows(), 5u);
    EXPECT_FALSE(device->InitiateMap(0, 2, &result)) << "not armed";
    EXPECT_EQ(result.error, VRX_NVRAM_RECOVERY);
    ASSERT_TRUE(device->ArmMap(&result));
    EXPECT_EQ(device->state(), CONTROLLER_MAP_ARMED);
    ASSERT_TRUE(device->InitiateMap(0, 2, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(server->mapRows(), 2u) << "the second value bounds the rows";
    EXPECT_EQ(device->rowsFilled(), 0u);
    EXPECT_EQ(device->timeslicePending(), 0u);
    // After an abort the map can be armed again without a new upload. The row count stays at 2 and
    // does not return to the 5 of the upload.
    ASSERT_TRUE(device->AbortMap(&result));
    ASSERT_TRUE(device->ArmMap(&result));
    ASSERT_TRUE(device->InitiateMap(0, 0, &result));
    EXPECT_EQ(server->mapRows(), 2u) << "0 leaves them";

    // A new configuration forgets the map.
    ASSERT_TRUE(device->ConfigureXML(XMLNode::parseString(kConfiguration, "system"), CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(server->mapRows(), 0u);
    // The same empty string as after an upload without values, not the "?" of a missing entry.
    EXPECT_EQ(storedMap(device), "");
}

// Puts one obstacle at a time in the way of a map: no upload yet, NVRAM recovery pending, then a
// device error. The order matters, since each obstacle must be the only one when it is checked.
TEST_F(Documents, MapRequestsWaitForTheirState)
{
    VRXDeviceNX* device = Configured("0000000603");
    auto* server = serverOf(device);
    uint32_t value = 1;
    const RTMap one{1, &value};
    VRX_Return result;
    EXPECT_FALSE(device->ArmMap(&result)) << "configured, no map yet";
    // The same code answers a request made in the wrong state and one made while recovery is
    // pending. Where a text is given, only the text tells them apart.
    EXPECT_EQ(result.error, VRX_NVRAM_RECOVERY);

    server->setNVRAMRecoveryRequired(true);
    EXPECT_FALSE(device->UploadMap(one, &result));
    EXPECT_EQ(result.error, VRX_NVRAM_RECOVERY);
    EXPECT_EQ(result.message, "Cannot upload map: NVRAM data recovery required.");
    // Taken back, so that the refusals below come from the error state alone.
    server->setNVRAMRecoveryRequired(false);

    // A device in error takes an empty map only.
    device->setApplicationSubscriber(nullptr);
    // Logging an error is enough to put the device into the error state that the next upload
    // meets.
    device->LogEvent(DEVICE_EVENT_ERROR, "trouble");
    EXPECT_FALSE(device->UploadMap(one, &result));
    EXPECT_EQ(result.message, "Cannot upload map in error state.");
    // A count of 0 with a null pointer is a valid request and goes through even now, but it leaves
    // nothing that can be armed.
    EXPECT_TRUE(device->UploadMap(RTMap{0, nullptr}, &result));
    EXPECT_FALSE(device->ArmMap(&result));
    EXPECT_EQ(result.error, VRX_NVRAM_RECOVERY);
}

TEST_F(Documents, TheConfigurationReplyIsPrinted)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000604");
    // Capture begins after Play(), so that only the output of the configuration is searched.
    testing::internal::CaptureStdout();
    VRX_Return result;
    EXPECT_TRUE(device->ConfigureXML(kConfiguration, CONFIGURE_XML_REBUILD, &result));
    // Pushes out what stdio still buffers before the captured text is read.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ProcessConfigureXML. Num sub-devices: 10"), std::string::npos);
    EXPECT_NE(printed.find("ConfigureXML returned 1, status: 0"), std::string::npos);
}

// Gives one device five announcements in turn. The hosts they add stay in the system, so the
// lookups after the loop judge the sum of all rows.
TEST_F(Documents, AnnounceAddsTheAnnouncingComputersLocalHosts)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000605");
    // The pointer stays in use after addHost(): the last checks read from it whether Announce
    // updated this very host instead of adding a second one.
    auto* existing = new VRXRPCHost("127.0.0.7", "known", nullptr);
    existing->setCreationSource(VRX_CREATION_APPLICATION);
    system->addHost(existing);
    const struct {
        const char* name;
        const char* document;
        int32_t code;
        const char* text;
        std::vector<const char*> added; // addresses with a host afterwards
        // Null where the request is refused, and then neither the answer nor its type is looked
        // at.
        const char* answered;           // part of the answer
    } cases[] = {
        {"empty", "", VRX_XML_REJECTED, "XML missing <system> node.", {}, nullptr},
        {"no hosts", "<system/>", VRX_XML_REJECTED, "XML missing <hosts> node.", {}, nullptr},
        {"no local host", "<system><hosts><host ip='127.0.0.5' name='a' localhost='false'/></hosts></system>",
         VRX_SUCCESS, "", {}, "<system"},
        {"local hosts", "<system><hosts><host ip='127.0.0.5' name='a' localhost='true'/>"
                        "<host ip='127.0.0.7' name='again' localhost='true'/>"
                        "<host ip='nowhere' name='b' localhost='true'/><host ip='127.0.0.8' localhost='true'/>"
                        "</hosts></system>",
         VRX_SUCCESS, "", {"127.0.0.5"}, "ip=\"127.0.0.5\""},
        {"level 0", "<system level='0'><hosts/></system>", VRX_SUCCESS, "", {}, "xmlns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is written into the caller's buffer, which the result carries in. It is new
        // and filled with zeros for each row, so no row can find the text of an earlier one.
        std::vector<char> buffer(VRXDeviceNX::DEVICE_INFORMATION_BUFFER, '\0');
        // Starts without a data type, so that the VRX_TEXT expected below must have been set by
        // Announce itself.
        VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, buffer.data());
        // An empty document is passed as an empty node and not parsed, which brings up the
        // complaint about the missing <system> node.
        XMLNode document = *c.document ? XMLNode::parseString(c.document, "system") : XMLNode();
        EXPECT_EQ(device->Announce(document, &result), c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.text);
        for (const char* address : c.added)
            EXPECT_TRUE(system->hostByIPAddress(Address(address))) << address;
        if (c.answered) {
            EXPECT_EQ(result.type, VRX_TEXT);
            EXPECT_NE(std::string(buffer.data()).find(c.answered), std::string::npos) << buffer.data();
        }
    }
    EXPECT_FALSE(system->hostByIPAddress(0)) << "an address that does not parse adds no host";
    EXPECT_FALSE(system->hostByIPAddress(Address("127.0.0.8"))) << "a host needs a name";
    // Fatal because the next line reads the first entry. Exactly one is expected, as a single row
    // announced this host's address.
    ASSERT_EQ(existing->ipConfigurations().size(), 1u);
    EXPECT_STREQ(existing->ipConfigurations()[0].name, "again") << "the known host took the configuration";
    // Repeats the level 0 row outside the table, which can only check that a text is present and
    // not that one is absent.
    std::vector<char> buffer(VRXDeviceNX::DEVICE_INFORMATION_BUFFER, '\0');
    VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, buffer.data());
    device->Announce(XMLNode::parseString("<system level='0'><hosts/></system>", "system"), &result);
    EXPECT_EQ(std::string(buffer.data()).find("<hosts"), std::string::npos) << "level 0: the root alone";
}

// Goes through the program's handler with a call context, as a remote call would, instead of
// calling the device. The context carries the caller's address, on which the decision about each
// announced host depends.
TEST_F(Documents, AnAnnouncedHostIsTakenOnlyForAnAllowedAddress)
{
    Play(R47_DEVICE, "0000000606");
    // Both hosts claim to be local and have a name, so only the address can tell them apart. One
    // is a loopback address, the other belongs to no interface of this computer.
    char text[] = "<system><hosts><host ip='127.0.0.6' name='own' localhost='true'/>"
                  "<host ip='192.0.2.9' name='elsewhere' localhost='true'/></hosts></system>";
    TextRequest request{RequestHeader{0, 0, 0}, text};
    RPCResult result{};
    CallContext context;
    context.callerAddress = Address("127.0.0.1");
    context.protocol = 6;
    VRXDeviceNXProgramHandler::Instance().Announce(request, result, context);
    // The answer was allocated for the caller and has to be freed here. Only the hosts left in the
    // system matter to this test.
    std::free(result.text);
    EXPECT_TRUE(system->hostByIPAddress(Address("127.0.0.6")));
    EXPECT_FALSE(system->hostByIPAddress(Address("192.0.2.9")))
        << "a call from this computer may be the port mapper's: this computer's addresses only";
}

// Uses both forms of Discover. The device's own returns the answer as a string, while the
// implementation's writes into a buffer that the caller supplies and refuses to work without one.
TEST_F(Documents, DiscoverBuildsTheLoopsAndAnswersTheDevice)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000607");
    const std::string answer = device->Discover();
    ASSERT_FALSE(answer.empty());
    for (unsigned number : {1u, 2u}) {
        VRXHardware* loop = device->GetLoop(number);
        // GetLoop() returns the general hardware type, so the cast checks both that a loop exists
        // and that it is of the right class. It is fatal because the name is read through the
        // pointer next.
        ASSERT_TRUE(dynamic_cast<VRXLoop9Bit*>(loop)) << number;
        EXPECT_EQ(std::string(loop->deviceName()), "loop_" + std::to_string(number));
    }
    // From here on this local hides the fixture's member of the same name.
    XMLNode system = XMLNode::parseString(answer.c_str(), "system");
    EXPECT_STREQ(system.getAttribute("xmlns"), VRXSystem::XML_NAMESPACE);
    XMLNode host = system.getChildNode("hosts").getChildNode("host");
    EXPECT_STREQ(host.getAttribute("ip"), "127.0.0.1");
    EXPECT_STREQ(host.getAttribute("name"), "www");
    EXPECT_STREQ(host.getAttribute("localhost"), "false");
    XMLNode controller = system.getChildNode("loopcontrollers").getChildNode("loopcontroller");
    EXPECT_STREQ(controller.getAttribute("type"), "R47");
    EXPECT_EQ(controller.getChildNode("loops").nChildNode("loop"), 2);

    auto* server = static_cast<VRXDeviceNX_Server*>(device->implementation());
    // Made without a buffer, so there is nowhere to put the answer. The call has to fail with a
    // code instead of writing.
    VRX_Return bare;
    EXPECT_FALSE(server->Discover(&bare));
    EXPECT_EQ(bare.error, VRX_NOT_SERVICEABLE);
    EXPECT_EQ(bare.message, "Programmer error: no buffer allocated for device information.");
}

// Fills a loop's position with something that is not a loop. The device still starts, and the
// fault comes out only when Discover goes through its loops.
TEST_F(Documents, DiscoverRefusesASlotThatHoldsNoLoop)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000608", false);
    // Positions count from 0 while loops count from 1, so position 1 is where loop 2 would belong.
    ASSERT_TRUE(device->AddSubDevice(new VRXRPCHost("127.0.0.1", "odd", nullptr), 1));
    ASSERT_TRUE(device->StartUp());
    std::vector<char> buffer(VRXDeviceNX::DEVICE_INFORMATION_BUFFER, '\0');
    VRX_Return result(VRX_SUCCESS, VRX_TEXT, buffer.data());
    // Called with a proper buffer, so the refusal cannot be the one for a missing buffer.
    EXPECT_FALSE(static_cast<VRXDeviceNX_Server*>(device->implementation())->Discover(&result));
    EXPECT_EQ(result.error, VRX_INVALID_LOOP);
}
