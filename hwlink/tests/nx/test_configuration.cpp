// Maps, XML configurations and the real-time databases: map files as a
// table of cases, the configuration reader's checks and options, the
// unchanged shortcut of a played device, and the device side's time-slice
// and row databases filling, overflowing and aborting the map. A real-role
// device talks to a played one on loopback, as in the other NX tests.
#include "NXTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "hardware/VRXLoopInMessage9Bit.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Keeps the maps the device side is sent.
class MapSide : public FakeDeviceSide {
public:
    using FakeDeviceSide::FakeDeviceSide;
    static AbstractDeviceNX* Create(VRXDeviceNX* device) { return new MapSide(device); }
    // The values are copied, because map points into memory of the caller. A map without rows is
    // recorded as an empty vector, which the tests tell apart from no upload at all. The lock ends
    // before the base class is called.
    bool UploadMap(const RTMap& map, VRX_Return* result) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            maps.emplace_back(map.values, map.values + map.count);
        }
        return FakeDeviceSide::UploadMap(map, result);
    }
    static std::vector<std::vector<uint32_t>> Maps()
    {
        std::lock_guard<std::mutex> guard(lock);
        return maps;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        maps.clear();
    }

private:
    // Static, as the factory creates the side inside the device and the tests have no pointer to
    // it. It collects the maps of every such side until Clear.
    static inline std::mutex lock;
    static inline std::vector<std::vector<uint32_t>> maps;
};

// The bit pattern of the float, since a map travels as 32-bit words: 1.5 becomes 0x3FC00000. An
// integer cell goes as its two's complement and a digital cell as 0 or 1.
uint32_t bits(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// extra goes into the start tag as attributes and loops between the tags. The result has no root
// element; the callers put "<system>" around it, together with the map and database sections that
// stand beside it.
std::string controller(const char* extra = "", const char* loops = "")
{
    return std::string("<loopcontrollers><loopcontroller type='R58' name='rt' ip='127.0.0.1' ") + extra + ">" +
           loops + "</loopcontroller></loopcontrollers>";
}

// One channel of each type, so a row of a map file has three fields in this order. The comment
// inside checks that it is neither counted as a channel nor written back.
const char* const kMap3 =
    "<map><!-- three kinds --><channel name='a' type='analog'/><channel name='n' type='integer'/>"
    "<channel name='d' type='digital'/></map>";

// A played R58 and a real-role one connected to it; both take the maps
// and configurations they are given.
class Configured : public NXFixture {
protected:
    // Both objects get this serial number, as they stand for the two ends of one device.
    static constexpr const char* kSerial = "0000005858";
    void SetUp() override
    {
        NXFixture::SetUp();
        // Registered before the played device starts, which is when it needs its side; TearDown
        // restores the former factory.
        _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, &MapSide::Create);
        MapSide::Clear();
        if (!PortmapperAvailable())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        // mkdtemp writes the final name into its argument, so this is an array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tb-configuration-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        system.reset(new VRXSystem());
        VRXRPCHost* host = new VRXRPCHost("127.0.0.1", "pc", system.get());
        host->setCreationSource(VRX_CREATION_APPLICATION);
        system->addHost(host);
        played = new TestNX("127.0.0.1", "played", R58_DEVICE, 10, nullptr, system.get());
        played->setSerialNumber(kSerial);
        // This makes the object play the device and needs to be set before StartUp. The played
        // device starts first, because the real-role one connects to it during its own StartUp.
        played->setThisDevice(true);
        ASSERT_TRUE(played->StartUp());
        real = new TestNX("127.0.0.1", "real");
        real->setSerialNumber(kSerial);
        real->setRPCTimeout(std::chrono::seconds(3));
        ASSERT_TRUE(real->StartUp());
        ASSERT_TRUE(real->isConnected());
    }
    void TearDown() override
    {
        // The connected side goes before the device it talks to, and both before the system. After
        // a skip the pointers are still null and deleting them does nothing.
        delete real;
        delete played;
        system.reset();
        VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, _previousSide);
        // After a skip no folder was made and the name is empty, so nothing is removed.
        if (!_dir.empty())
            std::system(("rm -rf '" + _dir + "'").c_str());
        NXFixture::TearDown();
    }
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = _dir + "/" + name;
        // Binary mode keeps the line ends of the cases as written. The stream is a temporary and
        // closes at the end of the statement, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string& dir() const { return _dir; }
    // Counts since the last FakeDeviceSide::Reset; each comparison adds 0 or 1.
    static int CallsOf(const char* operation)
    {
        int n = 0;
        for (const Call& call : FakeDeviceSide::Calls())
            n += call.operation == operation;
        return n;
    }
    // The events the device holds, oldest first; the ring is emptied.
    static std::vector<std::string> Events(VRXDeviceNX* device)
    {
        std::vector<std::string> texts;
        for (;;) {
            DeviceData entry{};
            entry.type = VRX_DEVICE_EVENT;
            unsigned size = 0;
            // VRX_MORE_DATA hands out an event and says that more wait, VRX_SUCCESS hands out the
            // last one, and other codes mean there was none. Each event is handed out once, so
            // tests also call this to discard what earlier steps logged.
            const VRX_Error code = device->dataByType(&entry, &size);
            if (code != VRX_SUCCESS && code != VRX_MORE_DATA)
                break;
            texts.push_back(entry.deviceEvent->text);
            if (code == VRX_SUCCESS)
                break;
        }
        return texts;
    }
    static bool Has(const std::vector<std::string>& texts, const char* text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::unique_ptr<VRXSystem> system;
    TestNX* played = nullptr;
    TestNX* real = nullptr;

private:
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
    std::string _dir;
};

} // namespace

// ---- map files ----

