// The reader of real-time engine configurations: documents as a device or
// a user gives them, turned into types, tables, the tree and the messages a
// page shows.
#include "NXTestSupport.h"

#include "tools/RTChannelType.h"
#include "tools/RTConfiguration.h"

#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

#include "support/EventLoopAndFiles.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace HwLink;
using Tracebench::RTChannelTable;
using Tracebench::RTConfiguration;

namespace {

// The device the documents describe: an R58 at address 3. Its two memory
// channels and one plain channel come from the element itself.
const char kController[] =
    "<loopcontrollers><loopcontroller type='R58' name='rt' address='3' ip='127.0.0.6' timeslice='1000'>"
    "<channels><channel name='setpoint' wire='analog_out_internal_2'/>"
    "<channel name='gate' wire='digital_in_internal_1'/>"
    "<channel name='counter' wire='int_in_adc'/></channels>"
    "</loopcontroller></loopcontrollers>";

// Puts the controller element first and the body after it. The position counts: calculations
// placed before the controllers are not read, so a test of that case has to build its document by
// hand.
QString Document(const QString& body)
{
    return QStringLiteral("<system>") + QLatin1String(kController) + body + QStringLiteral("</system>");
}

// What a page shows of a failed reading: the static text of a type-45
// result, otherwise the result's message.
struct Outcome {
    // A copy of what matters in the result, so it stays usable after the VRX_Return and the
    // configuration are gone.
    bool ok = false;
    int error = 0;
    QString text;
    // True when the text came in the result's data as VRX_TEXT, false when it was taken from the
    // message.
    bool typed = false;
};

// Parses the text as XML and passes it to the reader. Malformed XML is a mistake in the test and
// is reported as such, apart from the outcome. The device may be null; one test passes that on
// purpose.
Outcome Read(RTConfiguration& configuration, VRXHardware* device, const QString& text)
{
    QDomDocument document;
    QString why;
    EXPECT_TRUE(document.setContent(text, &why)) << why.toStdString();
    VRX_Return result;
    Outcome outcome;
    outcome.ok = configuration.Parse(document, device, &result);
    outcome.error = result.error;
    outcome.typed = result.type == VRX_TEXT;
    // For VRX_TEXT the data is read as a null-terminated string, and the conversion copies it.
    outcome.text = outcome.typed ? QString::fromLocal8Bit(static_cast<const char*>(result.data))
                                 : QString::fromStdString(result.message);
    return outcome;
}

// Writes each child on its own line, indented by two spaces per level, and then its own children,
// so the text has the order a fully expanded tree shows. An item at depth 2 gets four spaces. Only
// the first column is read, and each row needs an item there.
void DumpItem(const QStandardItem* item, int depth, QString* out)
{
    for (int r = 0; r < item->rowCount(); ++r) {
        const QStandardItem* child = item->child(r);
        *out += QString(depth * 2, QLatin1Char(' ')) + child->text() + QLatin1Char('\n');
        DumpItem(child, depth + 1, out);
    }
}

// The invisible root is not printed; its children start at depth 0, without indentation.
QString Dump(QStandardItemModel* tree)
{
    QString out;
    DumpItem(tree->invisibleRootItem(), 0, &out);
    return out;
}

class PageDevice : public NXTest::TestNX {
public:
    explicit PageDevice(unsigned loop = 0) : TestNX("127.0.0.5", "rt-page"), _loop(loop) { setAddress(3); }
    // Replaces the loop when one was given; 0 leaves the id of TestNX as it is.
    DeviceID deviceID() override
    {
        DeviceID id = TestNX::deviceID();
        if (_loop)
            id.loop = _loop;
        return id;
    }

private:
    unsigned _loop;
};

// A new device and configuration for each test. Several calls of Read within one test use the same
// configuration, so what an earlier reading left is still there when the next one starts.
class RTConfigurationReading : public ::testing::Test {
protected:
    // Hides the free function of the same name, which is why tests with their own configuration
    // write ::Read.
    Outcome Read(const QString& text) { return ::Read(configuration, &device, text); }

