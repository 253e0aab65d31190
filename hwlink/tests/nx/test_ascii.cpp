// The ASCII command language: the word splitter, then command lines and
// their replies on a played device whose model takes the words the generic
// table leaves, the error queue, and replies that do not fit.
#include "NXTestSupport.h"

#include <cstring>

#include "nx/VRXAsciiWords.h"
#include "platform/NetAdapters.h"

using namespace HwLink;
using namespace NXTest;

// Each line is split in the command language's way: blanks, tabs and colons separate, runs of them
// count once, and either kind of quote at the start of a word protects the separators up to its
// closing partner.
TEST(AsciiWordSplitter, LinesIntoWords)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } const cases[] = {
        {"SYST:COMM:IP 10.0.0.5", {"SYST", "COMM", "IP", "10.0.0.5"}},
        {"a b\tc::d", {"a", "b", "c", "d"}},
        {"  \t:lead", {"lead"}},
        {"SET 'x y' z", {"SET", "x y", "z"}},
        {"SET \"x:y\"", {"SET", "x:y"}},
        // Without its closing quote the word runs to the end, quote included.
        {"SET 'open end", {"SET", "'open end"}},
        // Quotes inside a word keep their separators and their quotes.
        {"a'b c'd e", {"a'b c'd", "e"}},
        // Empty words and words that begin with white space are left out.
        {"'' x ' y' z", {"x", "z"}},
        {"", {}},
        {" :\t ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Split takes a writable line, so it gets a copy with the terminator included. The words
        // are turned into strings for the comparison while this copy still exists.
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        VRXAsciiWordSplitter splitter = VRXAsciiWordSplitter::CommandLanguage();
        const AsciiWords words = splitter.Split(line.data());
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words);
    }
    // A word matches its short or its long form without regard to case, and nothing in between or
    // shorter: SYS is not SYST. A null word matches nothing, so a missing word needs no check
    // before the call.
    EXPECT_TRUE(AsciiWordMatches("syst", "SYST", "SYSTEM"));
    EXPECT_TRUE(AsciiWordMatches("System", "SYST", "SYSTEM"));
    EXPECT_FALSE(AsciiWordMatches("SYS", "SYST", "SYSTEM"));
    EXPECT_FALSE(AsciiWordMatches(nullptr, "SYST"));
}

namespace {

// Keeps every configuration the device side is sent.
class ConfigurationSide : public FakeDeviceSide {
public:
    using FakeDeviceSide::FakeDeviceSide;
    static AbstractDeviceNX* Create(VRXDeviceNX* device) { return new ConfigurationSide(device); }
    // Records first and then passes the call on to the base class, so a scripted answer still
    // applies and a refused configuration is recorded too.
    bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back(configuration);
        return FakeDeviceSide::SetIPConfiguration(configuration, result);
    }
    static std::vector<IPConfiguration> Sent()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.clear();
    }

private:
    // Static because the factory makes the object for the device and the tests hold no pointer to
    // it. The contents outlast a device, so SetUp and the cases clear them.
    static inline std::mutex lock;
    static inline std::vector<IPConfiguration> sent;
};

// A model whose own words answer with the words they were given.
class AsciiModel : public TestNX {
public:
    // The identification reply prints three bytes of each version word, one number for each byte:
    // 0x00010203 gives 1.2.3. The top byte is not shown, which is why 0xFF0A0B0C still gives
    // 10.11.12.
    AsciiModel(VRXSystem* system) : TestNX("127.0.0.1", "ascii", R58_DEVICE, 10, nullptr, system)
    {
        // Exactly ten digits are copied, without a terminator: the serial number is a field of
        // fixed length.
        std::memcpy(_serialNumber, "0000004711", 10);
        _osVersion.word1 = 0x00010203;
        _rtpVersion.word1 = 0x00040506;
        _fpgaVersion.word1 = 0x00070809;
        _secondaryFPGAVersion.word1 = 0xFF0A0B0C;
        _hardwareVersion = 7;
    }
    // Joins the words with bars behind "model", so a reply shows that the line reached the model
    // and where it was split: "MEAS:CURR? 'a b'" gives "model|MEAS|CURR?|a b", with the quoted
    // blank still inside one word.
    VRX_Error ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply) override
    {
        std::string text = "model";
        for (const char* word : words)
            text += std::string("|") + word;
        // Reports a reply that does not fit instead of returning success without a text.
        if (!reply.Format("%s", text.c_str()))
            return VRXAsciiReply::NO_ROOM;
        return AsciiWordMatches(words[0], "BAD") ? VRX_OUT_OF_RANGE : VRX_SUCCESS;
    }
    // Copies ten bytes whatever they are, so zero bytes can be put in the middle of the number.
    void setSerialBytes(const char bytes[10]) { std::memcpy(_serialNumber, bytes, 10); }
};

