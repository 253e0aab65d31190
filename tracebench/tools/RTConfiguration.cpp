/*
 * Reads an XML system configuration into channel types, memory-channel numbers, three channel
 * tables and an item tree. Parse works in a fixed order: loop controller, map, calculations,
 * processes, calculations again, databases. These steps share m_channels, where ResolveChannelType
 * enters names and literals and fills in a type once a use reveals it, so a later section can
 * settle what an earlier one left open. Names still untyped at the end make Parse fail. The
 * sections report errors through Fail, which keeps a pointer to the text.
 */
#include "tools/RTConfiguration.h"

#include "tools/RTChannelType.h"

#include "core/VRXTypes.h"
#include "hardware/VRXHardware.h"
#include "nx/VRXDeviceNX.h"
#include "platform/XMLNode.h"
#include "system/VRXChannel.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStandardItem>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>

namespace Tracebench {

using HwLink::VRX_Return;
using HwLink::VRXChannel;
using HwLink::VRXDeviceNX;
using HwLink::VRXHardware;

namespace {

// Static texts: the caller reads them through the result's data pointer.
const char kMissingLoopControllers[] = "XML file missing loopcontrollers element.";
const char kLoopController[] = "Error parsing loopcontroller XML.";
const char kMapNameOrType[] = "Map channel missing name or type.";
const char kMapChannel[] = "Error parsing map channel.";
const char kMapDefault[] = "Error parsing map channel default value.";
const char kCalculationType[] = "Calculation missing type.";
const char kArgumentsElement[] = "Error parsing arguments element.";
// Given for an unreadable count and also for one that takes the total of generated names over
// MAX_GROUP_NAMES.
const char kArgumentsCount[] = "Error parsing arguments count.";
// Given also when the start is readable but the last number would pass 32 bits, as start
// 4294967295 with count 2 does.
const char kArgumentsStart[] = "Error parsing arguments start.";
const char kArgumentsName[] = "Error parsing arguments name.";
const char kResultChannelMissing[] = "Calculation missing result channel.";
const char kCalculationChannel[] = "Error parsing calculation channel.";
const char kArgumentMismatch[] = "Calculation argument type mismatch.";
const char kResultMismatch[] = "Calculation result type mismatch.";
const char kProcessName[] = "Process missing name.";
const char kStateName[] = "State missing name.";
const char kTestArgument[] = "Test missing argument.";
const char kDigitalBounds[] = "Bounds test not possible for digital.";
const char kStateChannel[] = "State channel missing name or source.";
const char kStateSource[] = "State channel source channel not defined.";
const char kDependency[] = "Process dependency missing name.";
const char kUpdateRate[] = "Invalid database update rate.";
const char kDatabaseName[] = "Database channel missing name.";
const char kDatabaseChannel[] = "Error parsing database channel.";
const char kDatabaseChannels[] = "Error parsing database channels element.";
const char kDatabaseCount[] = "Error parsing database channels count.";
const char kDatabaseStart[] = "Error parsing database channels start.";

// Used for a database element without an updateRate and for the empty table that stands in for a
// missing element.
constexpr int kDefaultUpdateRate = 64;
// The untyped-channel text, its terminating zero included.
constexpr size_t kMessageSize = 80;

// Digits only, within 32 bits; no sign, blank or other base.
bool ParseUnsigned(const QString& text, quint32* value)
{
    // The largest 32-bit number, 4294967295, has ten digits, and with no more than ten the sum
    // below stays far within 64 bits. Leading zeros count towards the length.
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = number * 10 + quint64(c.unicode() - '0');
    }
    // Ten digits can still be too large, 4294967296 for example. The caller's value is written
    // after this test, so a failure leaves it as it was.
    if (number > 0xFFFFFFFFull)
        return false;
    *value = quint32(number);
    return true;
}

// The child element at that position among all of the root's child
// elements (the first is 0); null when there are fewer.
QDomElement ChildElementAt(const QDomElement& root, int position)
{
    // firstChildElement and nextSiblingElement step over comments and text, so these do not shift
    // the position.
    QDomElement child = root.firstChildElement();
    for (int i = 0; i < position && !child.isNull(); ++i)
        child = child.nextSiblingElement();
    return child;
}

QStandardItem* AddItem(QStandardItem* parent, const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // From here the parent owns the item. The returned pointer serves to add children and is dead
    // once the tree is cleared.
    parent->appendRow(item);
    return item;
}

QString ElementText(const QDomElement& element)
{
    return element.text().trimmed();
}

// How each calculation type types its arguments and result.
struct CalculationRule {
    // May be shorter than the argument list; ParseCalculation treats places beyond its end as
    // free.
    QVector<int> presetTypes; // per argument, 0 = free
    // The calculation's type before its result channels are read; 0 leaves it to them and to the
    // arguments.
    int typePreset;
    bool defaultFromType;     // free arguments default to the calculation type
    int agreeFrom;            // first argument that must agree; -1 none
    const char* label;        // the tree text of each argument
};

// Gives a fresh rule on each call, because ParseCalculation writes into its copy.
CalculationRule RuleOf(const QString& type)
{
    const int A = RT_CHANNEL_ANALOG;
    if (type == QLatin1String("product"))
        return {{}, 0, true, 0, "* %1"};
    if (type == QLatin1String("sum"))
        return {{}, 0, true, 0, "+ %1"};
    if (type == QLatin1String("difference") || type == QLatin1String("quotient")
        || type == QLatin1String("minimum") || type == QLatin1String("maximum"))
        return {{0, 0}, 0, true, 0, "arg: %1"};
    if (type == QLatin1String("null"))
        return {{0}, 0, true, 0, "arg: %1"};
    // The first argument is digital whatever the others are, so agreement starts at argument 1.
    if (type == QLatin1String("conditional"))
        return {{RT_CHANNEL_DIGITAL, 0, 0}, 0, true, 1, "arg: %1"};
    // The result is digital while the arguments may be numbers, so they do not default to its
    // type. The agreement test needs defaultFromType and is therefore skipped; agreeFrom 0 still
    // has the result channels declared a second time.
    if (type == QLatin1String("greater_than"))
        return {{0, 0}, RT_CHANNEL_DIGITAL, false, 0, "arg: %1"};
    if (type == QLatin1String("slew") || type == QLatin1String("ewma"))
        return {{A, A, A}, A, true, 0, "arg: %1"};
    if (type == QLatin1String("spot_current") || type == QLatin1String("pid"))
        return {{A, A, A, A, A}, A, true, 0, "arg: %1"};
    if (type == QLatin1String("dual_slew") || type == QLatin1String("weighted_average"))
        return {{A, A, A, A, A, A}, A, true, 0, "arg: %1"};
    // Arguments of different types may be mixed here: they get no default type and no agreement is
    // asked for. The result defaults to integer.
    if (type == QLatin1String("checksum") || type == QLatin1String("crc32"))
        return {{}, RT_CHANNEL_INTEGER, false, -1, "+ %1"};
    // An unknown calculation type is no error. Its arguments default to the type of the result and
    // need not agree.
    return {{}, 0, true, -1, "arg: %1"};
}

QString TypeAttribute(const QDomElement& element)
{
    return element.attribute(QStringLiteral("type"));
}

} // namespace

