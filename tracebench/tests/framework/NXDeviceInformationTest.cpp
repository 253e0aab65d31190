// What the NX page shows of the device-information document: the element
// of its own device, found by address and serial number or as a board on a
// loop of its controller, and the Properties labels it fills.
#include "NXTestPage.h"

#include "support/ScratchHome.h"

#include "loops/VRXLoop9Bit.h"
#include "nx/R58/R58.h"

#include "tools/RTChannelTable.h"
#include "tools/RTConfiguration.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using FrameworkTest::Child;
using FrameworkTest::TestNXPage;

namespace {

// The labels a case looks at, with the texts of a page that has read
// nothing yet.
const char* const kLabels[] = {"IPAddressLabel", "IPModeLabel", "SerialNumberLabel", "MACAddessLabel",
                               "BBSNLabel", "OSFirmwareVersionLabel", "OSFirmwareTimestampLabel",
                               "RTPVersionLabel", "RTPTimestampLabel", "FPGAVersionLabel",
                               "SecondaryFPGAVersionLabel", "HardwareRevisionLabel", "CombinedVersionLabel"};

// Takes a snapshot of the labels in kLabels, keyed by object name. Cases compare whole maps, so a
// label that changes without being listed fails the case just as a wrong text does.
std::map<std::string, QString> Texts(QWidget* page)
{
    std::map<std::string, QString> texts;
    for (const char* name : kLabels)
        texts[name] = Child<QLabel>(page, name)->text();
    return texts;
}

std::string Controller(const char* sn, const std::string& attributes, const std::string& children = "")
{
    return "<loopcontroller type='R58' name='bench-r58' ip='127.0.0.1' sn='" + std::string(sn) + "' " + attributes +
           ">" + children +
           "</loopcontroller>";
}

// The page looks for controllers under a system root; the case named "another root" puts the same
// list under device and expects no label to change.
std::string System(const std::string& controllers)
{
    return "<system><loopcontrollers>" + controllers + "</loopcontrollers></system>";
}

// A null stamp leaves the timestamp element out, as the fpga images do. A stamp is a count of
// seconds since the start of 1970 in GMT, so "86400" is shown as Jan 2 1970, 00:00:00.
std::string Firmware(const char* type, const char* version, const char* stamp = nullptr)
{
    // The explicit std::string starts the chain, because a literal and a const char* cannot be
    // joined with +.
    std::string text = std::string("<firmware type='") + type + "'><version>" + version + "</version>";
    if (stamp)
        text += std::string("<timestamp>") + stamp + "</timestamp>";
    return text + "</firmware>";
}

// The image elements sit in an outer firmware element of the same name, and the hardware revision
// likewise lies two hardware elements deep. A null hardware omits that branch, and the revision
// label is then expected to keep its first text.
std::string Versions(const std::string& images, const char* hardware = nullptr)
{
    std::string text = "<versions><firmware>" + images + "</firmware>";
    if (hardware)
        text += std::string("<hardware><hardware><version>") + hardware + "</version></hardware></hardware>";
    return text + "</versions>";
}

// The device under test has the address that Controller() writes and the serial number 1000005801.
// Elements with 1000005899 therefore share its address but belong to another device. The scratch
// home is declared before the device, so it is set up first and removed last.
class NXPageDeviceInformation : public ::testing::Test {
protected:
    void SetUp() override { device.setSerialNumber("1000005801"); }

    TestSupport::ScratchHome home;
    HwLink::R58 device{"127.0.0.1", "bench-r58"};
};

} // namespace