    PageDevice device;
    RTConfiguration configuration;
};

// One document that uses most elements, checked through the tree text, the three tables and the
// type hash. The types appear as numbers: 1 is analog, 2 integer and 3 digital, as the map
// channels and the integer cases further down show.
TEST_F(RTConfigurationReading, WholeDocumentTypesTablesAndTree)
{
    // The order of elements is part of the test. The second calculations element uses held, a
    // channel that the process before it defines, and the database lists late, which that
    // calculation produces.
    const Outcome outcome = Read(QStringLiteral(
        "<system><hosts/>%1"
        "<map><channel name='m_out' type='analog' default='setpoint'/><channel name='m_gate' type='digital'/></map>"
        "<timeslicedatabase updateRate='10'><channels name='arg' count='2'/><channel name='setpoint'/>"
        "<channel name='sum_out'/></timeslicedatabase>"
        "<database><channel name='P_state'/><channel name='late'/><channel name='gate'/></database>"
        "<calculations><calculation type='sum'><argument>setpoint</argument><arguments name='arg' count='2'/>"
        "<channel name='sum_out'/></calculation></calculations>"
        "<processes><process name='P'><state name='idle'>"
        "<test success='run' fail='idle'><argument>sum_out</argument><minimum>0.5</minimum><maximum>2.5</maximum></test>"
        "<test><argument>gate</argument><target>1</target></test>"
        "<channel name='held' source='sum_out'/></state><depends><process>Q</process></depends></process></processes>"
        "<calculations><calculation type='greater_than'><argument>held</argument><argument>1.5</argument>"
        "<channel name='late'/></calculation></calculations>"
        "</system>").arg(QLatin1String(kController)));
    // Ends the test on a failure, since the tables read below may then be null.
    ASSERT_TRUE(outcome.ok) << outcome.text.toStdString();
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(configuration.Timeslice(), 1000u);
    EXPECT_EQ(configuration.Device(), &device);

    // The tree does not follow the document: both databases come last, although they stand before
    // the calculations in the text. Values left out appear with their defaults, such as default 0
    // for m_gate and tolerance 0 for the target. The state channel held is listed beside the state
    // idle, not below it, and the dependency on Q does not appear.
    EXPECT_EQ(Dump(configuration.TreeModel()).toStdString(),
              "loopcontrollers\n"
              "  rt\n"
              "    timeslice: 1000µs\n"
              "map\n"
              "  m_out (analog)\n"
              "    default: setpoint\n"
              "  m_gate (digital)\n"
              "    default: 0\n"
              // Both calculations elements are found from the first one on,
              // before the processes are read.
              "calculations\n"
              "  sum\n"
              "    + setpoint\n"
              "    + arg1\n"
              "    + arg2\n"
              "    => sum_out\n"
              "calculations\n"
              "  greater_than\n"
              "    arg: held\n"
              "    arg: 1.5\n"
              "    => late\n"
              "processes\n"
              "  P\n"
              "    idle\n"
              "      bounds test (sum_out)\n"
              "        success: run\n"
              "        fail: idle\n"
              "        min: 0.5\n"
              "        max: 2.5\n"
              "      target test (gate)\n"
              "        target: 1\n"
              "        tolerance: 0\n"
              "    held\n"
              "timeslicedatabase\n"
              "  setpoint\n"
              "  sum_out\n"
              "  arg1\n"
              "  arg2\n"
              "database\n"
              "  P_state\n"
              "  late\n"
              "  gate\n");

    const QSharedPointer<RTChannelTable> map = configuration.Map();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->Names(), (QList<QString>{"m_out", "m_gate"}));
    EXPECT_EQ(map->Types(), (QVector<int>{1, 3}));
    // Zero stands for no memory channel. The default of m_out is a memory channel, but that does
    // not make m_out one.
    EXPECT_EQ(map->MemoryChannels(), (QVector<int>{0, 0}));
    EXPECT_EQ(map->UpdateRate(), 0);

    const QSharedPointer<RTChannelTable> timeslice = configuration.TimesliceDatabase();
    ASSERT_TRUE(timeslice);
    // Single channels come first and numbered groups after them, although the group arg is written
    // first. Without a start the numbers begin at 1, so a count of 2 gives arg1 and arg2.
    EXPECT_EQ(timeslice->Names(), (QList<QString>{"setpoint", "sum_out", "arg1", "arg2"}));
    // Just one of these types is given by a wire, that of setpoint. The sum requires its arguments
    // and its result to agree, so arg1, arg2 and sum_out become analog through setpoint.
    EXPECT_EQ(timeslice->Types(), (QVector<int>{1, 1, 1, 1}));
    // setpoint is the controller's memory channel 1 (wire internal_2).
    EXPECT_EQ(timeslice->MemoryChannels(), (QVector<int>{2, 0, 0, 0}));
    EXPECT_EQ(timeslice->UpdateRate(), 10);

    const QSharedPointer<RTChannelTable> rows = configuration.Database();
    ASSERT_TRUE(rows);
    // The state channel P_state is an integer, late is digital as the result of greater_than, and
    // gate is digital through its wire.
    EXPECT_EQ(rows->Types(), (QVector<int>{2, 3, 3}));
    EXPECT_EQ(rows->MemoryChannels(), (QVector<int>{0, 0, 1}));
    // This database has no updateRate attribute, so it gets the default of 64, whereas the
    // timeslice database above keeps its own 10.
    EXPECT_EQ(rows->UpdateRate(), 64);

    // The hash holds literals next to channel names, typed by their spelling: "1.5" is analog and
    // "0" an integer. "0.0" and timeslice have entries although the document names no such
    // argument or channel.
    const QHash<QString, int>& types = configuration.ChannelTypes();
    EXPECT_EQ(types.value("counter"), 2);
    EXPECT_EQ(types.value("held"), 1);
    EXPECT_EQ(types.value("timeslice"), 2);
    EXPECT_EQ(types.value("1.5"), 1);
    EXPECT_EQ(types.value("0"), 2);
    EXPECT_EQ(types.value("0.0"), 1);
    // The wire of counter is not an internal one, so the channel has no entry at all, not an entry
    // of 0.
    EXPECT_FALSE(configuration.MemoryChannels().contains("counter"));
}