RTConfiguration::RTConfiguration() = default;

RTConfiguration::~RTConfiguration()
{
    Clear();
}

// The text is not copied, so it must outlive the result; the static texts do, and Parse keeps its
// composed one in a member. result may be null. The return is false throughout, so that callers
// can fail and return in one statement.
bool RTConfiguration::Fail(VRX_Return* result, int error, const char* text)
{
    if (result) {
        result->error = HwLink::VRX_Error(error);
        result->type = HwLink::VRX_TEXT;
        result->data = const_cast<char*>(text);
    }
    return false;
}

void RTConfiguration::Clear()
{
    m_channels.clear();
    m_memory.clear();
    m_map.reset();
    m_timesliceDatabase.reset();
    m_database.reset();
    m_tree.clear();
    // The allowance for generated names counts per configuration, so it starts anew here.
    m_groupNames = 0;
}

bool RTConfiguration::LoadFile(const QString& path, VRXHardware* device, VRX_Return* result, QDomDocument* out)
{
    QDomDocument document(QStringLiteral("system"));
    QFile file(path);
    // A file that cannot be opened or is no XML fails before Parse runs, so the configuration read
    // earlier stays in place.
    if (!file.open(QIODevice::ReadOnly)) {
        if (result) {
            result->error = HwLink::VRX_FILE_ERROR;
            result->message = "Unable to open XML file.";
        }
        return false;
    }
    QString why;
    if (!document.setContent(&file, &why)) {
        if (result) {
            result->error = HwLink::VRX_FILE_ERROR;
            result->message = why.toStdString();
        }
        return false;
    }
    const bool parsed = Parse(document, device, result);
    // Replaced on success alone; after a failure the caller still has its former document.
    if (parsed && out)
        *out = document;
    return parsed;
}