TEST_F(Configured, MapFiles)
{
    // Configured once for all the cases: a refused map file leaves the map configuration as it
    // was, so the cases do not depend on each other.
    VRX_Return configured;
    ASSERT_TRUE(played->ConfigureXML(("<system>" + std::string(kMap3) + controller() + "</system>").c_str(),
                                     CONFIGURE_XML_REBUILD, &configured))
        << configured.message;
    ASSERT_EQ(played->mapChannelCount(), 3);
    const std::string missing = "(nothing sent)";
    struct Case {
        const char* name;
        const char* text;
        VRX_Error code;
        const char* message;
        // No value means that nothing may be sent; an empty vector means that a map without rows
        // is sent, as for a file with only a header. Otherwise it lists the cells row by row: the
        // row "1.5,-7,1" gives the float's bits, the bits of -7, and 1.
        std::optional<std::vector<uint32_t>> sent;
    } const cases[] = {
        {"rows, header, comment and blank lines, extra fields, CRLF",
         "time,a,n,d\n# comment\n1.5,-7,1\n\n-0.25,2147483647,0,ignored\r\n.5, 3 ,1\n", VRX_SUCCESS, "",
         std::vector<uint32_t>{bits(1.5f), uint32_t(-7), 1, bits(-0.25f), 2147483647u, 0, bits(0.5f), 3, 1}},
        {"header only", "a,n,d\n", VRX_SUCCESS, "", std::vector<uint32_t>{}},
        {"digital 2", "1,2,2\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"integer not a number", "1,x,0\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"integer beyond 32 bits", "1,2147483648,0\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"integer with a fraction", "1,2.5,0\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"analog not a number", "1.2.3,1,0\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"empty field", "1,,0\n", VRX_FILE_ERROR, "Invalid value in map file.", std::nullopt},
        {"short row after good ones", "1,2,0\n1,2\n", VRX_FILE_ERROR, "Invalid number of columns in map file.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapSide::Clear();
        VRX_Return result;
        // A file is taken whole or not at all. In the last case the first row is good, but the
        // short second one keeps both from being sent.
        const bool sent = played->UploadMap(Write("map.csv", c.text).c_str(), &result);
        EXPECT_EQ(sent, c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.message);
        const std::vector<std::vector<uint32_t>> maps = MapSide::Maps();
        if (c.sent) {
            // One upload for a file, however many rows it has.
            ASSERT_EQ(maps.size(), 1u);
            EXPECT_EQ(maps[0], *c.sent);
        } else {
            EXPECT_TRUE(maps.empty());
        }
    }

    VRX_Return result;
    EXPECT_FALSE(played->UploadMap((dir() + "/absent.csv").c_str(), &result));
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    EXPECT_EQ(result.message, "Unable to open map file.");
    // On this platform a folder can be opened but not read, so it gets the message for a failed
    // read and not the one for a failed open.
    EXPECT_FALSE(played->UploadMap(dir().c_str(), &result)) << "a folder";
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    EXPECT_EQ(result.message, "Error reading map file.");
    EXPECT_TRUE(MapSide::Maps().empty());
}

// A faulty map section does not stop the rest of a configuration from being applied. The fault is
// remembered and comes back as the error of the next upload, which is why ConfigureXML has to
// succeed in each case here.
TEST_F(Configured, MapUploadsNeedAGoodMapConfigurationAndStayWithinTheirLimits)
{
    const std::string file = Write("map.csv", "1,2,0\n");
    struct Case {
        const char* name;
        const char* map;
        VRX_Error code;
        const char* message;
    } const cases[] = {
        {"no map", "", VRX_NOT_SERVICEABLE, "Map has not been configured."},
        {"channel without type", "<map><channel name='a'/></map>", VRX_XML_REJECTED, "Invalid map XML configuration."},
        {"channel without name", "<map><channel type='analog'/></map>", VRX_XML_REJECTED,
         "Invalid map XML configuration."},
        {"unknown type", "<map><channel name='a' type='float'/></map>", VRX_OUT_OF_RANGE,
         "Invalid map channel type in XML configuration."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRX_Return configured;
        // Rebuilding replaces the map configuration of the case before, so a remembered fault does
        // not carry over.
        ASSERT_TRUE(played->ConfigureXML(("<system>" + std::string(c.map) + controller() + "</system>").c_str(),
                                         CONFIGURE_XML_REBUILD, &configured));
        MapSide::Clear();
        VRX_Return result;
        EXPECT_FALSE(played->UploadMap(file.c_str(), &result));
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(MapSide::Maps().empty());
    }

    // A map the device program cannot carry is refused before it is sent.
    std::vector<uint32_t> values(VRXDeviceNX::MAX_MAP_VALUES + 1, 7);
    VRX_Return result;
    // One value above the limit, given as a map rather than a file. The check is made on the PC's
    // side, so neither the connection nor the played device notices.
    EXPECT_FALSE(real->UploadMap(RTMap{uint32_t(values.size()), values.data()}, &result));
    EXPECT_EQ(result.error, VRX_LENGTH_ERROR);
    // A count with no values behind it gets the same refusal instead of being read.
    EXPECT_FALSE(real->UploadMap(RTMap{3, nullptr}, &result));
    EXPECT_EQ(result.error, VRX_LENGTH_ERROR);
    EXPECT_TRUE(real->isConnected()) << "nothing went to the wire";
    EXPECT_TRUE(MapSide::Maps().empty());

    played->setBufferMode(true);
    EXPECT_FALSE(played->UploadMap(file.c_str(), &result));
    EXPECT_EQ(result.error, VRX_NOT_IN_MODE);
    EXPECT_EQ(result.message, "Can not Upload Map in buffer mode.");
    played->setBufferMode(false);
    // Never started, so the upload is refused although the file is good.
    TestNX stopped("127.0.0.1", "stopped");
    EXPECT_FALSE(stopped.UploadMap(file.c_str(), &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
}

// 50000 rows of 4 channels make 200000 values, and one row more makes 200004. The first file has
// to arrive complete over the real transport; the second is refused while it is read.
TEST_F(Configured, TheLargestMapFileGoesOverLoopbackAndOneRowMoreIsRefused)
{
    const char* const document = "<system><map><channel name='a' type='analog'/><channel name='b' type='integer'/>"
                                 "<channel name='c' type='integer'/><channel name='d' type='digital'/></map>"
                                 "<loopcontrollers><loopcontroller type='R58' name='rt' ip='127.0.0.1'/>"
                                 "</loopcontrollers></system>";
    VRX_Return configured;
    ASSERT_TRUE(real->ConfigureXML(XMLNode::parseString(document, "system"), CONFIGURE_XML_REBUILD, &configured))
        << configured.message;
    // A true return only says that the configuration went through to the device; its answer is in
    // error, so both are checked.
    ASSERT_EQ(configured.error, VRX_SUCCESS) << configured.message;
    EXPECT_EQ(played->mapChannelCount(), 4) << "the played device configured itself from what it was sent";

    // Row i holds i + 0.25, -i, 3i and i modulo 2, so a lost or shifted cell shows. The fraction
    // 0.25 is exact in a float even at 49999.25, which allows the bits to be compared.
    std::string rows = "a,b,c,d\n";
    for (int i = 0; i < 50000; ++i)
        rows += std::to_string(i) + ".25," + std::to_string(-i) + "," + std::to_string(i * 3) + "," +
                std::to_string(i % 2) + "\n";
    VRX_Return result;
    ASSERT_TRUE(real->UploadMap(Write("large.csv", rows).c_str(), &result)) << result.message;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(real->state(), CONTROLLER_MAP_ABORTED);
    const std::vector<std::vector<uint32_t>> maps = MapSide::Maps();
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_EQ(maps[0].size(), 200000u);
    EXPECT_EQ(maps[0][0], bits(0.25f));
    // The last row starts at 4 x 49999 = 199996. It holds 49999.25, -49999, 3 x 49999 = 149997,
    // and 1 because 49999 is odd.
    EXPECT_EQ(maps[0][199996], bits(49999.25f));
    EXPECT_EQ(maps[0][199997], uint32_t(-49999));
    EXPECT_EQ(maps[0][199998], 149997u);
    EXPECT_EQ(maps[0][199999], 1u);

    MapSide::Clear();
    EXPECT_FALSE(real->UploadMap(Write("larger.csv", rows + "1,2,3,0\n").c_str(), &result));
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    EXPECT_EQ(result.message, "Map file is too large.");
    EXPECT_TRUE(MapSide::Maps().empty());
}

// ---- XML configuration ----

TEST_F(Configured, ConfigurationsThatAreRefusedChangeNothingAndSendNothing)
{
    const std::string loops = "<loops><loop number='1' name='one'/></loops>";
    // The rows go through the checks on the document: its structure, whether it names this device,
    // its loops, and its databases. Each document has one fault, so the message shows which check
    // found it.
    struct Case {
        const char* name;
        std::string document;
        ConfigureXMLOption option;
        VRX_Error code;
        const char* message;
    } const cases[] = {
        {"no loopcontrollers", "<system/>", CONFIGURE_XML_REBUILD, VRX_FILE_ERROR,
         "Could not find loopcontrollers node."},
        {"no loopcontroller", "<system><loopcontrollers/></system>", CONFIGURE_XML_REBUILD, VRX_FILE_ERROR,
         "Could not find loopcontroller node."},
        {"no name",
         "<system><loopcontrollers><loopcontroller type='R58' ip='127.0.0.1'/></loopcontrollers></system>",
         CONFIGURE_XML_REBUILD, VRX_FILE_ERROR, "Could not find controller type or name."},
        {"no type", "<system><loopcontrollers><loopcontroller name='x' ip='127.0.0.1'/></loopcontrollers></system>",
         CONFIGURE_XML_REBUILD, VRX_FILE_ERROR, "Could not find controller type or name."},
        {"no address",
         "<system><loopcontrollers><loopcontroller type='R58' name='x'/></loopcontrollers></system>",
         CONFIGURE_XML_KEEP_LOOPS, VRX_FILE_ERROR, "Could not find controller IP address."},
        {"bad address",
         "<system><loopcontrollers><loopcontroller type='R58' name='x' ip='127.0.1'/></loopcontrollers></system>",
         CONFIGURE_XML_REBUILD, VRX_FILE_ERROR, "Error parsing IP address."},
        {"other address",
         "<system><loopcontrollers><loopcontroller type='R58' name='x' ip='127.0.0.9'/></loopcontrollers></system>",
         CONFIGURE_XML_REBUILD, VRX_NO_DESTINATION, "IP address mismatch."},
        {"other type",
         "<system><loopcontrollers><loopcontroller type='R47' name='x' ip='127.0.0.1'/></loopcontrollers></system>",
         CONFIGURE_XML_REBUILD, VRX_NO_DESTINATION, "Device type mismatch."},
        {"loop without number", "<system>" + controller("", "<loops><loop name='l'/></loops>") + "</system>",
         CONFIGURE_XML_REBUILD, VRX_INVALID_LOOP, "loop node missing loop number."},
        {"loop 0", "<system>" + controller("", "<loops><loop number='0' name='l'/></loops>") + "</system>",
         CONFIGURE_XML_REBUILD, VRX_INVALID_LOOP, "Invalid loop number."},
        {"loop 11 of 10", "<system>" + controller("", "<loops><loop number='11' name='l'/></loops>") + "</system>",
         CONFIGURE_XML_REBUILD, VRX_INVALID_LOOP, "Invalid loop number."},
        {"a loop the device does not have, loops kept",
         "<system>" + controller("", "<loops><loop number='4' name='l'/></loops>") + "</system>",
         CONFIGURE_XML_KEEP_LOOPS, VRX_INVALID_LOOP, "Loop number mismatch."},
        {"loop without name", "<system>" + controller("", "<loops><loop number='2'/></loops>") + "</system>",
         CONFIGURE_XML_REBUILD, VRX_FILE_ERROR, "Error parsing loop node."},
        {"one loop twice",
         "<system>" + controller("", "<loops><loop number='2' name='a'/><loop number='2' name='b'/></loops>") +
             "</system>",
         CONFIGURE_XML_REBUILD, VRX_FILE_ERROR, "Error adding loop. Duplicate?"},
        {"database channels without count",
         "<system><timeslicedatabase><channels name='x'/></timeslicedatabase>" + controller() + "</system>",
         CONFIGURE_XML_REBUILD, VRX_XML_REJECTED, "Error parsing database channels element."},
        {"database count not a number",
         "<system><database><channels count='4x'/></database>" + controller() + "</system>", CONFIGURE_XML_REBUILD,
         VRX_XML_REJECTED, "Error parsing database channels count."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceSide::Reset();
        VRX_Return result;
        // One device serves all the rows. Each refusal has to leave it started and unconfigured,
        // or the next row would begin from another state.
        EXPECT_FALSE(real->ConfigureXML(XMLNode::parseString(c.document.c_str(), "system"), c.option, &result));
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(real->state(), CONTROLLER_STARTED);
        // The refusal is made on this side: no call reaches the played device.
        EXPECT_EQ(CallsOf("ConfigureXML"), 0);
    }
    // The database texts travel as text data as well, for the device
    // program's answer.
    VRX_Return result;
    EXPECT_FALSE(real->ConfigureXML(
        XMLNode::parseString(("<system><database><channels count=''/></database>" + controller() + "</system>").c_str(),
                             "system"),
        CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.type, VRX_TEXT);
    // data is untyped; type says that it holds characters, and this is checked before the cast.
    EXPECT_STREQ(static_cast<const char*>(result.data), "Error parsing database channels count.");

    // Too large for the device program: refused before anything changes.
    const std::string huge = "<system>" + controller() + "<calculations note='" +
                             std::string(VRX_MAX_DOCUMENT_LENGTH, 'x') + "'/></system>";
    // Set to configured beforehand, because only from there would a refusal that falls back to the
    // started state be seen. The attribute alone is as long as a whole document may be, so the
    // text is certainly too long.
    real->setControllerState(CONTROLLER_CONFIGURED);
    FakeDeviceSide::Reset();
    EXPECT_FALSE(real->ConfigureXML(XMLNode::parseString(huge.c_str(), "system"), CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.error, VRX_XML_REJECTED);
    EXPECT_EQ(result.message, "XML configuration is too large.");
    EXPECT_EQ(real->state(), CONTROLLER_CONFIGURED);
    EXPECT_EQ(CallsOf("ConfigureXML"), 0);
    // The text form on the played device applies the same limit with the same message.
    EXPECT_FALSE(played->ConfigureXML(huge.c_str(), CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.message, "XML configuration is too large.");
    // Text that does not parse.
    EXPECT_FALSE(real->ConfigureXML("<system><loopcontrollers>", CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.error, VRX_XML_REJECTED);
    // The wording is left open: it is enough that some explanation comes with the code.
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(CallsOf("ConfigureXML"), 0);

    real->setBufferMode(true);
    EXPECT_FALSE(real->ConfigureXML(XMLNode::parseString(("<system>" + controller() + "</system>").c_str(), "system"),
                                    CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.error, VRX_XML_REJECTED);
    EXPECT_EQ(result.message, "Can not ConfigureXML in buffer mode.");
    real->setBufferMode(false);
    // A device that was never started refuses a document that a started one would accept. This
    // call also leaves out the optional result argument.
    TestNX stopped("127.0.0.1", "stopped");
    EXPECT_EQ(stopped.ConfigureXML(XMLNode::parseString(("<system>" + controller() + "</system>").c_str(), "system"),
                                   CONFIGURE_XML_REBUILD),
              VRX_REFUSED);
}

TEST_F(Configured, AConfigurationRebuildsOrKeepsTheLoopsAndReachesThePlayedDevice)
{
    // The time-slice database has two single channels and one element that counts for three, five
    // together; the row database has four from one element. Loops 2 and 4 leave gaps, so loop 1
    // must be absent afterwards.
    const std::string document =
        "<system>" + std::string(kMap3) +
        "<timeslicedatabase><channel name='t1'/><channel name='t2'/><channels name='t' count='3'/>"
        "</timeslicedatabase><database><channels name='r' count='4'/></database>"
        "<calculations><sum/></calculations><processes><p/></processes>" +
        controller("", "<loops><loop number='2' name='two'/><loop number='4' name='four'/></loops>") + "</system>";
    VRX_Return result;
    ASSERT_TRUE(real->ConfigureXML(XMLNode::parseString(document.c_str(), "system"), CONFIGURE_XML_REBUILD, &result))
        << result.message;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // The same checks on both ends: the PC's object applied the document itself, and the played
    // one applied what it received over the wire.
    for (TestNX* side : {real, played}) {
        SCOPED_TRACE(side->deviceName());
        EXPECT_EQ(side->state(), CONTROLLER_CONFIGURED);
        EXPECT_NE(side->GetLoop(2), nullptr);
        EXPECT_NE(side->GetLoop(4), nullptr);
        EXPECT_EQ(side->GetLoop(1), nullptr);
        EXPECT_EQ(side->mapChannelCount(), 3);
        EXPECT_EQ(side->timesliceChannelCount(), 5u);
        EXPECT_EQ(side->rowChannelCount(), 4u);
    }
    EXPECT_EQ(CallsOf("ConfigureXML"), 1) << "the played device's own side, once";
    // The played device writes the configuration back into its document,
    // without the comment.
    XMLNode written = XMLNode::createXMLTopNode("system");
    // The element has to hang below a root, because toXML puts the map, database, calculation and
    // process sections beside the controllers and not inside the controller's element.
    XMLNode element = written.addChild("loopcontrollers").addChild("loopcontroller");
    played->toXML(&element, -1);
    EXPECT_EQ(written.getChildNode("map").nChildNode("channel"), 3);
    // The XML library counts comments among its "clear" nodes, so zero means that the one in the
    // map was dropped.
    EXPECT_EQ(written.getChildNode("map").nClear(), 0);
    EXPECT_FALSE(written.getChildNode("timeslicedatabase").isEmpty());
    EXPECT_FALSE(written.getChildNode("calculations").isEmpty());
    EXPECT_FALSE(written.getChildNode("processes").isEmpty());

    // Option 1 keeps the loops the device has.
    VRXHardware* two = real->GetLoop(2);
    ASSERT_TRUE(real->ConfigureXML(XMLNode::parseString(document.c_str(), "system"), CONFIGURE_XML_KEEP_LOOPS,
                                   &result))
        << result.message;
    // The same address as before: the loop object itself was kept, not replaced by an equal one,
    // so pointers to it stay valid under this option.
    EXPECT_EQ(real->GetLoop(2), two);
    // Option 2 needs no address, and rebuilds.
    const std::string anywhere = "<system><loopcontrollers><loopcontroller type='R58' name='rt'><loops>"
                                 "<loop number='1' name='one'/></loops></loopcontroller></loopcontrollers></system>";
    ASSERT_TRUE(real->ConfigureXML(XMLNode::parseString(anywhere.c_str(), "system"),
                                   CONFIGURE_XML_REBUILD_ANY_ADDRESS, &result))
        << result.message;
    EXPECT_NE(real->GetLoop(1), nullptr);
    // Loop 2 is gone, as the new document names only loop 1: under this option the loops are those
    // of the document and not a merger with the old ones.
    EXPECT_EQ(real->GetLoop(2), nullptr);
    EXPECT_EQ(real->timesliceChannelCount(), 0u) << "a configuration without a database has none";

    // The device's refusal: went through, with its code, and not configured.
    Script refusing;
    // The call returns true because it reached the device. The refusal is in the result, and the
    // PC's object drops from configured to started, so its state does not claim a configuration
    // that the device rejected.
    refusing.code = VRX_XML_REJECTED;
    refusing.text = "Rejected by the engine.";
    FakeDeviceSide::SetScript(refusing);
    EXPECT_TRUE(real->ConfigureXML(XMLNode::parseString(document.c_str(), "system"), CONFIGURE_XML_REBUILD, &result));
    EXPECT_EQ(result.error, VRX_XML_REJECTED);
    EXPECT_EQ(result.message, "Rejected by the engine.");
    EXPECT_EQ(real->state(), CONTROLLER_STARTED);
}

// A database whose sample no in-message could carry is refused before the
// device lets go of anything: its loops and its database stay as they were,
// whichever way the loops were to be treated.
TEST_F(Configured, ADatabaseTooLargeForItsSamplesIsRefusedAndChangesNothing)
{
    const char* loops = "<loops><loop number='2' name='two'/></loops>";
    const std::string good = "<system><timeslicedatabase><channels name='t' count='4'/></timeslicedatabase>" +
                             controller("", loops) + "</system>";
    VRX_Return result;
    ASSERT_TRUE(played->ConfigureXML(good.c_str(), CONFIGURE_XML_REBUILD, &result)) << result.message;
    // Kept to compare addresses: if a refused document had rebuilt the loops, number 2 would most
    // likely be another object.
    VRXHardware* loop = played->GetLoop(2);
    ASSERT_NE(loop, nullptr);

    // 37492 channels and the header fill the largest in-message exactly.
    const struct {
        // The limit is tested from both sides: 37493 channels are refused and 37492 are taken, and
        // 100000 is far beyond. Both kinds of database share the limit.
        const char* element;
        unsigned count;
        bool refused;
    } cases[] = {
        {"timeslicedatabase", 100000, true},
        {"database", 100000, true},
        {"timeslicedatabase", 37493, true},
        {"database", 37492, false},
    };
    for (ConfigureXMLOption option : {CONFIGURE_XML_REBUILD, CONFIGURE_XML_KEEP_LOOPS}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.count) + " option " + std::to_string(option));
            const std::string counted = "<" + std::string(c.element) + "><channels name='c' count='" +
                                        std::to_string(c.count) + "'/></" + c.element + ">";
            // A row-database case also carries the good time-slice database, so the refusal has to
            // come from the row part, and the time-slice count expected afterwards is 4 in every
            // refused case.
            const bool rows = std::string(c.element) == "database";
            const std::string document =
                "<system>" +
                (rows ? "<timeslicedatabase><channels name='t' count='4'/></timeslicedatabase>" : std::string()) +
                counted + controller("", loops) + "</system>";
            const XMLNode parsed = XMLNode::parseString(document.c_str(), "system");
            VRX_Return answer;
            const bool applied = played->ConfigureXML(parsed, option, &answer);
            // An accepted document changes the device, so this case stands last in the table: the
            // refused ones before it compare with the loop and the database of the good
            // configuration.
            if (!c.refused) {
                EXPECT_TRUE(applied) << answer.message;
                continue;
            }
            EXPECT_FALSE(applied);
            EXPECT_EQ(answer.error, VRX_XML_REJECTED);
            EXPECT_EQ(answer.message, "Too many database channels.");
            EXPECT_EQ(answer.type, VRX_TEXT);
            EXPECT_EQ(played->GetLoop(2), loop) << "the loops are kept";
            EXPECT_EQ(played->timesliceChannelCount(), 4u) << "and so is the database";
        }
        // Back to the good configuration, whatever the last case left.
        ASSERT_TRUE(played->ConfigureXML(XMLNode::parseString(good.c_str(), "system"), CONFIGURE_XML_REBUILD,
                                         &result));
        // Rebuilding makes new loop objects, so the address is taken afresh before the next option
        // is tried.
        loop = played->GetLoop(2);
    }
}

// The played device remembers the text it applied last. The same text again succeeds without
// touching its side; a failed configuration or a restart clears the memory, so the same text is
// then applied in full. The running count of ConfigureXML calls shows which happened.
TEST_F(Configured, APlayedDeviceAppliesTheSameTextOnce)
{
    const std::string text = "<system>" + std::string(kMap3) + controller() + "</system>";
    VRX_Return first;
    ASSERT_TRUE(played->ConfigureXML(text.c_str(), CONFIGURE_XML_REBUILD, &first));
    EXPECT_EQ(first.error, VRX_SUCCESS);
    VRX_Return second;
    ASSERT_TRUE(played->ConfigureXML(text.c_str(), CONFIGURE_XML_REBUILD, &second));
    EXPECT_EQ(second.error, VRX_SUCCESS);
    EXPECT_EQ(second.message, "System configuration unchanged.");
    EXPECT_EQ(CallsOf("ConfigureXML"), 1);
    // Taking the events also empties the ring, so the check further down sees only what was logged
    // after this.
    std::vector<std::string> events = Events(played);
    EXPECT_TRUE(Has(events, "Initial system configuration."));
    EXPECT_TRUE(Has(events, "System configuration unchanged."));

    // A configured device answers discovery with its system and keeps its loops.
    FakeDeviceSide::Reset();
    // Once configured, the device answers from its own system document and does not ask its side.
    // The reset just before makes the zero count below meaningful and restarts the ConfigureXML
    // count.
    EXPECT_NE(played->Discover().find("<system"), std::string::npos);
    EXPECT_EQ(CallsOf("Discover"), 0);

    // Another text is applied; a failed one forgets the last.
    const std::string other = "<system>" + controller("", "<loops><loop number='3' name='three'/></loops>") +
                              "</system>";
    VRX_Return changed;
    ASSERT_TRUE(played->ConfigureXML(other.c_str(), CONFIGURE_XML_REBUILD, &changed));
    EXPECT_TRUE(Has(Events(played), "Changing system configuration."));
    EXPECT_EQ(CallsOf("ConfigureXML"), 1);
    // Loop 12 is beyond the ten loops of the device, so this fails. The text that follows is the
    // one applied before; had it been remembered, the count would stay at 1.
    EXPECT_FALSE(played->ConfigureXML(
        ("<system>" + controller("", "<loops><loop number='12' name='x'/></loops>") + "</system>").c_str(),
        CONFIGURE_XML_REBUILD, &changed));
    ASSERT_TRUE(played->ConfigureXML(other.c_str(), CONFIGURE_XML_REBUILD, &changed));
    EXPECT_EQ(CallsOf("ConfigureXML"), 2) << "applied again after the failure";
    // So does a restart.
    played->Shutdown();
    ASSERT_TRUE(played->StartUp());
    ASSERT_TRUE(played->ConfigureXML(other.c_str(), CONFIGURE_XML_REBUILD, &changed));
    // The restart forgot the text, so the third application is a real one although the text has
    // not changed.
    EXPECT_EQ(CallsOf("ConfigureXML"), 3);

    // The file form.
    EXPECT_FALSE(played->ConfigureXMLFile("/nonexistent/configuration.xml", CONFIGURE_XML_REBUILD, &changed));
    EXPECT_EQ(changed.error, VRX_FILE_ERROR);
    EXPECT_FALSE(played->ConfigureXMLFile(Write("broken.xml", "<system><map>").c_str(), CONFIGURE_XML_REBUILD,
                                          &changed));
    // A file that exists but does not parse gives the same code as a missing file, whereas text
    // passed directly gives VRX_XML_REJECTED.
    EXPECT_EQ(changed.error, VRX_FILE_ERROR);
    ASSERT_TRUE(played->ConfigureXMLFile(Write("good.xml", text).c_str(), CONFIGURE_XML_REBUILD, &changed))
        << changed.message;
    EXPECT_EQ(played->mapChannelCount(), 3);
    EXPECT_EQ(CallsOf("ConfigureXML"), 4);
}

// ---- the databases of the device side ----

namespace {

// Builds the bytes of one sample: a header of four words, 16 bytes, and then one word for each
// channel. The time slice is the third word and the flags are the fourth. A sample of two values
// is 24 bytes long; tests cut the result to make damaged ones.
std::vector<uint8_t> sample(uint32_t flags, std::vector<uint32_t> values, int32_t timeslice = 0)
{
    std::vector<uint32_t> words = {1, 2, uint32_t(timeslice), flags};
    words.insert(words.end(), values.begin(), values.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

void feedTimeslice(VRXDeviceNX* device, const std::vector<uint8_t>& bytes)
{
    // The bytes are wrapped as a message and handed straight to the device on the test's thread,
    // without a loop in between. What the device keeps can therefore be checked as soon as this
    // returns.
    VRXLoopInMessage9Bit message(0, 0, true, false, false, false, bytes.data(), uint32_t(bytes.size()));
    device->ProcessRTTimesliceDatabase(&message);
}

void feedRow(VRXDeviceNX* device, const std::vector<uint8_t>& bytes)
{
    // The same wrapping as for time slices, but handed to the row database, which keeps its
    // samples by other rules.
    VRXLoopInMessage9Bit message(0, 0, true, false, false, false, bytes.data(), uint32_t(bytes.size()));
    device->ProcessRTDatabase(&message);
}

// The first value of each sample the device hands out, oldest first.
std::vector<uint32_t> drainTimeslice(VRXDeviceNX* device)
{
    std::vector<uint32_t> firsts;
    for (;;) {
        DeviceData entry{};
        entry.type = VRX_RT_TIMESLICE_DATABASE;
        unsigned size = 0;
        // As with events, VRX_MORE_DATA and VRX_SUCCESS both deliver a sample and VRX_SUCCESS
        // marks the last. Taking it removes it from the ring, so the ring is empty afterwards.
        const VRX_Error code = device->dataByType(&entry, &size);
        if (code != VRX_SUCCESS && code != VRX_MORE_DATA)
            break;
        uint32_t first = 0;
        // The feeding tests put a running number into the first value, so the list shows order,
        // losses and repeats at a glance.
        std::memcpy(&first, entry.database->values, 4);
        firsts.push_back(first);
        if (code == VRX_SUCCESS)
            break;
    }
    return firsts;
}

} // namespace

class Databases : public Configured {
protected:
    void SetUp() override
    {
        Configured::SetUp();
        // A skip in the base class returns only from its own SetUp, so this one has to stop as
        // well: there is no played device then.
        if (IsSkipped())
            return;
        VRX_Return result;
        ASSERT_TRUE(played->ConfigureXML(("<system><timeslicedatabase><channels name='t' count='2'/>"
                                          "</timeslicedatabase><database><channels name='r' count='3'/></database>" +
                                          controller() + "</system>")
                                             .c_str(),
                                         CONFIGURE_XML_REBUILD, &result))
            << result.message;
        // Discards the events of configuring, so tests can compare the whole event list. The state
        // is set because samples are kept only once a map was started, and the reset clears the
        // ConfigureXML call.
        Events(played);
        played->setControllerState(CONTROLLER_MAP_INITIATED);
        FakeDeviceSide::Reset();
    }
    // Waits for the call instead of looking once, as the abort need not be complete when the
    // feeding function returns. It ends as soon as the call is seen, so 5 seconds is only the
    // limit for a failure.
    bool Aborted() { return FakeDeviceSide::WaitForCall("AbortMap", std::chrono::seconds(5)); }
};

TEST_F(Databases, CorruptTimesliceSamplesAbortTheMap)
{
    // 12 bytes are shorter than the header of 16. The second sample is cut from 20 to 18 bytes:
    // longer than the header, but not a whole number of words.
    std::vector<uint8_t> noHeader = sample(0, {});
    noHeader.resize(12);
    std::vector<uint8_t> oddLength = sample(0, {5});
    oddLength.resize(18);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* event;
    } const cases[] = {
        {"no header", noHeader, "Timeslice database corrupt (no header)."},
        {"length not of words", oddLength, "Timeslice database corrupt (bad length)."},
        {"one value short", sample(0, {5}), "Timeslice database corrupt (wrong size)."},
        {"one value too many", sample(0, {5, 6, 7}), "Timeslice database corrupt (wrong size)."},
    };
    // The database has two channels, so only samples of 24 bytes are good. Each damaged one gives
    // one event and one abort, and none is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceSide::Reset();
        feedTimeslice(played, c.bytes);
        EXPECT_TRUE(Aborted());
        EXPECT_EQ(Events(played), std::vector<std::string>{c.event});
        // The damaged sample did not take a place in the ring.
        EXPECT_EQ(played->timeslicePending(), 0u);
    }
    // Before a map is started the samples are not kept.
    FakeDeviceSide::Reset();
    played->setControllerState(CONTROLLER_STARTED);
    // A good sample at the wrong time is dropped quietly: it is neither kept nor a reason to
    // abort.
    feedTimeslice(played, sample(0, {5, 6}));
    EXPECT_EQ(played->timeslicePending(), 0u);
    EXPECT_EQ(CallsOf("AbortMap"), 0);
}

TEST_F(Databases, TheTimesliceRingFillsOverflowsAndAbortsTheMap)
{
    // Subscribed, but no host takes the posts: the samples stay.
    played->AddSubscription(DataUpdateSubscription{VRX_RT_TIMESLICE_DATABASE, UpdateRates(100)});
    // Fills the ring to its last place. Being exactly full is not yet an error: there is no event
    // and no abort.
    for (uint32_t i = 0; i < VRXDeviceNX::MAX_DATABASE_DATA_BUFFER; ++i)
        feedTimeslice(played, sample(0, {i, 0}));
    EXPECT_EQ(played->timeslicePending(), VRXDeviceNX::MAX_DATABASE_DATA_BUFFER);
    EXPECT_TRUE(Events(played).empty());
    EXPECT_EQ(CallsOf("AbortMap"), 0);

    // No host takes the samples: one more has no room.
    feedTimeslice(played, sample(0, {99999, 0}));
    EXPECT_TRUE(Aborted());
    // The sample that found no room is the one lost; those already kept stay, as the drain below
    // shows by ending at the last number before 99999.
    EXPECT_EQ(Events(played), std::vector<std::string>{"Timeslice database overflow."});
    // The state reported as aborted stays "finished" while samples wait.
    played->setControllerState(CONTROLLER_MAP_INITIATED);
    // A PC that saw "aborted" might stop fetching, so the device reports "finished" until the ring
    // is empty. The same status after the drain below gives "aborted".
    played->ProcessStatus(DeviceStatus{0, CONTROLLER_MAP_ABORTED, 0, 0, 0, nullptr});
    EXPECT_EQ(played->state(), CONTROLLER_MAP_FINISHED);

    // What was kept is handed out oldest first, and a sample that was not
    // delivered is offered again.
    DeviceData entry{};
    entry.type = VRX_RT_TIMESLICE_DATABASE;
    unsigned size = 0;
    ASSERT_EQ(played->dataByType(&entry, &size), VRX_MORE_DATA);
    // The record handed out has a header of 24 bytes, followed by two values of 4 bytes each.
    EXPECT_EQ(size, 24u + 8u);
    // Puts back the sample just taken. The drain after it still finds the full number and starts
    // at 0, so the sample returned to the front and not to the end.
    EXPECT_EQ(played->returnDataByType(&entry), VRX_SUCCESS);
    const std::vector<uint32_t> firsts = drainTimeslice(played);
    ASSERT_EQ(firsts.size(), VRXDeviceNX::MAX_DATABASE_DATA_BUFFER);
    EXPECT_EQ(firsts.front(), 0u);
    EXPECT_EQ(firsts.back(), VRXDeviceNX::MAX_DATABASE_DATA_BUFFER - 1);
    EXPECT_EQ(played->dataByType(&entry, &size), VRX_NO_DATA);
    played->ProcessStatus(DeviceStatus{0, CONTROLLER_MAP_ABORTED, 0, 0, 0, nullptr});
    EXPECT_EQ(played->state(), CONTROLLER_MAP_ABORTED);

    // Idle samples nobody waits for replace the oldest without complaint.
    played->setControllerState(CONTROLLER_MAP_INITIATED);
    FakeDeviceSide::Reset();
    // One sample more than the ring holds, each with the flag 0x10 in its header. Number 0 is
    // overwritten by the last one, so the drain begins at 1, without the event and the abort that
    // other samples cause here.
    for (uint32_t i = 0; i <= VRXDeviceNX::MAX_DATABASE_DATA_BUFFER; ++i)
        feedTimeslice(played, sample(0x10, {i, 0}));
    EXPECT_TRUE(Events(played).empty());
    EXPECT_EQ(CallsOf("AbortMap"), 0);
    EXPECT_EQ(drainTimeslice(played).front(), 1u);
}

TEST_F(Databases, RowsAreKeptInOrderUntilTheDatabaseIsFull)
{
    // Room for two rows, so the third one overflows.
    played->SizeRowDatabase(2);
    std::vector<uint8_t> noHeader = sample(0, {});
    noHeader.resize(8);
    // 16 bytes of header and 12 of values make 28; cut to 26 this is no whole number of words.
    std::vector<uint8_t> oddLength = sample(0, {1, 2, 3});
    oddLength.resize(26);
    // The steps build on each other: filled is the number of rows held after the step, counted
    // over all the steps so far. A refused step leaves it as it was.
    struct Step {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* event; // null: no abort
        unsigned filled;
    } const steps[] = {
        {"no header", noHeader, "Map row database corrupt (no header).", 0},
        {"length not of words", oddLength, "Map row database corrupt (bad length).", 0},
        {"a row", sample(0, {10, 11, 12}, 0), nullptr, 1},
        {"a negative third header word", sample(0, {0, 0, 0}, -1), nullptr, 1},
        {"one value short", sample(0, {1, 2}, 1), "Map row database corrupt (wrong size).", 1},
        {"the last row", sample(0, {20, 21, 22}, 1), nullptr, 2},
        {"one row more", sample(0, {30, 31, 32}, 2), "Map row database overflow.", 2},
    };
    // A negative third header word is passed over without being stored and without an abort. The
    // other rejected samples are errors and stop the map.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        FakeDeviceSide::Reset();
        feedRow(played, s.bytes);
        EXPECT_EQ(played->rowsFilled(), s.filled);
        if (s.event) {
            EXPECT_TRUE(Aborted());
            EXPECT_EQ(Events(played), std::vector<std::string>{s.event});
        } else {
            EXPECT_TRUE(Events(played).empty());
        }
    }
    // Handed out in order; while the map runs the rows end, afterwards they
    // start over.
    played->setControllerState(CONTROLLER_MAP_INITIATED);
    // Fetches one row and gives its first value, or -1 when there is none. Each row has three
    // values, so 24 bytes of header and 12 of data are expected.
    auto next = [&]() -> int {
        DeviceData entry{};
        entry.type = VRX_RT_DATABASE;
        unsigned size = 0;
        if (played->dataByType(&entry, &size) != VRX_SUCCESS)
            return -1;
        EXPECT_EQ(size, 24u + 12u);
        uint32_t first = 0;
        std::memcpy(&first, entry.database->values, 4);
        return int(first);
    };
    EXPECT_EQ(next(), 10);
    EXPECT_EQ(next(), 20);
    // Both rows were read and the map still runs, so more could come and the reader is told there
    // is nothing yet.
    EXPECT_EQ(next(), -1);
    played->setControllerState(CONTROLLER_MAP_ABORTED);
    // Reading does not remove rows, unlike samples of the time-slice ring. With the map over, the
    // two rows are handed out in a circle: 10, 20 and 10 again.
    EXPECT_EQ(next(), 10);
    EXPECT_EQ(next(), 20);
    EXPECT_EQ(next(), 10);
}

// The PC subscribes to the time-slice database: a map much longer than
// the ring streams through it without loss, in order.
class StreamedDatabase : public PostingToThisComputer<Databases> {
protected:
    // The base class asks for the object that subscribes: the PC's end, not the played device that
    // sends the posts.
    VRXHardware* subscribed() const override { return real; }
};

namespace {

class TimesliceSubscriber : public VRXApplication {
public:
    // Keeps the running number of each delivered sample. Deliveries and the test's polling may run
    // on different threads, so both sides take the lock.
    bool ProcessTimesliceDatabase(RTDatabase* database) override
    {
        uint32_t first = 0;
        std::memcpy(&first, database->values, 4);
        std::lock_guard<std::mutex> guard(_lock);
        _firsts.push_back(first);
        return true;
    }
    std::vector<uint32_t> firsts() const
    {
        // Returns a copy, so the test compares a fixed list while deliveries may still be
        // arriving.
        std::lock_guard<std::mutex> guard(_lock);
        return _firsts;
    }

private:
    mutable std::mutex _lock;
    std::vector<uint32_t> _firsts;
};

} // namespace

TEST_F(StreamedDatabase, ASubscribedHostKeepsTheRingFromOverflowing)
{
    TimesliceSubscriber subscriber;
    // Declared after the subscriber and therefore destroyed before it, so the subscriber outlives
    // the delivery that leads to it.
    ScopedDelivery delivery(played, real);
    real->setApplicationSubscriber(&subscriber);
    // The subscription is in place before the host registers, so the played device learns of it
    // with the registration.
    real->AddSubscription(DataUpdateSubscription{VRX_RT_TIMESLICE_DATABASE, UpdateRates(100)});
    VRX_Return registered;
    ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;
    ASSERT_EQ(played->subscribedHosts().size(), 1u);

    // Three times what the ring holds: without posts that empty it while it fills, it would
    // overflow long before the end.
    constexpr uint32_t kSamples = 3 * VRXDeviceNX::MAX_DATABASE_DATA_BUFFER;
    for (uint32_t i = 0; i < kSamples; ++i)
        feedTimeslice(played, sample(0, {i, i}));
    // What is left in the ring goes with the next regular post.
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // One post need not carry all that waits, so posting goes on until the ring is empty. The
    // assertion ends the loop if a post fails.
    while (played->timeslicePending() > 0)
        ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // An empty ring means sent, not yet received, so the test waits. It waits for at least the
    // expected number; a sample delivered twice then fails the exact comparison below instead of
    // hanging here.
    ASSERT_TRUE(WaitFor([&] { return subscriber.firsts().size() >= kSamples; }));
    std::vector<uint32_t> expected(kSamples);
    for (uint32_t i = 0; i < kSamples; ++i)
        expected[i] = i;
    EXPECT_EQ(subscriber.firsts(), expected);
    // Complete delivery alone would not show that the ring never ran over, so the overflow event
    // and the abort are ruled out too.
    EXPECT_FALSE(Has(Events(played), "Timeslice database overflow."));
    EXPECT_EQ(CallsOf("AbortMap"), 0);
}
