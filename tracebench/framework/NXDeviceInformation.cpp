/*
 * Finds one device in an XML system description and copies out its addresses, serial numbers,
 * firmware list and hardware revision. Read first refuses text with a document type, then parses,
 * then searches for the device's own controller element or, failing that, a board below a parent
 * controller. The helpers return a null element for "not found" and accept one as input, so a
 * missing level ends in empty text.
 */
#include "framework/NXDeviceInformation.h"

#include <QDateTime>
#include <QStringList>
#include <QXmlStreamReader>

#include <limits>

namespace Tracebench {

namespace {

// A null parent gives a null child, which lets lookups be chained through levels that may be
// absent.
QDomElement FirstChild(const QDomElement& parent, const char* name)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(QLatin1String(name));
}

// The controller element of a device: the first whose address and serial
// number are the device's.
QDomElement ControllerOf(const QDomElement& root, const NXDeviceInformation::Identity& identity)
{
    const QDomElement controllers = FirstChild(root, "loopcontrollers");
    for (QDomElement controller = FirstChild(controllers, "loopcontroller"); !controller.isNull();
         controller = controller.nextSiblingElement(QStringLiteral("loopcontroller"))) {
        if (controller.attribute(QStringLiteral("ip")) == identity.ip &&
            controller.attribute(QStringLiteral("sn")) == identity.serial)
            return controller;
    }
    return QDomElement();
}

// Number and address are compared as decimal text, so "07" does not match 7. Only the first loop
// with the number is searched; without one, the board search starts from a null element and finds
// nothing.
QDomElement BoardOf(const QDomElement& controller, unsigned loopNumber, unsigned address)
{
    const QString loopText = QString::number(loopNumber);
    const QString addressText = QString::number(address);
    QDomElement loop;
    for (QDomElement each = FirstChild(FirstChild(controller, "loops"), "loop"); !each.isNull();
         each = each.nextSiblingElement(QStringLiteral("loop"))) {
        if (each.attribute(QStringLiteral("number")) == loopText) {
            loop = each;
            break;
        }
    }
    for (QDomElement board = FirstChild(FirstChild(loop, "boards"), "board"); !board.isNull();
         board = board.nextSiblingElement(QStringLiteral("board"))) {
        if (board.attribute(QStringLiteral("address")) == addressText)
            return board;
    }
    return QDomElement();
}

// Reads only as far as the root's start tag, since a document type can stand only before it; the
// content where entities would expand is not reached.
bool HasDocumentType(const QString& text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return true;
        case QXmlStreamReader::StartElement:
        // Broken text counts as having no document type here; Read's setContent then reports it as
        // Malformed with a message.
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

// The sum arrives in 64 bits, where adding two 32-bit values cannot overflow: 2147483647 + 1 comes
// back as 2147483647.
int32_t Saturated(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

} // namespace

QString NXDeviceInformation::TimestampText(uint32_t seconds)
{
    // Widening from unsigned keeps times after January 2038 positive, and UTC makes the text
    // independent of the machine's time zone.
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toString(Qt::TextDate);
}

NXDeviceInformation NXDeviceInformation::Read(const QString& text, const Wanted& wanted)
{
    NXDeviceInformation info;
    // Entities declared in a document type could make a small answer
    // expand without bound.
    if (HasDocumentType(text)) {
        info.outcome = Outcome::Refused;
        return info;
    }
    info.document = QDomDocument(QStringLiteral("system"));
    QString message;
    if (!info.document.setContent(text, false, &message)) {
        info.outcome = Outcome::Malformed;
        info.error = message;
        return info;
    }
    // With another root tag, or no matching element further down, info goes back with its outcome
    // as constructed.
    const QDomElement root = info.document.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("system"))
        return info;

    // The device's own controller entry wins; the loop and address are tried only when there is
    // none and a parent was given.
    QDomElement element = ControllerOf(root, wanted.device);
    if (element.isNull() && wanted.parent)
        element = BoardOf(ControllerOf(root, *wanted.parent), wanted.loop, wanted.address);
    if (element.isNull())
        return info;
    info.outcome = Outcome::Found;

    info.ip = element.attribute(QStringLiteral("ip"));
    info.ipMode = element.attribute(QStringLiteral("ipmode"));
    info.serial = element.attribute(QStringLiteral("sn"));
    info.mac = element.attribute(QStringLiteral("mac"));
    info.baseboardSerial = element.attribute(QStringLiteral("baseboardsn"));
    // The nested mode element is a fallback, used only when the ipmode attribute is missing or
    // empty.
    const QDomElement ipConfiguration = FirstChild(element, "ipconfiguration");
    if (!ipConfiguration.isNull() && info.ipMode.isEmpty())
        info.ipMode = FirstChild(ipConfiguration, "mode").text();

    const QDomElement versions = FirstChild(element, "versions");
    std::array<int64_t, 4> sums{{0, 0, 0, 0}};
    // The list and its entries share the tag name "firmware", hence the two steps down.
    for (QDomElement image = FirstChild(FirstChild(versions, "firmware"), "firmware"); !image.isNull();
         image = image.nextSiblingElement(QStringLiteral("firmware"))) {
        const QString type = image.attribute(QStringLiteral("type"));
        const bool stamped = type == QLatin1String("os") || type == QLatin1String("rtp");
        // Images of other types are skipped whole: they neither enter the list nor count in the
        // combined version.
        if (!stamped && type != QLatin1String("fpga") && type != QLatin1String("fpga2"))
            continue;
        Firmware entry;
        entry.type = type;
        entry.version = FirstChild(image, "version").text();
        entry.stamped = stamped;
        if (stamped) {
            bool number = false;
            const uint32_t seconds = FirstChild(image, "timestamp").text().trimmed().toUInt(&number);
            // A missing, non-numeric or more than 32-bit time stamp is stored as 0.
            entry.timestamp = number ? seconds : 0;
        }
        const QStringList parts = entry.version.split(QLatin1Char('.'));
        if (parts.size() == 4) {
            for (int i = 0; i < 4; ++i) {
                bool number = false;
                const int value = parts[i].toInt(&number);
                // Clamped after each addition, so the running sum stays within 32 bits and the
                // narrowing after the loop loses nothing. A part that is no number counts as 0.
                sums[size_t(i)] = Saturated(sums[size_t(i)] + (number ? value : 0));
            }
        }
        info.firmware.append(entry);
    }
    for (size_t i = 0; i < sums.size(); ++i)
        info.combinedVersion[i] = int32_t(sums[i]);
    // Takes the first hardware entry only; the text is empty if a level is missing.
    info.hardwareRevision = FirstChild(FirstChild(FirstChild(versions, "hardware"), "hardware"), "version").text();
    return info;
}

} // namespace Tracebench