bool RTConfiguration::Parse(const QDomDocument& document, VRXHardware* device, VRX_Return* result)
{
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("system")) {
        if (result) {
            result->error = HwLink::VRX_XML_REJECTED;
            result->message = "XML file missing root system element.";
        }
        return false;
    }
    // From here on the former configuration is gone, even if a later section fails.
    Clear();
    // The defaults ParseMap falls back on, entered with their types in advance. "0" is an integer
    // and still serves for a digital channel through the literal rule of ResolveChannelType.
    m_channels.insert(QStringLiteral("0"), RT_CHANNEL_INTEGER);
    m_channels.insert(QStringLiteral("0.0"), RT_CHANNEL_ANALOG);

    // The calculations are found by position among the root's elements.
    int position = root.firstChildElement().tagName() == QLatin1String("hosts") ? 1 : 0;
    const QDomElement controllers = root.firstChildElement(QStringLiteral("loopcontrollers"));
    if (controllers.isNull())
        return Fail(result, HwLink::VRX_XML_REJECTED, kMissingLoopControllers);
    ++position;
    // Each of these elements that is present moves the calculations one place back. With hosts,
    // loopcontrollers and map the position becomes 3, the place behind elements 0, 1 and 2.
    for (const char* tag : {"map", "timeslicedatabase", "database"})
        if (!root.firstChildElement(QLatin1String(tag)).isNull())
            ++position;
    QStandardItem* controllersItem = AddItem(m_tree.invisibleRootItem(), QStringLiteral("loopcontrollers"));

    // Must come before the other sections: it enters the device's channels with their types, which
    // calculations and processes refer to, and fills m_memory for the database tables.
    if (!ParseLoopController(controllers.firstChildElement(QStringLiteral("loopcontroller")), device,
                             controllersItem))
        return Fail(result, HwLink::VRX_XML_REJECTED, kLoopController);

    if (!ParseMap(root, result))
        return false;

    // A negative number marks a failure, with the message already in result; otherwise it is the
    // count of calculations elements handled, which enters the position for the second pass.
    const int before = ParseCalculations(root, position, result);
    if (before < 0) {
        Clear();
        return false;
    }
    if (!ParseProcesses(root, result)) {
        Clear();
        return false;
    }
    // With position 3, no calculations in front and a processes element, the second pass starts at
    // 4.
    position += before + (root.firstChildElement(QStringLiteral("processes")).isNull() ? 0 : 1);
    if (ParseCalculations(root, position, result) < 0) {
        Clear();
        return false;
    }

    // The databases come last because their tables store each channel's type as known at that
    // moment; a type learnt afterwards would not reach them.
    if (!ParseDatabase(root, QStringLiteral("timeslicedatabase"), &m_timesliceDatabase, result))
        return false;
    if (!ParseDatabase(root, QStringLiteral("database"), &m_database, result))
        return false;

    // This test has to wait for all sections, since a channel named early may get its type from a
    // late one. The first untyped entry met ends the search and is the one reported.
    for (auto it = m_channels.constBegin(); it != m_channels.constEnd(); ++it) {
        if (it.value() != RT_CHANNEL_UNTYPED)
            continue;
        char text[kMessageSize];
        // A long channel name is cut, so that the text and its terminating zero fit the buffer.
        std::snprintf(text, sizeof text, "Could not identify type of channel %s.", it.key().toLocal8Bit().constData());
        // Fail stores just the pointer, and text is gone when this method returns, so the member
        // keeps the bytes for the caller.
        m_untypedMessage = QByteArray(text);
        return Fail(result, HwLink::VRX_XML_REJECTED, m_untypedMessage.constData());
    }
    if (result)
        result->error = HwLink::VRX_SUCCESS;
    return true;
}

// The rules, in order: an empty text fails. A text already known keeps its
// type; an untyped entry takes the expected type; a typed one must match
// it, except that a digital place takes the literals "0" and "1" of any
// type. A new text is a literal when it reads as a number (an integer one
// without a '.'), else a name; it is entered with the expected type, or,
// without one, the literal's own type (names stay untyped). A real literal
// is no digital value.
bool RTConfiguration::ResolveChannelType(const QString& text, bool literalsAllowed, bool mustExist,
                                         int expectedType, int* resolved)
{
    *resolved = RT_CHANNEL_UNTYPED;
    if (text.isEmpty())
        return false;

    auto known = m_channels.find(text);
    if (known != m_channels.end()) {
        const int type = known.value();
        *resolved = type;
        // A use that shows the type settles the name for the whole configuration: "x" first met as
        // an untyped argument becomes analog once an analog place takes it.
        if (type == RT_CHANNEL_UNTYPED && expectedType != RT_CHANNEL_UNTYPED) {
            known.value() = expectedType;
            *resolved = expectedType;
        }
        // type still holds the value from before the update above, so an entry typed just now
        // passes as well.
        if (expectedType == RT_CHANNEL_UNTYPED || type == RT_CHANNEL_UNTYPED || expectedType == type)
            return true;
        // The entry itself is left alone: "1" stays an integer in m_channels, and this one use
        // reads it as digital.
        if (expectedType == RT_CHANNEL_DIGITAL && (text == QLatin1String("0") || text == QLatin1String("1"))) {
            *resolved = RT_CHANNEL_DIGITAL;
            return true;
        }
        // On this failure resolved already holds the entry's own type, which ParseCalculation
        // compares for itself.
        return false;
    }

    bool isNumber = false;
    text.toFloat(&isNumber);
    bool isInteger = false;
    // So "7" is an integer, while "7.0" and "1e3" are analog: the first has a '.', the second is
    // no text toInt accepts.
    if (isNumber && !text.contains(QLatin1Char('.')))
        text.toInt(&isInteger, 10);

    // Refuses a new number where a name is declared, such as a channel called "12".
    if (isNumber && !literalsAllowed)
        return false;
    // mustExist concerns names alone; a new literal is its own definition and is entered below.
    if (!isNumber && mustExist)
        return false;
    if (expectedType < RT_CHANNEL_UNTYPED || expectedType > RT_CHANNEL_DIGITAL)
        return false;

    int type = expectedType;
    if (expectedType == RT_CHANNEL_UNTYPED) {
        type = !isNumber ? RT_CHANNEL_UNTYPED : isInteger ? RT_CHANNEL_INTEGER : RT_CHANNEL_ANALOG;
    } else if (expectedType == RT_CHANNEL_DIGITAL && isNumber && !isInteger) {
        return false;
    }
    m_channels.insert(text, type);
    *resolved = type;
    return true;
}