// Every message of a failed reading, from a document that shows it.
TEST_F(RTConfigurationReading, EachFailureSaysWhatIsWrong)
{
    // A document, with the error number, the text and the way the text is delivered. The missing
    // root element is the one case here whose text comes in the message; the others use the typed
    // data.
    struct Case {
        const char* what;
        QString text;
        int error;
        const char* message;
        bool typed;
    };
    // The argument begins inside the open calculation tag, so it has to supply the attributes and
    // the closing bracket. A string that begins with that bracket gives a calculation without a
    // type.
    const auto calc = [](const char* inner) {
        return Document(QStringLiteral("<calculations><calculation %1</calculation></calculations>").arg(inner));
    };
    // Wraps the text in a process that has its name, so a failure comes from what is inside it.
    const auto process = [](const char* inner) {
        return Document(QStringLiteral("<processes><process name='P'>%1</process></processes>").arg(inner));
    };
    // Some refusals follow from how literals are typed. The analog default "0" fails because that
    // spelling is an integer, while "0.0" passes in the rules test below. The group named "1" with
    // start 0 makes the channel "10", which is a number and so cannot be a database channel.
    // Counts and starts have to be plain digits: "1e3", "+1" and an empty start are refused.
    const Case cases[] = {
        {"root", QStringLiteral("<config>%1</config>").arg(QLatin1String(kController)), 21, "XML file missing root system element.",
         false},
        {"no controllers", "<system><map/></system>", 21, "XML file missing loopcontrollers element.", true},
        {"no controller element", "<system><loopcontrollers/></system>", 21, "Error parsing loopcontroller XML.",
         true},
        {"map type", Document("<map><channel name='m'/></map>"), 21, "Map channel missing name or type.", true},
        {"map name", Document("<map><channel type='analog'/></map>"), 21, "Map channel missing name or type.", true},
        {"map channel of another type", Document("<map><channel name='setpoint' type='integer'/></map>"), 21,
         "Error parsing map channel.", true},
        {"analog default 0", Document("<map><channel name='m' type='analog' default='0'/></map>"), 21,
         "Error parsing map channel default value.", true},
        {"digital default 0.5", Document("<map><channel name='m' type='digital' default='0.5'/></map>"), 21,
         "Error parsing map channel default value.", true},
        {"default unknown", Document("<map><channel name='m' type='integer' default='nowhere'/></map>"), 21,
         "Error parsing map channel default value.", true},
        {"calculation type", calc("><channel name='r'/>"), 21, "Calculation missing type.", true},
        {"arguments count missing", calc("type='sum'><arguments name='a'/><channel name='r'/>"), 21,
         "Error parsing arguments element.", true},
        {"arguments count text", calc("type='sum'><arguments name='a' count='two'/><channel name='r'/>"), 21,
         "Error parsing arguments count.", true},
        {"arguments count negative", calc("type='sum'><arguments name='a' count='-2'/><channel name='r'/>"), 21,
         "Error parsing arguments count.", true},
        {"arguments start", calc("type='sum'><arguments name='a' count='2' start='-1'/><channel name='r'/>"), 21,
         "Error parsing arguments start.", true},
        {"arguments start empty", calc("type='sum'><arguments name='a' count='2' start=''/><channel name='r'/>"), 21,
         "Error parsing arguments start.", true},
        {"arguments name", calc("type='sum'><arguments count='2'/><channel name='r'/>"), 21,
         "Error parsing arguments name.", true},
        {"no result", calc("type='sum'><argument>1</argument>"), 21, "Calculation missing result channel.", true},
        {"result of another type", calc("type='sum'><channel name='setpoint' type='integer'/>"), 5,
         "Error parsing calculation channel.", true},
        {"arguments disagree", calc("type='sum'><argument>setpoint</argument><argument>counter</argument>"
                                    "<channel name='r'/>"),
         21, "Calculation argument type mismatch.", true},
        {"results disagree", calc("type='sum'><channel name='setpoint'/><channel name='r2' type='integer'/>"), 21,
         "Calculation result type mismatch.", true},
        {"process name", Document("<processes><process/></processes>"), 21, "Process missing name.", true},
        {"state name", process("<state/>"), 21, "State missing name.", true},
        {"test argument", process("<state name='s'><test><minimum>1</minimum></test></state>"), 5,
         "Test missing argument.", true},
        {"digital bounds", process("<state name='s'><test><argument>gate</argument><minimum>0</minimum></test></state>"),
         21, "Bounds test not possible for digital.", true},
        {"state channel source", process("<state name='s'><channel name='c'/></state>"), 21,
         "State channel missing name or source.", true},
        {"state channel name", process("<state name='s'><channel source='gate'/></state>"), 21,
         "State channel missing name or source.", true},
        {"source unknown", process("<state name='s'><channel name='c' source='nowhere'/></state>"), 21,
         "State channel source channel not defined.", true},
        {"dependency", process("<depends><process/></depends>"), 5, "Process dependency missing name.", true},
        {"update rate -1", Document("<database updateRate='-1'/>"), 21, "Invalid database update rate.", true},
        {"update rate text", Document("<timeslicedatabase updateRate='fast'/>"), 21, "Invalid database update rate.",
         true},
        {"database name", Document("<database><channel/></database>"), 21, "Database channel missing name.", true},
        {"database channel of another type", Document("<database><channel name='gate' type='analog'/></database>"),
         21, "Error parsing database channel.", true},
        {"numbered channel that is a number", Document("<database><channels name='1' count='1' start='0'/>"
                                                       "</database>"),
         21, "Error parsing database channel.", true},
        {"channels count missing", Document("<database><channels name='x'/></database>"), 21,
         "Error parsing database channels element.", true},
        {"channels count", Document("<database><channels name='x' count='1e3'/></database>"), 21,
         "Error parsing database channels count.", true},
        {"channels start", Document("<database><channels name='x' count='2' start='+1'/></database>"), 21,
         "Error parsing database channels start.", true},
        {"channels name", Document("<database><channels count='2'/></database>"), 21,
         "Database channel missing name.", true},
        {"untyped", Document("<database><channel name='lonely'/></database>"), 21,
         "Could not identify type of channel lonely.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new configuration for each document, so a type learned from one case cannot resolve a
        // channel of the next.
        RTConfiguration fresh;
        const Outcome outcome = ::Read(fresh, &device, c.text);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
        // Compared as a standard string, so that a mismatch prints the text itself.
        EXPECT_EQ(outcome.text.toStdString(), c.message);
        EXPECT_EQ(outcome.typed, c.typed);
    }
}

// Three files on one configuration: one that is absent, one that is not well formed and one that
// is good. The last shows that earlier failures do not prevent a later success.
TEST_F(RTConfigurationReading, FilesTheReaderCannotTake)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VRX_Return result;
    EXPECT_FALSE(configuration.LoadFile(dir.filePath("absent.xml"), &device, &result));
    EXPECT_EQ(result.error, VRX_FILE_ERROR);
    EXPECT_EQ(result.message, "Unable to open XML file.");
    // Failures of the file itself carry their text in the message, without typed data, unlike the
    // failures of the content.
    EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);

    const QString broken = dir.filePath("broken.xml");
    // The end tag of loopcontrollers is missing, so the XML parser gives up before the reader sees
    // any element.
    ASSERT_TRUE(TestSupport::WriteFile(broken, "<system><loopcontrollers></system>"));
    VRX_Return parsed;
    EXPECT_FALSE(configuration.LoadFile(broken, &device, &parsed));
    EXPECT_EQ(parsed.error, VRX_FILE_ERROR);
    // The XML parser's own text.
    EXPECT_FALSE(parsed.message.empty());
    // The wording belongs to the XML library, so the test just requires some text other than the
    // one for an unopened file.
    EXPECT_NE(parsed.message, "Unable to open XML file.");
    EXPECT_EQ(parsed.type, VRX_NO_DATA_TYPE);

    const QString good = dir.filePath("good.xml");
    ASSERT_TRUE(TestSupport::WriteFile(good, Document("<map><channel name='m' type='analog'/></map>").toUtf8()));
    // The optional last argument hands the parsed document back to the caller; the two failing
    // calls leave it out.
    QDomDocument out;
    VRX_Return loaded;
    ASSERT_TRUE(configuration.LoadFile(good, &device, &loaded, &out)) << loaded.message;
    EXPECT_EQ(out.documentElement().tagName(), "system");
    EXPECT_FALSE(out.documentElement().firstChildElement("map").isNull());
}