TEST_F(NXPageDeviceInformation, LabelsComeFromTheDevicesOwnElement)
{
    const std::string full = Controller("1000005801",
                                        "ipmode='StaticIPv4' mac='00:11:22:aa:bb:cc' baseboardsn='0000000042'",
                                        Versions(Firmware("os", "1.2.3.4", "86400") + Firmware("rtp", "2.0.0.1", "0") +
                                                     Firmware("fpga", "0.1.0.1") + Firmware("fpga2", "9.9") +
                                                     Firmware("", "5.5.5.5") + Firmware("dsp", "5.5.5.5"),
                                                 "3"));
    // In the case on sums, the first part stays at 2147483647 instead of wrapping when more is
    // added, "x" counts as 0 so the third part is 0 + 1 + 0 = 1, and the last is -4 + 1 + 0 = -3.
    // A version of three parts fills its own label but leaves the combined one as it was. A stamp
    // that is no number is shown as the start of 1970.
    const struct {
        const char* name;
        std::string document;
        // Lists the labels expected to differ from a page that has read nothing; an empty map
        // means that the document must leave the page as it was.
        std::map<std::string, QString> changed;
        // The exact lines expected in the page's log, so an empty list also demands that nothing
        // is logged.
        QStringList log;
    } cases[] = {
        {"everything",
         System(full),
         {{"IPAddressLabel", "127.0.0.1"},
          {"IPModeLabel", "Static IPv4"},
          {"SerialNumberLabel", "1000005801"},
          {"MACAddessLabel", "00:11:22:aa:bb:cc"},
          {"BBSNLabel", "0000000042"},
          {"OSFirmwareVersionLabel", "1.2.3.4"},
          {"OSFirmwareTimestampLabel", "Fri Jan 2 00:00:00 1970 GMT"},
          {"RTPVersionLabel", "2.0.0.1"},
          {"RTPTimestampLabel", "Thu Jan 1 00:00:00 1970 GMT"},
          {"FPGAVersionLabel", "0.1.0.1"},
          {"SecondaryFPGAVersionLabel", "9.9"},
          {"HardwareRevisionLabel", "3"},
          // 9.9 and the unknown types are not counted.
          {"CombinedVersionLabel", "3.3.3.6"}},
         {}},
        {"same address, other serial number first",
         System(Controller("1000005899", "ipmode='DHCPv4' mac='ff:ff:ff:ff:ff:ff'") +
                Controller("1000005801", "ipmode='DHCPv4' mac='00:00:00:00:00:01'")),
         {{"IPAddressLabel", "127.0.0.1"},
          {"IPModeLabel", "DHCPv4"},
          {"SerialNumberLabel", "1000005801"},
          {"MACAddessLabel", "00:00:00:00:00:01"}},
         {}},
        {"mode from the configuration, versions of three parts",
         System(Controller("1000005801", "", "<ipconfiguration><mode>DHCPv4</mode></ipconfiguration>" +
                                                 Versions(Firmware("os", "1.2.3", "x")))),
         {{"IPAddressLabel", "127.0.0.1"},
          {"IPModeLabel", "DHCPv4"},
          {"SerialNumberLabel", "1000005801"},
          {"OSFirmwareVersionLabel", "1.2.3"},
          {"OSFirmwareTimestampLabel", "Thu Jan 1 00:00:00 1970 GMT"}},
         {}},
        {"sums stop at the end of the range",
         System(Controller("1000005801", "ipmode='StaticIPv4'",
                           Versions(Firmware("os", "2147483647.1.x.-4") + Firmware("fpga", "1.1.1.1") +
                                    Firmware("rtp", "99999999999.0.0.0")))),
         {{"IPAddressLabel", "127.0.0.1"},
          {"IPModeLabel", "Static IPv4"},
          {"SerialNumberLabel", "1000005801"},
          {"OSFirmwareVersionLabel", "2147483647.1.x.-4"},
          {"OSFirmwareTimestampLabel", "Thu Jan 1 00:00:00 1970 GMT"},
          {"RTPVersionLabel", "99999999999.0.0.0"},
          {"RTPTimestampLabel", "Thu Jan 1 00:00:00 1970 GMT"},
          {"FPGAVersionLabel", "1.1.1.1"},
          {"CombinedVersionLabel", "2147483647.2.1.-3"}},
         {}},
        {"an invalid mode",
         System("<loopcontroller ip='127.0.0.1' sn='1000005801' ipmode='PPP'/>"),
         {{"IPAddressLabel", "127.0.0.1"}, {"SerialNumberLabel", "1000005801"}},
         {"Got invalid IP mode."}},
        {"device texts are plain text",
         System(Controller("1000005801", "ipmode='StaticIPv4' mac='&lt;b&gt;mac&lt;/b&gt;'")),
         {{"IPAddressLabel", "127.0.0.1"},
          {"IPModeLabel", "Static IPv4"},
          {"SerialNumberLabel", "1000005801"},
          {"MACAddessLabel", "<b>mac</b>"}},
         {}},
        {"another device only", System(Controller("1000005899", "ipmode='DHCPv4'")), {}, {}},
        {"another root", "<device><loopcontrollers>" + Controller("1000005801", "") + "</loopcontrollers></device>",
         {}, {}},
        {"not XML", "<system><loopcontrollers>", {}, {"unexpected end of file"}},
        {"a document type", "<!DOCTYPE system [<!ENTITY a 'aaaaaaaaaa'>]>" + System(Controller("1000005801", "")),
         {}, {"Device information refused: it declares a document type."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new page, since labels keep their text when a later document has
        // nothing for them and would carry it into the next case.
        TestNXPage page(&device);
        // Starting from the page's own first texts keeps the table free of placeholder values; the
        // case's changes are then laid over them.
        std::map<std::string, QString> expected = Texts(&page);
        for (const auto& change : c.changed)
            expected[change.first] = change.second;
        // Only the combined version is written from every document read.
        page.ProcessDeviceInformation(QString::fromStdString(c.document));
        EXPECT_EQ(Texts(&page), expected);
        // Lets pending events run before the log is read, so that lines delivered through the
        // event loop are counted too.
        QApplication::processEvents();
        EXPECT_EQ(FrameworkTest::LogLines(&page), c.log);
    }
}

// Feeds two documents to one page, because the second has to undo what the first enabled. An empty
// base board serial number and a stamp of 0 are the values that disable.
TEST_F(NXPageDeviceInformation, LabelsOfTheBaseBoardAndTheTimeStampsAreEnabledByWhatTheyShow)
{
    TestNXPage page(&device);
    const std::string with = System(Controller("1000005801", "ipmode='StaticIPv4' baseboardsn='0000000042'",
                                               Versions(Firmware("os", "1.0.0.0", "3600"))));
    // Differs from the first document in two values: baseboardsn is empty instead of missing, and
    // the stamp is 0 instead of 3600. The firmware version stays the same.
    const std::string without = System(Controller("1000005801", "ipmode='StaticIPv4' baseboardsn=''",
                                                  Versions(Firmware("os", "1.0.0.0", "0"))));
    page.ProcessDeviceInformation(QString::fromStdString(with));
    EXPECT_TRUE(Child<QLabel>(&page, "BBSNLabel")->isEnabled());
    // This second label has to follow BBSNLabel in both directions, so it is checked after each
    // document.
    EXPECT_TRUE(Child<QLabel>(&page, "_bbsnLabel")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(&page, "OSFirmwareTimestampLabel")->isEnabled());
    EXPECT_EQ(Child<QLabel>(&page, "OSFirmwareTimestampLabel")->text(), QStringLiteral("Thu Jan 1 01:00:00 1970 GMT"));
    page.ProcessDeviceInformation(QString::fromStdString(without));
    // The text stays; the labels are disabled.
    EXPECT_EQ(Child<QLabel>(&page, "BBSNLabel")->text(), QStringLiteral("0000000042"));
    EXPECT_FALSE(Child<QLabel>(&page, "BBSNLabel")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(&page, "_bbsnLabel")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(&page, "OSFirmwareTimestampLabel")->isEnabled());
    // With the plain text format QLabel shows markup from a device literally; with automatic
    // detection, a text such as <b>mac</b> could be rendered as rich text.
    for (const char* name : kLabels)
        EXPECT_EQ(Child<QLabel>(&page, name)->textFormat(), Qt::PlainText) << name;
}

// A board is matched by its controller, then by loop number, then by its address on the loop. The
// document has a near miss at both inner levels, and each carries a serial number that would show
// which one was taken by mistake.
TEST_F(NXPageDeviceInformation, ADeviceOnALoopIsFoundAmongTheBoardsOfItsController)
{
    HwLink::R58 controller("127.0.0.2", "controller");
    controller.setSerialNumber("1000005800");
    auto* loop = new HwLink::VRXLoop9Bit("loop_2", 2, &controller);
    ASSERT_TRUE(controller.AddSubDevice(loop, 1));
    // The device is declared after its controller and is therefore destroyed before it, while the
    // loop it was given still has its controller.
    HwLink::R58 onLoop("127.0.0.1", "on-loop", R58_DEVICE, 5, loop);
    onLoop.setAddress(3);
    // The lookup depends on these two relations, so the test stops here if the objects are not
    // linked as the document describes.
    ASSERT_EQ(onLoop.parentController(), &controller);
    ASSERT_EQ(onLoop.loopNumber(), 2);
    const std::string board = "<boards><board address='1' sn='1' mac='01'/><board address='3' ip='nowhere'"
                              " sn='1000005803' mac='00:00:00:00:00:03' ipmode='DHCPv4'/></boards>";
    // Address 3 occurs three times: on loop 1, on loop 2, and on a second element that is also
    // numbered 2. The expected 1000005803 means that the loop number is compared and that the
    // first loop with the right number is used.
    const std::string document =
        System("<loopcontroller ip='127.0.0.2' sn='1000005800'><loops>"
               "<loop number='1'><boards><board address='3' sn='wrong loop'/></boards></loop>"
               "<loop number='2'>" + board + "</loop>"
               "<loop number='2'><boards><board address='3' sn='second loop 2'/></boards></loop>"
               "</loops></loopcontroller>");
    TestNXPage page(&onLoop);
    page.ProcessDeviceInformation(QString::fromStdString(document));
    EXPECT_EQ(Child<QLabel>(&page, "SerialNumberLabel")->text(), QStringLiteral("1000005803"));
    EXPECT_EQ(Child<QLabel>(&page, "MACAddessLabel")->text(), QStringLiteral("00:00:00:00:00:03"));
    // An address that is none shows as nothing.
    EXPECT_EQ(Child<QLabel>(&page, "IPAddressLabel")->text(), QString());
    EXPECT_EQ(Child<QLabel>(&page, "IPModeLabel")->text(), QStringLiteral("DHCPv4"));
}

namespace {

// The debug output while one is alive.
class DebugCapture {
public:
    // Qt has one message handler for the whole process, so the one in place is kept and put back
    // by the destructor, also when an assertion leaves the test early.
    DebugCapture() { previous = qInstallMessageHandler(&DebugCapture::Handle); }
    ~DebugCapture() { qInstallMessageHandler(previous); }
    // Static because Qt calls the handler as a plain function without an object. The list is thus
    // shared by all captures and outlives them, so a user clears it before each step.
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    // Keeps debug messages and drops the other types. Nothing is passed on to the previous handler
    // while a capture is installed.
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtDebugMsg)
            Lines() << text;
    }
    QtMessageHandler previous = nullptr;
};

} // namespace