// An unrecognised type text is no error here but counts as defaultType. The name may not be a new
// number, and a name already entered with another type fails.
bool RTConfiguration::DeclareChannel(const QDomElement& element, int defaultType, int* resolved)
{
    return ResolveChannelType(element.attribute(QStringLiteral("name")), false, false,
                              RTChannelTypeFromText(TypeAttribute(element), defaultType), resolved);
}

// Takes the element's text, not its name attribute, and unlike DeclareChannel lets it be a
// literal.
bool RTConfiguration::ResolveElementText(const QDomElement& element, int defaultType, int* resolved)
{
    return ResolveChannelType(ElementText(element), true, false,
                              RTChannelTypeFromText(TypeAttribute(element), defaultType), resolved);
}

bool RTConfiguration::ParseLoopController(const QDomElement& element, VRXHardware* device, QStandardItem* parent)
{
    if (element.isNull() || !device)
        return false;
    QString text;
    {
        // The device library reads XML from text through its own parser, so the element is written
        // out again and converted to the local 8-bit encoding.
        QTextStream stream(&text);
        element.save(stream, 0);
    }
    const QByteArray local = text.toLocal8Bit();
    const XMLNode node = XMLNode::parseString(local.constData(), "loopcontroller");
    if (node.isEmpty())
        return false;

    // A device object of our own, only to read the element as the device
    // library does: it has no parent and no system, so it starts nothing and
    // registers nowhere, also when the element marks it as played; deleting
    // it takes its channels out of the collection again.
    std::unique_ptr<VRXDeviceNX> temporary;
    // An exception ends here as a plain failure. Its text goes to the debug output, because Parse
    // reports one fixed message for this section.
    try {
        temporary.reset(VRXDeviceNX::CreateFromXML(node, nullptr));
    } catch (const std::exception& error) {
        qDebug().noquote() << "Error loading controller from XML: " + QString::fromLocal8Bit(error.what());
        return false;
    } catch (const char* error) {
        qDebug().noquote() << "Error loading controller from XML: " + QString::fromLocal8Bit(error);
        return false;
    } catch (...) {
        qDebug().noquote() << "Error loading controller from XML: unknown error";
        return false;
    }
    // temporary lives to the end of this method for a reason: its channels are in the collection
    // walked below just until it is deleted.
    if (!temporary)
        return false;

    QStandardItem* deviceItem = AddItem(parent, QString::fromLocal8Bit(temporary->deviceName()));

    QString timeslice = element.attribute(QStringLiteral("timeslice"));
    if (timeslice.isEmpty())
        timeslice = QStringLiteral("0");
    quint32 microseconds = 0;
    // An unreadable timeslice counts as 0 and is no error, although the tree shows the text as
    // written.
    if (!ParseUnsigned(timeslice, &microseconds))
        microseconds = 0;
    m_timeslice = microseconds;
    // Entered as an integer channel, so that calculations and tests can take it by this name.
    m_channels.insert(QStringLiteral("timeslice"), RT_CHANNEL_INTEGER);
    AddItem(deviceItem, QStringLiteral("timeslice: %1µs").arg(timeslice));

    // Type, loop and address; the IP address is not compared.
    if (*temporary != device->deviceID()) {
        m_device = nullptr;
        return false;
    }

    // Discovery may create and delete devices on other threads meanwhile:
    // the walk reads a copy taken under the collection's lock.
    for (const VRXChannel::Facts& channel : VRXChannel::SnapshotVRXChannelCollection()) {
        int type = RT_CHANNEL_UNTYPED;
        switch (channel.type) {
        case HwLink::VRX_CHANNEL_DIGITAL:
            type = RT_CHANNEL_DIGITAL;
            break;
        case HwLink::VRX_CHANNEL_ANALOG:
            type = RT_CHANNEL_ANALOG;
            break;
        case HwLink::VRX_CHANNEL_INTEGER:
            type = RT_CHANNEL_INTEGER;
            break;
        default:
            // A channel type without a counterpart here fails the whole controller.
            return false;
        }
        const QString name = QString::fromLocal8Bit(channel.name.c_str());
        m_channels.insert(name, type);
        // Stored plus one, because 0 means no memory channel: hardware channel 0 is kept as 1.
        // ParseDatabase looks these numbers up by name.
        if (channel.memory)
            m_memory.insert(name, channel.hardwareChannel + 1);
    }
    // Reached when the device matches and the type of each channel in the snapshot was known.
    m_device = device;
    return true;
}