class AsciiCommands : public NXFixture {
protected:
    void SetUp() override
    {
        NXFixture::SetUp();
        // The factory has to be registered before StartUp, so that the device gets this side. The
        // one it replaces is kept and put back in TearDown, as the registration outlives the test.
        _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, &ConfigurationSide::Create);
        ConfigurationSide::Clear();
        // Skipping leaves SetUp here, but TearDown still runs; device is null then, and deleting
        // it does nothing.
        if (!PortmapperAvailable())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        system.reset(new VRXSystem());
        device = new AsciiModel(system.get());
        device->setThisDevice(true);
        ASSERT_TRUE(device->StartUp());
    }
    void TearDown() override
    {
        // The device was built with a pointer to the system, so it goes first.
        delete device;
        system.reset();
        VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, _previousSide);
        NXFixture::TearDown();
    }

    struct Answer {
        VRX_Error code;
        std::string reply; // "(untouched)" when nothing was written
    };
    // Tells "no reply" from "empty reply". length starts at 9999 and the buffer is filled with
    // '#'. If length is unchanged, the buffer must be unchanged as well, and the answer is
    // "(untouched)". Otherwise length must equal the text's length without its terminator.
    Answer Run(const char* text, unsigned capacity = 256)
    {
        std::vector<char> line(text, text + std::strlen(text) + 1);
        // One byte more than the device is told of, and that byte is zero, so reading the buffer
        // as a string ends even if nothing was written.
        std::vector<char> reply(capacity + 1, '#');
        reply[capacity] = '\0';
        unsigned length = 9999;
        const VRX_Error code =
            device->ProcessAsciiMessage(line.data(), unsigned(line.size()), reply.data(), capacity, &length);
        if (length == 9999) {
            EXPECT_EQ(std::string(reply.data()), std::string(capacity, '#')) << "the buffer was written";
            return Answer{code, "(untouched)"};
        }
        EXPECT_EQ(std::strlen(reply.data()), length);
        return Answer{code, reply.data()};
    }
    std::vector<std::string> Operations()
    {
        std::vector<std::string> names;
        for (const Call& call : FakeDeviceSide::Calls())
            names.push_back(call.operation);
        return names;
    }

    std::unique_ptr<VRXSystem> system;
    AsciiModel* device = nullptr;

private:
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
};

} // namespace