// The steps run in order on one page, and each expectation builds on the configuration left by the
// step before. After the refused document there is still 1 row, from the first step; the document
// without channels then replaces that with 0 rows.
TEST_F(NXPageDeviceInformation, TheRealTimeConfigurationItCarriesReplacesThePagesOnlyWhenTheReaderAcceptsIt)
{
    const std::string element = "<loopcontroller type='R58' name='bench-r58' ip='127.0.0.1' sn='1000005801' address='" +
                                std::to_string(device.address()) + "' ipmode='StaticIPv4'/>";
    const std::string withRows =
        "<system><loopcontrollers>" + element + "</loopcontrollers><database><channel name='timeslice'/></database></system>";
    const std::string refused = "<system><loopcontrollers>" + element +
                                "</loopcontrollers><database><channel name='lonely'/></database></system>";
    const std::string noChannels = System(element);
    // Shares ip and loop address with the device and differs in serial number, which is enough for
    // its document to be ignored.
    const std::string otherDevice =
        System("<loopcontroller type='R58' name='other' ip='127.0.0.1' sn='1000005899' address='" +
               std::to_string(device.address()) + "'/>");

    TestNXPage page(&device);
    // Records the bool of each emission. An accepted document gives two of them, false first and
    // then whether there are database channels; a refused or foreign one gives none.
    QSignalSpy models(&page, &Tracebench::VRXDeviceNXManager::CreateDatabaseSig);
    DebugCapture capture;
    const struct {
        const char* name;
        std::string document;
        bool replaced;
        // The underscore is needed because Qt defines the word signals as a macro.
        std::vector<bool> signals_;
        int rows;
        QStringList debug;
    } steps[] = {
        {"a row database with a channel", withRows, true, {false, true}, 1, {}},
        {"a channel the reader cannot type", refused, false, {}, 1,
         {"Error parsing RT configuration in DeviceInformation: Could not identify type of channel lonely."}},
        {"no database channels", noChannels, true, {false, false}, 0, {}},
        {"another device's document", otherDevice, false, {}, 0, {}},
    };
    // A page that has read no document holds no configuration, which makes the first accepted one
    // count as a replacement.
    const Tracebench::RTConfiguration* held = page.rtConfiguration();
    EXPECT_EQ(held, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        models.clear();
        DebugCapture::Lines().clear();
        page.ProcessDeviceInformation(QString::fromStdString(step.document));
        const Tracebench::RTConfiguration* now = page.rtConfiguration();
        ASSERT_NE(now, nullptr);
        // Compares the addresses of the objects; held is not dereferenced, as the page may have
        // dropped that configuration by now.
        EXPECT_EQ(now != held, step.replaced);
        held = now;
        std::vector<bool> emitted;
        for (const QList<QVariant>& arguments : models)
            emitted.push_back(arguments.at(0).toBool());
        EXPECT_EQ(emitted, step.signals_);
        EXPECT_EQ(now->Database()->Names().size(), step.rows);
        // Other debug output may arrive during a step, so only the reader's own messages are
        // picked out before comparing.
        QStringList parsing;
        for (const QString& line : DebugCapture::Lines())
            if (line.startsWith(QLatin1String("Error parsing RT")))
                parsing << line;
        EXPECT_EQ(parsing, step.debug);
    }
    // The configuration is only replaced from device information; the
    // labels of this device are still filled.
    EXPECT_EQ(Child<QLabel>(&page, "SerialNumberLabel")->text(), QStringLiteral("1000005801"));
}