bool RTConfiguration::ParseMap(const QDomElement& root, VRX_Return* result)
{
    const QDomElement map = root.firstChildElement(QStringLiteral("map"));
    if (map.isNull()) {
        // A configuration without a map is valid and gets an empty table, so m_map is not null
        // after this section succeeds.
        m_map.reset(new RTChannelTable);
        return true;
    }
    QStandardItem* mapItem = AddItem(m_tree.invisibleRootItem(), QStringLiteral("map"));
    mapItem->setColumnCount(2);

    QVector<int> types;
    QList<QString> names;
    for (QDomElement channel = map.firstChildElement(QStringLiteral("channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("channel"))) {
        const QString name = channel.attribute(QStringLiteral("name"));
        const QString typeText = TypeAttribute(channel);
        // This asks for some type text, not for a known one; an unknown text leaves the channel
        // untyped in DeclareChannel.
        if (name.isEmpty() || typeText.isEmpty())
            return Fail(result, HwLink::VRX_XML_REJECTED, kMapNameOrType);
        int declared = RT_CHANNEL_UNTYPED;
        if (!DeclareChannel(channel, RT_CHANNEL_UNTYPED, &declared))
            return Fail(result, HwLink::VRX_XML_REJECTED, kMapChannel);
        QString fallback = channel.attribute(QStringLiteral("default"));
        // An analog channel needs "0.0", since "0" is entered as an integer and would not match
        // it.
        if (fallback.isEmpty())
            fallback = typeText == QLatin1String("analog") ? QStringLiteral("0.0") : QStringLiteral("0");
        int valueType = RT_CHANNEL_UNTYPED;
        // The default may be a literal or a name entered before, and must fit the declared type. A
        // digital channel accepts "0" but not "0.5".
        if (!ResolveChannelType(fallback, true, true, declared, &valueType))
            return Fail(result, HwLink::VRX_XML_REJECTED, kMapDefault);
        // For a channel with a declared type this is that type; for one declared untyped it is the
        // type of its default.
        types.append(valueType);
        names.append(name);
        QStandardItem* item = AddItem(mapItem, QStringLiteral("%1 (%2)").arg(name, typeText));
        AddItem(item, QStringLiteral("default: %1").arg(fallback));
    }
    // Map channels have no memory channel; a 0 for each keeps the three lists equally long.
    m_map.reset(new RTChannelTable(types, names, QVector<int>(types.size(), 0), 0));
    return true;
}

int RTConfiguration::ParseCalculations(const QDomElement& root, int position, VRX_Return* result)
{
    int count = 0;
    // Another tag at this position means that there are no calculations here, which gives 0 and is
    // no error. Failure is -1 for that reason.
    for (QDomElement calculations = ChildElementAt(root, position);
         !calculations.isNull() && calculations.tagName() == QLatin1String("calculations");
         calculations = calculations.nextSiblingElement(QStringLiteral("calculations"))) {
        ++count;
        QStandardItem* item = AddItem(m_tree.invisibleRootItem(), QStringLiteral("calculations"));
        for (QDomElement calculation = calculations.firstChildElement(QStringLiteral("calculation"));
             !calculation.isNull(); calculation = calculation.nextSiblingElement(QStringLiteral("calculation"))) {
            if (!ParseCalculation(calculation, item, result))
                return -1;
        }
    }
    return count;
}

bool RTConfiguration::GroupRange(const QDomElement& group, const char* countMessage, const char* startMessage,
                                 quint32* start, quint32* count, VRX_Return* result)
{
    // A missing count is unreadable too, but both callers test for that first in order to report
    // their own message.
    if (!ParseUnsigned(group.attribute(QStringLiteral("count")), count))
        return Fail(result, HwLink::VRX_XML_REJECTED, countMessage);
    // Every name is made and typed: a count far beyond any real engine
    // would take the reader minutes and gigabytes.
    if (m_groupNames + *count > MAX_GROUP_NAMES)
        return Fail(result, HwLink::VRX_XML_REJECTED, countMessage);
    *start = 1;
    // Without the attribute numbering starts at 1; an attribute that is present but empty is
    // refused.
    if (group.hasAttribute(QStringLiteral("start"))
        && !ParseUnsigned(group.attribute(QStringLiteral("start")), start))
        return Fail(result, HwLink::VRX_XML_REJECTED, startMessage);
    // The last member's number must not wrap.
    if (*count > 0 && quint64(*start) + *count - 1 > 0xFFFFFFFFull)
        return Fail(result, HwLink::VRX_XML_REJECTED, startMessage);
    // Added once the range has passed, and shared by argument and database groups, so many small
    // groups meet the same limit as one large group.
    m_groupNames += *count;
    return true;
}

bool RTConfiguration::ExpandArguments(const QDomElement& group, QVector<Argument>* arguments, VRX_Return* result)
{
    if (group.attribute(QStringLiteral("count")).isEmpty())
        return Fail(result, HwLink::VRX_XML_REJECTED, kArgumentsElement);
    quint32 start = 1;
    quint32 count = 0;
    if (!GroupRange(group, kArgumentsCount, kArgumentsStart, &start, &count, result))
        return false;
    const QString name = group.attribute(QStringLiteral("name"));
    if (name.isEmpty())
        return Fail(result, HwLink::VRX_XML_REJECTED, kArgumentsName);
    // The name "x" with start 3 and count 2 appends x3 and x4. Their type text is empty, so the
    // defaults of the calculation apply to them; a count of 0 appends nothing.
    for (quint32 k = 0; k < count; ++k)
        arguments->append({name + QString::number(quint64(start) + k), QString()});
    return true;
}

// Types settle in three steps: the result channels may set the calculation's type, the arguments
// are resolved against it and may fill it in, and the result channels are then declared again. For
// a product of an untyped "a" and an analog "b" into a new "c", "c" starts untyped, "b" makes the
// calculation analog, and the second declaration makes "c" analog. "a" stays open until another
// use types it.
bool RTConfiguration::ParseCalculation(const QDomElement& calculation, QStandardItem* parent, VRX_Return* result)
{
    const QString typeText = TypeAttribute(calculation);
    if (typeText.isEmpty())
        return Fail(result, HwLink::VRX_XML_REJECTED, kCalculationType);
    QStandardItem* item = AddItem(parent, typeText);
    CalculationRule rule = RuleOf(typeText);
    int calculationType = rule.typePreset;

    QVector<Argument> arguments;
    for (QDomElement argument = calculation.firstChildElement(QStringLiteral("argument")); !argument.isNull();
         argument = argument.nextSiblingElement(QStringLiteral("argument")))
        arguments.append({ElementText(argument), TypeAttribute(argument)});
    // Groups are added behind the single arguments wherever they stand in the file, and the places
    // in the rule count in that order.
    for (QDomElement group = calculation.firstChildElement(QStringLiteral("arguments")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("arguments")))
        if (!ExpandArguments(group, &arguments, result))
            return false;

    // Collected first because the channels are gone through twice, before and after the arguments.
    QVector<QDomElement> channels;
    for (QDomElement channel = calculation.firstChildElement(QStringLiteral("channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("channel")))
        channels.append(channel);
    if (channels.isEmpty())
        return Fail(result, HwLink::VRX_XML_REJECTED, kResultChannelMissing);
    for (const QDomElement& channel : channels) {
        int type = RT_CHANNEL_UNTYPED;
        if (!DeclareChannel(channel, calculationType, &type))
            return Fail(result, HwLink::VRX_FILE_ERROR, kCalculationChannel);
        // A typed result channel hands its type on as the default for the channels behind it.
        if (type != RT_CHANNEL_UNTYPED)
            calculationType = type;
    }

    for (int i = 0; i < arguments.size(); ++i) {
        int defaultType = rule.defaultFromType ? calculationType : RT_CHANNEL_UNTYPED;
        // The preset for this place goes before the calculation's type, and a recognised type text
        // on the argument itself goes before both.
        if (i < rule.presetTypes.size() && rule.presetTypes[i] != RT_CHANNEL_UNTYPED)
            defaultType = rule.presetTypes[i];
        int type = RT_CHANNEL_UNTYPED;
        // Its success is not required: a mismatch shows in the type found.
        ResolveChannelType(arguments[i].text, true, false, RTChannelTypeFromText(arguments[i].type, defaultType),
                           &type);
        if (rule.defaultFromType && rule.agreeFrom >= 0 && i >= rule.agreeFrom) {
            // The first typed argument sets a type still open, and the ones after it have to
            // match. An argument left untyped is no mismatch.
            if (calculationType == RT_CHANNEL_UNTYPED)
                calculationType = type;
            else if (type != RT_CHANNEL_UNTYPED && type != calculationType)
                return Fail(result, HwLink::VRX_XML_REJECTED, kArgumentMismatch);
        }
        if (i >= rule.presetTypes.size())
            rule.presetTypes.resize(i + 1);
        rule.presetTypes[i] = type;
        AddItem(item, QString::fromLatin1(rule.label).arg(arguments[i].text));
    }

    for (const QDomElement& channel : channels) {
        // Now the type may have come from the arguments: an untyped result channel takes it, and
        // one with a different type fails. Rules without agreement keep what the first declaration
        // gave.
        if (rule.agreeFrom >= 0) {
            int type = RT_CHANNEL_UNTYPED;
            if (!DeclareChannel(channel, calculationType, &type))
                return Fail(result, HwLink::VRX_XML_REJECTED, kResultMismatch);
        }
        AddItem(item, QStringLiteral("=> %1").arg(channel.attribute(QStringLiteral("name"))));
    }
    return true;
}

bool RTConfiguration::ParseProcesses(const QDomElement& root, VRX_Return* result)
{
    const QDomElement processes = root.firstChildElement(QStringLiteral("processes"));
    if (processes.isNull())
        return true;
    QStandardItem* processesItem = AddItem(m_tree.invisibleRootItem(), QStringLiteral("processes"));

    for (QDomElement process = processes.firstChildElement(QStringLiteral("process")); !process.isNull();
         process = process.nextSiblingElement(QStringLiteral("process"))) {
        const QString processName = process.attribute(QStringLiteral("name"));
        if (processName.isEmpty())
            return Fail(result, HwLink::VRX_XML_REJECTED, kProcessName);
        QStandardItem* processItem = AddItem(processesItem, processName);
        // A process "ramp" gives the integer channel "ramp_state". It is entered before the states
        // are read, so that their tests can use it.
        m_channels.insert(processName + QStringLiteral("_state"), RT_CHANNEL_INTEGER);

        for (QDomElement state = process.firstChildElement(QStringLiteral("state")); !state.isNull();
             state = state.nextSiblingElement(QStringLiteral("state"))) {
            const QString stateName = state.attribute(QStringLiteral("name"));
            if (stateName.isEmpty())
                return Fail(result, HwLink::VRX_XML_REJECTED, kStateName);
            QStandardItem* stateItem = AddItem(processItem, stateName);

            for (QDomElement test = state.firstChildElement(QStringLiteral("test")); !test.isNull();
                 test = test.nextSiblingElement(QStringLiteral("test"))) {
                const QDomElement argument = test.firstChildElement(QStringLiteral("argument"));
                if (argument.isNull())
                    return Fail(result, HwLink::VRX_FILE_ERROR, kTestArgument);
                const QString argumentText = ElementText(argument);
                int argumentType = RT_CHANNEL_UNTYPED;
                // A first look without expectation: it finds a known type or enters the text,
                // possibly untyped. The target or the bounds can add a type, which the second call
                // at the end of the test applies.
                ResolveElementText(argument, RT_CHANNEL_UNTYPED, &argumentType);
                // Added without text, which is set below once it is clear whether this is a target
                // or a bounds test.
                QStandardItem* testItem = AddItem(stateItem, QString());
                const QString success = test.attribute(QStringLiteral("success"));
                const QString fail = test.attribute(QStringLiteral("fail"));
                if (!success.isEmpty())
                    AddItem(testItem, QStringLiteral("success: %1").arg(success));
                if (!fail.isEmpty())
                    AddItem(testItem, QStringLiteral("fail: %1").arg(fail));

                const QDomElement target = test.firstChildElement(QStringLiteral("target"));
                if (!target.isNull()) {
                    // argumentType goes in as the expected type and comes back as the type found,
                    // so information flows both ways. An untyped "x" tested against the target "5"
                    // comes out as an integer.
                    ResolveElementText(target, argumentType, &argumentType);
                    QString tolerance = target.attribute(QStringLiteral("tolerance"));
                    if (tolerance.isEmpty())
                        tolerance = QStringLiteral("0");
                    testItem->setText(QStringLiteral("%1 (%2)").arg(QStringLiteral("target test"), argumentText));
                    AddItem(testItem, QStringLiteral("target: ") + ElementText(target));
                    AddItem(testItem, QStringLiteral("tolerance: ") + tolerance);
                } else {
                    // A digital argument can be tested against a target but not against bounds;
                    // one still untyped passes here.
                    if (argumentType == RT_CHANNEL_DIGITAL)
                        return Fail(result, HwLink::VRX_XML_REJECTED, kDigitalBounds);
                    const QDomElement minimum = test.firstChildElement(QStringLiteral("minimum"));
                    const QDomElement maximum = test.firstChildElement(QStringLiteral("maximum"));
                    int minimumType = RT_CHANNEL_UNTYPED;
                    int maximumType = RT_CHANNEL_UNTYPED;
                    if (!minimum.isNull())
                        ResolveElementText(minimum, argumentType, &minimumType);
                    if (!maximum.isNull())
                        ResolveElementText(maximum, argumentType, &maximumType);
                    testItem->setText(QStringLiteral("%1 (%2)").arg(QStringLiteral("bounds test"), argumentText));
                    AddItem(testItem, QStringLiteral("min: ") + ElementText(minimum));
                    AddItem(testItem, QStringLiteral("max: ") + ElementText(maximum));
                    // Bounds settle an open argument when both have the same type: "2" and "8"
                    // make it an integer, while "0" and "1.5" leave it open.
                    if (argumentType == RT_CHANNEL_UNTYPED && minimumType != RT_CHANNEL_UNTYPED
                        && minimumType == maximumType)
                        argumentType = minimumType;
                }
                int again = RT_CHANNEL_UNTYPED;
                // Applies the type learnt from the test, which the entry lacked if the first call
                // left it untyped.
                ResolveElementText(argument, argumentType, &again);
            }

            for (QDomElement channel = state.firstChildElement(QStringLiteral("channel")); !channel.isNull();
                 channel = channel.nextSiblingElement(QStringLiteral("channel"))) {
                const QString name = channel.attribute(QStringLiteral("name"));
                const QString source = channel.attribute(QStringLiteral("source"));
                if (name.isEmpty() || source.isEmpty())
                    return Fail(result, HwLink::VRX_XML_REJECTED, kStateChannel);
                int sourceType = RT_CHANNEL_UNTYPED;
                // A source name must have been entered by an earlier section or state; a literal
                // may be new. A source that is known but untyped is accepted and may get its type
                // later.
                if (!ResolveChannelType(source, true, true, RT_CHANNEL_UNTYPED, &sourceType))
                    return Fail(result, HwLink::VRX_XML_REJECTED, kStateSource);
                int declared = RT_CHANNEL_UNTYPED;
                // The channel takes the type of its source unless its own type text names one.
                DeclareChannel(channel, sourceType, &declared);
                AddItem(processItem, name);
            }
        }

        // Without a depends element this is a null element, which has no children, so the loop
        // below does not run.
        const QDomElement depends = process.firstChildElement(QStringLiteral("depends"));
        for (QDomElement dependency = depends.firstChildElement(QStringLiteral("process")); !dependency.isNull();
             dependency = dependency.nextSiblingElement(QStringLiteral("process")))
            if (ElementText(dependency).isEmpty())
                return Fail(result, HwLink::VRX_FILE_ERROR, kDependency);
    }
    return true;
}

bool RTConfiguration::ParseDatabase(const QDomElement& root, const QString& tag,
                                    QSharedPointer<RTChannelTable>* table, VRX_Return* result)
{
    const QDomElement database = root.firstChildElement(tag);
    if (database.isNull()) {
        // A missing element is no error and still gives a table, so the pointer is set after
        // success in both cases.
        table->reset(new RTChannelTable({}, {}, {}, kDefaultUpdateRate));
        return true;
    }
    quint32 updateRate = kDefaultUpdateRate;
    const QString rateText = database.attribute(QStringLiteral("updateRate"));
    if (!rateText.isEmpty() && !ParseUnsigned(rateText, &updateRate))
        return Fail(result, HwLink::VRX_XML_REJECTED, kUpdateRate);
    QStandardItem* databaseItem = AddItem(m_tree.invisibleRootItem(), tag);

    QVector<int> types;
    QList<QString> names;
    QVector<int> memory;
    // Appends to the three lists together, so that one position means the same channel in each.
    auto append = [&](const QString& name, int type) {
        types.append(type);
        names.append(name);
        // Names that the loop controller did not enter as memory channels get 0.
        memory.append(m_memory.value(name, 0));
        AddItem(databaseItem, name);
    };

    for (QDomElement channel = database.firstChildElement(QStringLiteral("channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("channel"))) {
        const QString name = channel.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            return Fail(result, HwLink::VRX_XML_REJECTED, kDatabaseName);
        int type = RT_CHANNEL_UNTYPED;
        // A channel may stay untyped here; the check at the end of Parse refuses the configuration
        // if so.
        if (!DeclareChannel(channel, RT_CHANNEL_UNTYPED, &type))
            return Fail(result, HwLink::VRX_XML_REJECTED, kDatabaseChannel);
        append(name, type);
    }
    // Groups come after the single channels in the table, wherever they stand in the file.
    for (QDomElement group = database.firstChildElement(QStringLiteral("channels")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("channels"))) {
        if (group.attribute(QStringLiteral("count")).isEmpty())
            return Fail(result, HwLink::VRX_XML_REJECTED, kDatabaseChannels);
        quint32 start = 1;
        quint32 count = 0;
        if (!GroupRange(group, kDatabaseCount, kDatabaseStart, &start, &count, result))
            return false;
        const QString base = group.attribute(QStringLiteral("name"));
        if (base.isEmpty())
            return Fail(result, HwLink::VRX_XML_REJECTED, kDatabaseName);
        for (quint32 k = 0; k < count; ++k) {
            const QString name = base + QString::number(quint64(start) + k);
            int type = RT_CHANNEL_UNTYPED;
            // The base "t" with start 1 and count 3 gives t1, t2 and t3. The group has no type of
            // its own, so each name takes what earlier sections found for it.
            if (!ResolveChannelType(name, false, false, RT_CHANNEL_UNTYPED, &type))
                return Fail(result, HwLink::VRX_XML_REJECTED, kDatabaseChannel);
            append(name, type);
        }
    }
    // Built after all channels were read, so a failure above leaves the pointer null, as Clear
    // left it.
    table->reset(new RTChannelTable(types, names, memory, int(updateRate)));
    return true;
}

} // namespace Tracebench