// The rules of the Part's edge cases and of the type resolution in its
// three call forms, each as a document that passes or the message it gets.
TEST_F(RTConfigurationReading, TypeRulesAndLayout)
{
    // Each case is a document with the failure text expected, or null for success, and an optional
    // check of what the reading produced.
    struct Case {
        const char* what;
        QString text;
        const char* message; // null: the reading succeeds
        std::function<void(RTConfiguration&)> check;
    };
    // Returns the hash by value, which is cheap with Qt's shared containers. The checks capture
    // this lambda by reference, so it has to be declared before the table and outlive it.
    const auto types = [](RTConfiguration& c) { return c.ChannelTypes(); };
    // A test's bounds show how types are found: 1 and 5 are both integers, so the argument t
    // becomes an integer. With 1 and 5.5 they disagree, t stays without a type, and the whole
    // reading fails with its name. A conditional leaves its first argument out of the comparison,
    // so gate, counter and 7 give an integer result although gate is digital.
    const Case cases[] = {
        {"analog default 0.0, 5 and none",
         Document("<map><channel name='a' type='analog' default='0.0'/><channel name='b' type='analog' default='5'/>"
                  "<channel name='c' type='analog'/></map>"),
         nullptr,
         [&](RTConfiguration& c) {
             EXPECT_EQ(types(c).value("5"), 1); // entered as analog by its first use
             // A missing default does not disturb the type of c, which the map entry states
             // itself.
             EXPECT_EQ(c.Map()->Types(), (QVector<int>{1, 1, 1}));
         }},
        {"digital defaults 0 and 1",
         Document("<map><channel name='a' type='digital' default='0'/><channel name='b' type='digital' default='1'/>"
                  "</map>"),
         nullptr,
         [&](RTConfiguration& c) {
             EXPECT_EQ(types(c).value("0"), 2); // the literal keeps its type
             // "1" had no type before, so its first use as a digital default makes it digital. "0"
             // already had one and is accepted as a digital default without changing it.
             EXPECT_EQ(types(c).value("1"), 3);
             EXPECT_EQ(c.Map()->Types(), (QVector<int>{3, 3}));
         }},
        {"literal first analog, then asked as integer",
         Document("<map><channel name='a' type='analog' default='5'/><channel name='b' type='integer' default='5'/>"
                  "</map>"),
         "Error parsing map channel default value.", nullptr},
        {"map channel of no known type takes its default's",
         Document("<map><channel name='a' type='text' default='counter'/></map>"
                  "<database><channel name='a' type='integer'/></database>"),
         nullptr, [](RTConfiguration& c) { EXPECT_EQ(c.Map()->Types(), (QVector<int>{2})); }},
        {"arguments a1 a2 and channels x0 x1 x2",
         Document("<database><channels name='x' count='3' start='0'/></database>"
                  "<calculations><calculation type='sum'><arguments name='a' count='2'/><channel name='r' "
                  "type='analog'/></calculation><calculation type='product'><arguments name='x' count='3' "
                  "start='0'/><arguments name='none' count='0'/><channel name='q' type='integer'/></calculation>"
                  "</calculations>"),
         nullptr,
         [&](RTConfiguration& c) {
             // Nothing but the analog result gives these arguments a type, so it also flows from a
             // result back to its arguments.
             EXPECT_EQ(types(c).value("a1"), 1);
             EXPECT_EQ(types(c).value("a2"), 1);
             // The numbers run from 1 to the count, so neither a0 nor a3 may exist.
             EXPECT_FALSE(types(c).contains("a0"));
             EXPECT_FALSE(types(c).contains("a3"));
             // With start 0 and count 3 the numbers are 0, 1 and 2.
             EXPECT_EQ(c.Database()->Names(), (QList<QString>{"x0", "x1", "x2"}));
             // The integer result of the product types its three arguments, and the database finds
             // those types under the same names. The group with count 0 in that calculation adds
             // no names and is no error.
             EXPECT_EQ(c.Database()->Types(), (QVector<int>{2, 2, 2}));
         }},
        {"calculations before the loop controllers are not read",
         QStringLiteral("<system><calculations><calculation type='sum'><argument>1.5</argument>"
                        "<channel name='early'/></calculation></calculations>%1"
                        "<database><channel name='early'/></database></system>")
             .arg(QLatin1String(kController)),
         "Could not identify type of channel early.", nullptr},
        {"hosts counts only as the first element",
         QStringLiteral("<system>%1<hosts/><calculations><calculation type='sum'><argument>1.5</argument>"
                        "<channel name='r'/></calculation></calculations></system>")
             .arg(QLatin1String(kController)),
         nullptr, [&](RTConfiguration& c) { EXPECT_FALSE(types(c).contains("r")); }},
        {"calculations after the processes only",
         Document("<processes><process name='P'><state name='s'><channel name='c' source='r'/></state></process>"
                  "</processes><calculations><calculation type='sum'><argument>1.5</argument><channel name='r'/>"
                  "</calculation></calculations>"),
         "State channel source channel not defined.", nullptr},
        {"calculations after the processes are read in the second pass",
         Document("<processes><process name='P'/></processes><calculations><calculation type='sum'>"
                  "<argument>P_state</argument><channel name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 2); }},
        {"process state channel in a database",
         Document("<processes><process name='P'/></processes><database><channel name='P_state'/></database>"),
         nullptr, [](RTConfiguration& c) { EXPECT_EQ(c.Database()->Types(), (QVector<int>{2})); }},
        {"empty update rate keeps 64", Document("<database updateRate=''/>"), nullptr,
         [](RTConfiguration& c) { EXPECT_EQ(c.Database()->UpdateRate(), 64); }},
        {"no map and no databases", Document(""), nullptr,
         [](RTConfiguration& c) {
             // After a successful reading an absent element gives an empty table, not a null
             // pointer; null is what a failed reading leaves.
             ASSERT_TRUE(c.Map());
             EXPECT_TRUE(c.Map()->Names().isEmpty());
             // The map has no rate and stays at 0, while both databases fall back to 64.
             EXPECT_EQ(c.Map()->UpdateRate(), 0);
             EXPECT_EQ(c.TimesliceDatabase()->UpdateRate(), 64);
             EXPECT_EQ(c.Database()->UpdateRate(), 64);
         }},
        {"conditional: the condition is digital, the rest agree from the second",
         Document("<calculations><calculation type='conditional'><argument>gate</argument><argument>counter"
                  "</argument><argument>7</argument><channel name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 2); }},
        {"conditional: the condition's own type is not checked",
         Document("<calculations><calculation type='conditional'><argument>counter</argument><argument>"
                  "setpoint</argument><argument>1.5</argument><channel name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 1); }},
        {"greater_than is digital whatever it compares",
         Document("<calculations><calculation type='greater_than'><argument>setpoint</argument>"
                  "<argument>counter</argument><channel name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 3); }},
        {"slew arguments are analog",
         Document("<calculations><calculation type='slew'><argument>u</argument><argument>v</argument>"
                  "<argument>w</argument><channel name='r'/></calculation></calculations>"),
         nullptr,
         [&](RTConfiguration& c) {
             // The name u is used nowhere else, so the type comes from the calculation itself. An
             // argument already known as an integer is refused, as the next case shows.
             EXPECT_EQ(types(c).value("u"), 1);
             EXPECT_EQ(types(c).value("r"), 1);
         }},
        {"slew of an integer", Document("<calculations><calculation type='slew'><argument>counter</argument>"
                                        "<channel name='r'/></calculation></calculations>"),
         "Calculation argument type mismatch.", nullptr},
        {"checksum is an integer and its arguments stay free",
         Document("<calculations><calculation type='crc32'><argument>setpoint</argument><argument>gate</argument>"
                  "<channel name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 2); }},
        {"an unknown calculation type checks nothing",
         Document("<calculations><calculation type='future'><argument>setpoint</argument><argument>gate</argument>"
                  "<channel name='r' type='analog'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("r"), 1); }},
        {"argument with its own type",
         Document("<calculations><calculation type='sum'><argument type='integer'>3.5</argument><channel "
                  "name='r'/></calculation></calculations>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("3.5"), 2); }},
        {"bounds of an untyped argument type it",
         Document("<processes><process name='P'><state name='s'><test><argument>t</argument><minimum>1</minimum>"
                  "<maximum>5</maximum></test></state></process></processes>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("t"), 2); }},
        {"bounds of two types leave the argument untyped",
         Document("<processes><process name='P'><state name='s'><test><argument>t</argument><minimum>1</minimum>"
                  "<maximum>5.5</maximum></test></state></process></processes>"),
         "Could not identify type of channel t.", nullptr},
        {"a target types its argument",
         Document("<processes><process name='P'><state name='s'><test><argument>t</argument>"
                  "<target tolerance='0.5'>2.5</target></test></state></process></processes>"),
         nullptr,
         [&](RTConfiguration& c) {
             // The target 2.5 is analog and passes its type to t; the tolerance attribute is shown
             // as written.
             EXPECT_EQ(types(c).value("t"), 1);
             EXPECT_NE(Dump(c.TreeModel()).indexOf("tolerance: 0.5"), -1);
         }},
        {"a state channel takes its source's type",
         Document("<processes><process name='P'><state name='s'><channel name='c' source='4'/></state></process>"
                  "</processes>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("c"), 2); }},
        {"a state channel of another type is not reported",
         Document("<processes><process name='P'><state name='s'><channel name='gate' source='setpoint'/></state>"
                  "</process></processes>"),
         nullptr, [&](RTConfiguration& c) { EXPECT_EQ(types(c).value("gate"), 3); }},
        {"a literal as a database channel", Document("<database><channel name='5'/></database>"),
         "Error parsing database channel.", nullptr},
        {"timeslice empty", "<system><loopcontrollers><loopcontroller type='R58' name='rt' address='3' "
                            "timeslice=''/></loopcontrollers></system>",
         nullptr,
         [](RTConfiguration& c) {
             // An empty timeslice counts as 0 and is shown as 0, without failing the reading.
             EXPECT_EQ(c.Timeslice(), 0u);
             EXPECT_NE(Dump(c.TreeModel()).indexOf("timeslice: 0µs"), -1);
         }},
        {"timeslice no number", "<system><loopcontrollers><loopcontroller type='R58' name='rt' address='3' "
                                "timeslice='fast'/></loopcontrollers></system>",
         nullptr,
         [](RTConfiguration& c) {
             // A text that is no number also gives the value 0, but the tree keeps the text as
             // written, so value and display differ here.
             EXPECT_EQ(c.Timeslice(), 0u);
             EXPECT_NE(Dump(c.TreeModel()).indexOf("timeslice: fastµs"), -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RTConfiguration fresh;
        const Outcome outcome = ::Read(fresh, &device, c.text);
        // Null means that success is expected, so one table serves both kinds of case.
        if (c.message) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.text.toStdString(), c.message);
        } else {
            EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
        }
        // An empty function tests as false, so cases without a check skip this step.
        if (c.check)
            c.check(fresh);
    }
}

// A failure in the calculations or processes leaves nothing; a later one
// leaves what was read.
TEST_F(RTConfigurationReading, WhatAFailedReadingLeaves)
{
    // The map in this document is valid, yet the unnamed process empties everything: the table
    // pointer is null, no types are kept and the tree has no rows.
    Outcome outcome = Read(Document("<map><channel name='m' type='analog'/></map><processes><process/></processes>"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(configuration.Map());
    EXPECT_TRUE(configuration.ChannelTypes().isEmpty());
    EXPECT_EQ(configuration.TreeModel()->rowCount(), 0);

    // The invalid rate is found after the map was read, so the map with its one name stays and the
    // database pointer is null. The same configuration is used again, so the failure before does
    // not stand in the way.
    outcome = Read(Document("<map><channel name='m' type='analog'/></map><database updateRate='x'/>"));
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(configuration.Map());
    EXPECT_EQ(configuration.Map()->Names(), QList<QString>{"m"});
    EXPECT_FALSE(configuration.Database());

    // A document without its root element changes nothing at all.
    outcome = Read("<other/>");
    EXPECT_FALSE(outcome.ok);
    // The map still present is the one from the second reading, as the refused root element left
    // it in place.
    EXPECT_TRUE(configuration.Map());
}

// Another configuration's failure never changes the text a page is about to
// show.
TEST_F(RTConfigurationReading, EachConfigurationKeepsItsOwnText)
{
    // Two configurations fail one after the other, and the first text is read after the second
    // failure. A buffer shared between them would show channel two in both results.
    RTConfiguration other;
    QDomDocument first;
    QDomDocument second;
    ASSERT_TRUE(first.setContent(Document("<database><channel name='one'/></database>")));
    ASSERT_TRUE(second.setContent(Document("<database><channel name='two'/></database>")));
    VRX_Return a;
    VRX_Return b;
    EXPECT_FALSE(configuration.Parse(first, &device, &a));
    EXPECT_FALSE(other.Parse(second, &device, &b));
    // Read through the pointer of the first result, on purpose not before other has written its
    // own text.
    EXPECT_STREQ(static_cast<const char*>(a.data), "Could not identify type of channel one.");
    EXPECT_STREQ(static_cast<const char*>(b.data), "Could not identify type of channel two.");

    // A name too long for the device's 80-character text is cut, not
    // written past it.
    RTConfiguration third;
    QDomDocument longName;
    // The fixed words before the name take 35 characters, so the full text with 120 letters and a
    // full stop would have 156.
    const QString name(120, QLatin1Char('n'));
    ASSERT_TRUE(longName.setContent(Document("<database><channel name='" + name + "'/></database>")));
    VRX_Return c;
    EXPECT_FALSE(third.Parse(longName, &device, &c));
    const std::string text = static_cast<const char*>(c.data);
    // 79 characters and the terminating null fill the 80. After the 35 fixed characters 44 letters
    // of the name remain, and the full stop is cut off.
    EXPECT_EQ(text.size(), 79u);
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(text.rfind("Could not identify type of channel nnn", 0), 0u);
}

// The element is compared with the page's device by type, loop and
// address; its IP address does not count.
TEST_F(RTConfigurationReading, TheDocumentMustDescribeThePageDevice)
{
    // The attributes of the controller element, the loop of the page's device and whether the two
    // must match.
    struct Case {
        const char* what;
        const char* element;
        unsigned pageLoop;
        bool ok;
    };
    // The page is an R58 at address 3. Each refused case departs in one point, such as address 4
    // or a missing type. In the loop case the element is the matching one and the page's device
    // sits on loop 2 instead.
    const Case cases[] = {
        {"same", "type='R58' name='x' address='3' ip='127.0.0.6'", 0, true},
        {"another IP address", "type='R58' name='x' address='3' ip='10.1.2.3'", 0, true},
        {"another type", "type='R47' name='x' address='3'", 0, false},
        {"another address", "type='R58' name='x' address='4'", 0, false},
        {"no address", "type='R58' name='x'", 0, false},
        {"the page device on a loop", "type='R58' name='x' address='3'", 2, false},
        {"no type", "name='x' address='3'", 0, false},
        {"no NX type", "type='W53' name='x' address='3'", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDevice page(c.pageLoop);
        RTConfiguration fresh;
        const Outcome outcome = ::Read(
            fresh, &page,
            QStringLiteral("<system><loopcontrollers><loopcontroller %1/></loopcontrollers></system>").arg(c.element));
        EXPECT_EQ(outcome.ok, c.ok) << outcome.text.toStdString();
        // A refused document leaves no device set, so a caller can tell from the pointer whether
        // the configuration belongs to its page.
        EXPECT_EQ(fresh.Device(), c.ok ? &page : nullptr);
        if (!c.ok)
            EXPECT_EQ(outcome.text.toStdString(), "Error parsing loopcontroller XML.");
    }
    // Without a page device there is nothing to compare with, so even a good document is refused,
    // and the null pointer does no harm.
    RTConfiguration noDevice;
    EXPECT_FALSE(::Read(noDevice, nullptr, Document("")).ok);
}

// Linux lists one directory for each thread of the process under this path. Where it does not
// exist the count is 0 both before and after, so the comparison then proves nothing but does not
// fail.
int ThreadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The reader's own device object: a wire the library rejects is a failed
// reading, not an exception out of it; a played one starts nothing and
// registers nowhere; its channels leave the collection in every case.
TEST_F(RTConfigurationReading, TheTemporaryDeviceLeavesNothingBehind)
{
    // The element text stops inside its last end tag, and the closing bracket comes from the
    // template that the loop puts it into. A new case has to end the same way, without the final
    // bracket.
    struct Case {
        const char* what;
        const char* element;
        bool ok;
    };
    // The cases cover success and failure. In the rejected one the channel p has a valid wire and
    // q does not, so p may already exist when the reading fails and has to leave the collection as
    // well.
    const Case cases[] = {
        {"played", "type='R58' name='x' address='3' localhost='true'><channels><channel name='p' "
                   "wire='analog_in_internal_4'/></channels",
         true},
        {"played, another address", "type='R58' name='x' address='9' localhost='true'><channels><channel name='p' "
                                    "wire='analog_in_internal_4'/></channels",
         false},
        {"rejected wire", "type='R58' name='x' address='3'><channels><channel name='p' wire='analog_in_internal_4'/>"
                          "<channel name='q' wire='flux_in_1'/></channels",
         false},
        {"played with a board on a loop", "type='R58' name='x' address='3' localhost='true'><loops><loop number='1' "
                                          "name='l'><boards><board type='X84' name='b' address='1'/></boards></loop>"
                                          "</loops",
         true},
    };
    // The counts before the first reading are the reference for all four cases. They include
    // whatever the fixture's own device registered.
    const size_t channels = VRXChannel::SnapshotVRXChannelCollection().size();
    // The ids are counted between GetLock and ReleaseLock, here and after each reading; the lock
    // is not held while a document is read.
    VRXSystem::GetLock();
    const size_t ids = VRXSystem::GetAllHardwareIDs().size();
    VRXSystem::ReleaseLock();
    // Played devices are the point of this count: with localhost set, a reading must not leave a
    // thread running.
    const int threads = ThreadsOfThisProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RTConfiguration fresh;
        const Outcome outcome = ::Read(
            fresh, &device,
            QStringLiteral("<system><loopcontrollers><loopcontroller %1></loopcontroller></loopcontrollers></system>")
                .arg(c.element));
        EXPECT_EQ(outcome.ok, c.ok) << outcome.text.toStdString();
        // The cases that name this wire and succeed must show its number, 4, as the memory channel
        // of p. The case with a board has no such channel and is skipped.
        if (c.ok && QByteArray(c.element).contains("internal_4"))
            EXPECT_EQ(fresh.MemoryChannels().value("p"), 4);
        // Compared after each case, the failing ones too, so a channel left behind is reported for
        // the document that caused it.
        EXPECT_EQ(VRXChannel::SnapshotVRXChannelCollection().size(), channels);
        VRXSystem::GetLock();
        EXPECT_EQ(VRXSystem::GetAllHardwareIDs().size(), ids);
        VRXSystem::ReleaseLock();
        EXPECT_EQ(ThreadsOfThisProcess(), threads);
    }
}

// A group count far beyond any engine is refused at once; the groups of one
// configuration share one bound, and no member number wraps.
TEST_F(RTConfigurationReading, NumberedGroupsAreBounded)
{
    // Times both refusals together; the clock is read once, after the second.
    QElapsedTimer clock;
    clock.start();
    Outcome outcome = Read(Document("<database><channels name='x' count='1000000000'/></database>"));
    EXPECT_EQ(outcome.text.toStdString(), "Error parsing database channels count.");
    outcome = Read(Document("<calculations><calculation type='sum'><arguments name='a' count='1000000000'/>"
                            "<channel name='r'/></calculation></calculations>"));
    EXPECT_EQ(outcome.text.toStdString(), "Error parsing arguments count.");
    // Refused before a single name is made: far below what making 10^9
    // names would take, on any machine.
    EXPECT_LT(clock.elapsed(), 60000);

    // The start is the largest 32-bit number, so the second member would need 4294967296, one more
    // than fits. The start is refused instead of continuing at 0.
    outcome = Read(Document("<database><channels name='x' count='2' start='4294967295'/></database>"));
    EXPECT_EQ(outcome.text.toStdString(), "Error parsing database channels start.");
    // With a count of 1 the same start is accepted, as its last member still fits. The argument
    // x4294967295 names that member and gets its integer type from the result.
    outcome = Read(Document("<database><channels name='x' count='1' start='4294967295'/></database>"
                            "<calculations><calculation type='sum'><argument>x4294967295</argument>"
                            "<channel name='r' type='integer'/></calculation></calculations>"));
    EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();

    // A single group of exactly the allowed size passes; the bound is inclusive.
    const QString full = QString::number(RTConfiguration::MAX_GROUP_NAMES);
    outcome = Read(Document("<calculations><calculation type='sum'><arguments name='a' count='" + full +
                            "'/><channel name='r' type='analog'/></calculation></calculations>"));
    EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
    // One more name, in another element, goes over the shared bound. The calculations are read
    // before the databases, so the large group is counted first and the error names the database
    // group, although that one has a count of 1.
    outcome = Read(Document("<database><channels name='a' count='1'/></database>"
                            "<calculations><calculation type='sum'><arguments name='a' count='" + full +
                            "'/><channel name='r' type='analog'/></calculation></calculations>"));
    EXPECT_EQ(outcome.text.toStdString(), "Error parsing database channels count.");
}

// The reader walks the channel collection while discovery creates and
// deletes devices on other threads (the sanitizer runs see any race).
TEST_F(RTConfigurationReading, ReadsWhileOtherThreadsMakeAndDropDevices)
{
    // Atomic because the main thread writes it while the other one reads it.
    std::atomic<bool> stop{false};
    // Captures the flag by reference, so the thread has to be joined before the flag leaves the
    // scope.
    std::thread churn([&stop] {
        // Parsed once and used for every round. Its address 8 and its channel names differ from
        // those of the documents, so nothing of this device may appear in a reading.
        const XMLNode node = XMLNode::parseString(
            "<loopcontroller type='R58' name='churn' address='8'><channels><channel name='c1' "
            "wire='analog_in_internal_7'/><channel name='c2' wire='int_out_x'/></channels></loopcontroller>",
            "loopcontroller");
        // Ends after 2000 rounds or when the flag is set, whichever comes first. Each device is
        // deleted as soon as it is made, so its channels keep entering and leaving the collection.
        for (int i = 0; i < 2000 && !stop.load(); ++i)
            delete VRXDeviceNX::CreateFromXML(node, nullptr);
    });
    const QString text = Document("<database><channel name='setpoint'/><channel name='counter'/></database>");
    // Many short readings raise the chance that one overlaps with a change of the collection; a
    // single one could easily miss it.
    for (int i = 0; i < 200; ++i) {
        RTConfiguration fresh;
        const Outcome outcome = ::Read(fresh, &device, text);
        ASSERT_TRUE(outcome.ok) << outcome.text.toStdString();
        // Both types come from the wires of the document's own controller, setpoint analog and
        // counter integer. A reading disturbed by the other thread would miss or mix them.
        ASSERT_EQ(fresh.Database()->Types(), (QVector<int>{1, 2}));
    }
    // Set before the join, so the thread stops after its current round instead of finishing all
    // 2000.
    stop.store(true);
    churn.join();
}

} // namespace
