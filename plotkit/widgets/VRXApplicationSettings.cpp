#include "widgets/VRXApplicationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QPointer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace PlotKit {

namespace {

const QString kRoot = QStringLiteral("Settings");
// Elements whose key segment is no XML name carry it in this attribute.
const QString kNameAttribute = QStringLiteral("name");
const QString kEncodedElement = QStringLiteral("key");
// Values that would read back as nothing (empty or white space) go here.
const QString kValueAttribute = QStringLiteral("value");

QSettings::Format g_xmlFormat = QSettings::InvalidFormat;

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// A segment written as an element name as it is. Kept to plain ASCII names so
// that any reader takes them; "Settings" is the root's name and would be
// dropped on reading.
bool isPlainElementName(const QString& s)
{
    if (s.isEmpty() || s == kRoot)
        return false;
    if (!isAsciiLetter(s[0]) && s[0] != QLatin1Char('_'))
        return false;
    if (s.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : s) {
        if (!isAsciiLetter(c) && !c.isDigit() && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return false;
        if (c.unicode() > 127)
            return false;
    }
    return true;
}

bool isBlank(const QString& s)
{
    return s.trimmed().isEmpty();
}

void openSegment(QXmlStreamWriter& w, const QString& segment)
{
    if (isPlainElementName(segment)) {
        w.writeStartElement(segment);
    } else {
        w.writeStartElement(kEncodedElement);
        w.writeAttribute(kNameAttribute, segment);
    }
}

bool writeXmlSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(true);
    w.setCodec("UTF-8");
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(kRoot);

    QStringList open;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QStringList segments = it.key().split(QLatin1Char('/'));
        int common = 0;
        while (common < open.size() && common < segments.size() && open[common] == segments[common])
            ++common;
        // A key never equals a prefix of the one before it in sorted order;
        // still, its own innermost element must be a fresh one.
        if (common == segments.size())
            --common;
        while (open.size() > common) {
            w.writeEndElement();
            open.removeLast();
        }
        for (int i = common; i < segments.size(); ++i) {
            openSegment(w, segments[i]);
            open.append(segments[i]);
        }
        const QString text = it.value().toString();
        if (isBlank(text))
            w.writeAttribute(kValueAttribute, text);
        else
            w.writeCharacters(text);
    }
    while (!open.isEmpty()) {
        w.writeEndElement();
        open.removeLast();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return true;
}

bool readXmlSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    QXmlStreamReader r(&device);
    QStringList names;
    QString text;
    bool haveText = false;

    auto flushText = [&]() {
        if (haveText && !names.isEmpty() && !isBlank(text))
            map.insert(names.join(QLatin1Char('/')), text);
        text.clear();
        haveText = false;
    };

    while (!r.atEnd()) {
        r.readNext();
        if (r.hasError())
            break;
        if (r.isCharacters()) {
            // Character data may come in pieces (entities, CDATA); a value is
            // all of the text up to the next tag.
            text += r.text();
            haveText = true;
        } else if (r.isStartElement()) {
            flushText();
            const QXmlStreamAttributes attributes = r.attributes();
            if (attributes.hasAttribute(kNameAttribute))
                names.append(attributes.value(kNameAttribute).toString());
            else if (r.name() != kRoot)
                names.append(r.name().toString());
            if (attributes.hasAttribute(kValueAttribute) && !names.isEmpty())
                map.insert(names.join(QLatin1Char('/')),
                           attributes.value(kValueAttribute).toString());
        } else if (r.isEndElement()) {
            flushText();
            if (!names.isEmpty())
                names.removeLast();
        }
    }
    return !r.hasError();
}

QString applicationFilePath(const QString& folder, QSettings::Format format)
{
    QString org = QCoreApplication::organizationName();
    if (org.isEmpty())
        org = QStringLiteral("Unknown Organization");
    const QString app = QCoreApplication::applicationName();
    const QString ext = format == QSettings::IniFormat ? QStringLiteral(".ini") : QStringLiteral(".xui");
    QDir dir(folder);
    if (app.isEmpty())
        return dir.filePath(org + ext);
    return dir.filePath(org + QLatin1Char('/') + app + ext);
}

} // namespace

class VRXApplicationSettingsPrivate
{
public:
    explicit VRXApplicationSettingsPrivate(VRXApplicationSettings* q) : q(q) {}
    VRXApplicationSettings* q;
    QSharedPointer<QSettings> settings;
};

QSettings::Format VRXApplicationSettings::xmlSettingsFormat()
{
    if (g_xmlFormat == QSettings::InvalidFormat)
        g_xmlFormat = QSettings::registerFormat(QStringLiteral("xui"), readXmlSettings,
                                                writeXmlSettings, Qt::CaseSensitive);
    return g_xmlFormat;
}

VRXApplicationSettings::VRXApplicationSettings(QObject* parent, const QString& path,
                                               bool useApplicationNames, bool xmlFormat)
    : QObject(parent), d(new VRXApplicationSettingsPrivate(this))
{
    const QSettings::Format format = xmlFormat ? xmlSettingsFormat() : QSettings::IniFormat;
    // The folder is ours alone: QSettings::setPath would move every other
    // user-scope settings file of the process as well.
    const QString file = useApplicationNames ? applicationFilePath(path, format) : path;
    auto* s = new QSettings(file, format, this);
    // Deleted by its last share or, at the latest, with the holder as its
    // QObject parent; a share that outlives the holder must not delete it twice.
    d->settings = QSharedPointer<QSettings>(
        s, [guard = QPointer<QSettings>(s)](QSettings*) { delete guard.data(); });
}

VRXApplicationSettings::~VRXApplicationSettings() = default;

QSharedPointer<QSettings> VRXApplicationSettings::getSettings() const
{
    return d->settings;
}

bool VRXApplicationSettings::readBool(const char* key) const
{
    return getSettings()->value(QLatin1String(key)).toBool();
}

int VRXApplicationSettings::readInt(const char* key) const
{
    return getSettings()->value(QLatin1String(key)).toInt();
}

void VRXApplicationSettings::writeBool(const char* key, bool value)
{
    getSettings()->setValue(QLatin1String(key), value);
}

void VRXApplicationSettings::writeInt(const char* key, int value)
{
    getSettings()->setValue(QLatin1String(key), value);
}

} // namespace PlotKit