// Each line is checked for its code, its reply and the calls it makes on the device side. Queries
// and malformed values make none; ABOR, initiate and *CLS make exactly one.
TEST_F(AsciiCommands, LinesAndTheirReplies)
{
    const std::string untouched = "(untouched)";
    struct Case {
        const char* line;
        VRX_Error code;
        std::string reply;
        const char* operation; // what the device side was asked, or null
    } const cases[] = {
        {"", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {" : \t", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"*IDN?", VRX_SUCCESS, "ORRELIN,ascii-REV7,0000004711,22.26.30(1.2.3/4.5.6/7.8.9/10.11.12)", nullptr},
        {"*idn?", VRX_SUCCESS, "ORRELIN,ascii-REV7,0000004711,22.26.30(1.2.3/4.5.6/7.8.9/10.11.12)", nullptr},
        {"*CLS", VRX_SUCCESS, untouched, "ClearError"},
        {"*RST", VRX_NOT_SUPPORTED, untouched, nullptr},
        {"*SAV", VRX_NOT_SUPPORTED, untouched, nullptr},
        {"*OPC?", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"*WAI", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"*XYZ", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"&GTL", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"*RCL 3", VRX_SUCCESS, "model|*RCL|3", nullptr},
        {"ABOR", VRX_SUCCESS, untouched, "Abort"},
        {"initiate", VRX_SUCCESS, untouched, "Initiate"},
        {"SYST:COMM:IP?", VRX_SUCCESS, "127.0.0.1", nullptr},
        {"system communication netmask?", VRX_SUCCESS, "255.255.255.0", nullptr},
        {"SYST:COMM:GATE?", VRX_SUCCESS, "0.0.0.0", nullptr},
        {"SYST:COMM:LOGIPADDRESS?", VRX_SUCCESS, "0.0.0.0", nullptr},
        {"SYST:COMM:IPMODE?", VRX_SUCCESS, "Static", nullptr},
        {"SYST:COMM:IP 300.1.1.1", VRX_OUT_OF_RANGE, "Invalid IP address.", nullptr},
        {"SYST:COMM:GATE 10.0.0", VRX_OUT_OF_RANGE, "Invalid IP address.", nullptr},
        {"SYST:COMM:IPMODE auto", VRX_OUT_OF_RANGE, "IPMODE must be DHCP or Static.", nullptr},
        // A set form without its value.
        {"SYST:COMM:IP", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYST:COMM:IPMODE", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYST:COMM:TIME 100", VRX_NOT_SUPPORTED, untouched, nullptr},
        {"SYST:COMM:TIMEOUT?", VRX_NOT_SUPPORTED, untouched, nullptr},
        {"SYST:COMM:SPEED 9600", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYST:COMM", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYST:SERIALNUMBER?", VRX_SUCCESS, "0000004711", nullptr},
        {"SYST:VERS?", VRX_SUCCESS, "1999.0", nullptr},
        {"SYST:ERR:COUN?", VRX_SUCCESS, "0", nullptr},
        {"SYST:ERR:LAST?", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYST:BEEP", VRX_UNKNOWN_COMMAND, untouched, nullptr},
        {"SYSTEM", VRX_SUCCESS, "model|SYSTEM", nullptr},
        {"MEAS:CURR? 'a b'", VRX_SUCCESS, "model|MEAS|CURR?|a b", nullptr},
        // The model's own code is passed through.
        {"BAD 1", VRX_OUT_OF_RANGE, "model|BAD|1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the calls of the line before, so the whole list can be compared: an extra call
        // fails the case just as a missing one does.
        FakeDeviceSide::Reset();
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reply, c.reply);
        EXPECT_EQ(Operations(), c.operation ? std::vector<std::string>{c.operation} : std::vector<std::string>{});
    }
    EXPECT_TRUE(ConfigurationSide::Sent().empty()) << "a malformed value sends nothing";

    // The device side's code is the answer of a direct command.
    Script refusing;
    // The script stays in force for the calls below. A code that no row of the table expects shows
    // that it came from the device side.
    refusing.code = VRX_NVRAM_RECOVERY;
    FakeDeviceSide::SetScript(refusing);
    EXPECT_EQ(Run("INIT").code, VRX_NVRAM_RECOVERY);
    EXPECT_EQ(Run("SYST:COMM:IP 10.0.0.5").code, VRX_NVRAM_RECOVERY);
    // ... except for *CLS, which answers 0 whatever the call gave.
    EXPECT_EQ(Run("*CLS").code, VRX_SUCCESS);

    // Zero bytes and bytes 255 of the serial number show as '0'.
    device->setSerialBytes("12\0\xff" "567890");
    // The bytes are 1, 2, zero, 255, 5 to 9 and 0, and the two unprintable ones read as 0:
    // 1200567890. The literal is split after \xff because a hexadecimal escape would swallow the
    // digits that follow it.
    EXPECT_EQ(Run("SYST:SERIAL?").reply, "1200567890");
}

// Each line has to send one configuration in which just the named field differs from the device's
// own. Sending does not change the device's own copy: after the row that sets the address, the
// next row still starts from the old address.
TEST_F(AsciiCommands, CommunicationSettingsChangeOneFieldOfTheConfiguration)
{
    struct Case {
        const char* line;
        IPConfigurationMode mode;
        const char* ip;
        const char* netmask;
        const char* gateway;
        const char* syslog;
    } const cases[] = {
        {"syst:comm:ipmode dhcp", IP_DHCPV4, "127.0.0.1", "255.255.255.0", "0.0.0.0", "0.0.0.0"},
        {"SYST COMM IPMODE StaticIPv4", IP_STATIC_IPV4, "127.0.0.1", "255.255.255.0", "0.0.0.0", "0.0.0.0"},
        {"SYST:COMM:IPMODE static", IP_STATIC_IPV4, "127.0.0.1", "255.255.255.0", "0.0.0.0", "0.0.0.0"},
        {"SYST:COMM:IP '10.0.0.5'", IP_STATIC_IPV4, "10.0.0.5", "255.255.255.0", "0.0.0.0", "0.0.0.0"},
        {"SYSTEM:COMMUNICATION:NETMASK 255.255.0.0", IP_STATIC_IPV4, "127.0.0.1", "255.255.0.0", "0.0.0.0",
         "0.0.0.0"},
        {"SYST:COMM:GATEWAY 10.0.0.1", IP_STATIC_IPV4, "127.0.0.1", "255.255.255.0", "10.0.0.1", "0.0.0.0"},
        {"SYST:COMM:LOG 10.0.0.9", IP_STATIC_IPV4, "127.0.0.1", "255.255.255.0", "0.0.0.0", "10.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ConfigurationSide::Clear();
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, VRX_SUCCESS);
        EXPECT_EQ(answer.reply, "(untouched)");
        const std::vector<IPConfiguration> sent = ConfigurationSide::Sent();
        // Exactly one upload for a line: a setting goes out at once and is not split over several.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].mode, c.mode);
        EXPECT_EQ(Platform::DottedAddress(sent[0].ip), c.ip);
        EXPECT_EQ(Platform::DottedAddress(sent[0].netmask), c.netmask);
        EXPECT_EQ(Platform::DottedAddress(sent[0].gateway), c.gateway);
        EXPECT_EQ(Platform::DottedAddress(sent[0].syslog), c.syslog);
        // The name is taken from the device, although no command set it.
        EXPECT_STREQ(sent[0].name, "ascii");
    }

    IPConfiguration odd = device->getIPConfiguration();
    // Adopted directly, because the IPMODE command accepts only its known words and could not
    // produce this mode. The query then refuses but still explains itself in the reply.
    odd.mode = IPConfigurationMode(7);
    device->AdoptIPConfiguration(odd);
    const Answer invalid = Run("SYST:COMM:IPMODE?");
    EXPECT_EQ(invalid.code, VRX_REFUSED);
    EXPECT_EQ(invalid.reply, "Current IP configuration is invalid.");
}

// Events of every kind used here, errors and information alike, enter one queue, count alike and
// leave it oldest first. Three spellings of the query take from the same queue.
TEST_F(AsciiCommands, TheErrorQueueHandsOutTheOldestEventOnce)
{
    EXPECT_EQ(Run("*ERR?").reply, "0,\"No error\"");
    device->LogEvent(DEVICE_EVENT_ERROR, "first");
    device->LogEvent(DEVICE_EVENT_INFORMATION, "second");
    device->LogEvent(DEVICE_EVENT_ERROR, "third");

    // A reply that does not fit is not cut, and its event stays queued.
    const Answer tight = Run("*ERR?", 5);
    // "first" has five characters and needs six bytes with its terminator. The event leaves the
    // queue only once its text fitted, so the count is still 3 and the next query returns it.
    EXPECT_EQ(tight.code, VRXAsciiReply::NO_ROOM);
    EXPECT_EQ(tight.reply, "(untouched)");
    EXPECT_EQ(Run("SYST:ERR:COUN?").reply, "3");

    EXPECT_EQ(Run("*ERR?").reply, "first");
    EXPECT_EQ(Run("SYST:ERR:COUN?").reply, "2");
    EXPECT_EQ(Run("SYST:ERR:NEXT?").reply, "second");
    EXPECT_EQ(Run("system:error?").reply, "third");
    EXPECT_EQ(Run("SYSTEM:ERROR:COUNT?").reply, "0");
    EXPECT_EQ(Run("SYST:ERR?").reply, "0,\"No error\"");

    // Exactly as long as the buffer allows, with its terminator.
    EXPECT_EQ(Run("SYST:VERS?", 7).reply, "1999.0");
    // "1999.0" has six characters: seven bytes hold it with its terminator and six do not.
    EXPECT_EQ(Run("SYST:VERS?", 6).code, VRXAsciiReply::NO_ROOM);
    EXPECT_EQ(Run("*IDN?", 20).code, VRXAsciiReply::NO_ROOM);
    // Here the reply is the model's own, "model|SYSTEM", and the code it returns for lack of room
    // is passed on.
    EXPECT_EQ(Run("SYSTEM", 4).code, VRXAsciiReply::NO_ROOM);
}
