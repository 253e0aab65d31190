/*
 * Turns a system in memory into its XML document and puts documents and their backups on disk.
 * BuildSystemDocument produces the complete bytes first, so the target file is not touched while
 * the devices are being read. WriteSystemDocument then replaces the target in one step.
 * KeepBackupCopy and KeepPreviousFile preserve what is at the path now, so either has to run
 * before the write. They share one naming scheme but differ in whether an older backup may be
 * replaced.
 */
#include "shell/SystemFileWriter.h"

#include "shell/HardwareFacts.h"

#include "hardware/VRXHardware.h"
#include "hosts/VRXRPCHost.h"
#include "platform/NetAdapters.h"
#include "platform/XMLNode.h"
#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdlib>

namespace Tracebench {

using HwLink::VRXHardware;
namespace Facts = HardwareFacts;

namespace {

// Counts the plain name too: ".bak", then ".bak.1" up to ".bak.99".
constexpr int kMaxBackups = 100;

QString Dotted(uint32_t address)
{
    return QString::fromStdString(HwLink::Platform::DottedAddress(address));
}

QString NameOf(const VRXHardware* hardware)
{
    return QString::fromLocal8Bit(hardware->deviceName());
}

QString TypeOf(const VRXHardware* hardware)
{
    return QString::fromLatin1(VRXHardware::deviceTypeString(hardware->deviceType()));
}

// Depth 0 means everything, 1 only the top-level devices, 2 adds their loops and 3 the boards on
// them. A negative depth gives neither loops nor boards.
bool LoopsWanted(int depth)
{
    return depth == 0 || depth >= 2;
}

bool BoardsWanted(int depth)
{
    return depth == 0 || depth >= 3;
}

// Writes straight through to the byte array, which must outlive the builder. Attributes have to
// follow their start element before any child is opened, which fixes the order of calls in each
// method below, and each method closes the elements it opens.
class DocumentBuilder {
public:
    DocumentBuilder(QByteArray* bytes) : _xml(bytes) { _xml.setAutoFormatting(true); }

    void Write(const HwLink::VRXSystem& system, int depth)
    {
        _xml.writeStartDocument();
        _xml.writeStartElement(QStringLiteral("system"));
        _xml.writeStartElement(QStringLiteral("hosts"));
        WriteHost(system);
        _xml.writeEndElement();
        _xml.writeStartElement(QStringLiteral("loopcontrollers"));
        // The list may hold null entries, which are skipped, as in the loop and board lists.
        for (const VRXHardware* hardware : system.GetLoops()) {
            if (hardware)
                WriteTopLevel(hardware, depth);
        }
        _xml.writeEndElement();
        _xml.writeEndElement();
        _xml.writeEndDocument();
    }

private:
    void Attribute(const char* name, const QString& value)
    {
        _xml.writeAttribute(QLatin1String(name), value);
    }
    void Attribute(const char* name, qint64 value) { Attribute(name, QString::number(value)); }
    // No value means no attribute, which keeps "not set" apart from a written 0.
    void Attribute(const char* name, const std::optional<int>& value)
    {
        if (value)
            Attribute(name, qint64(*value));
    }

    // The host is shared by the process and may belong to another system, so it is written only
    // when it points back to this one. Otherwise the "hosts" element stays empty.
    void WriteHost(const HwLink::VRXSystem& system)
    {
        auto* host = dynamic_cast<HwLink::VRXRPCHost*>(HwLink::VRXSystem::RPCHost());
        // Without an interface configuration the host has no address to write.
        if (!host || host->vrxSystem() != &system || host->ipConfigurations().empty())
            return;
        _xml.writeStartElement(QStringLiteral("host"));
        Attribute("ip", Dotted(host->IPAddress()));
        Attribute("name", NameOf(host));
        Attribute("localhost", QStringLiteral("true"));
        // 0 stands for the default; the default need not be written.
        const uint32_t timeout = host->ipConfigurations().front().portAndTimeout >> 16;
        // The timeout is the upper 16 bits of portAndTimeout: 0x01F40000 gives 500. It is written
        // only when it differs from the default.
        if (timeout != 0 && timeout != HwLink::VRXRPCHost::RPCHOST_DEFAULT_TIMEOUT_MS)
            Attribute("timeout", qint64(timeout));
        _xml.writeEndElement();
    }

    // The flag is written only when true; its absence means the device is not played locally.
    void WriteLocalFlag(const VRXHardware* hardware)
    {
        if (Facts::IsPlayedLocally(hardware))
            Attribute("localhost", QStringLiteral("true"));
    }

    // The type and name are written for each kind, the connection attributes only for the three
    // kinds listed. Channels are written at any depth.
    void WriteTopLevel(const VRXHardware* hardware, int depth)
    {
        _xml.writeStartElement(QStringLiteral("loopcontroller"));
        Attribute("type", TypeOf(hardware));
        Attribute("name", NameOf(hardware));
        switch (Facts::KindOf(hardware)) {
        case Facts::Kind::DeviceNX:
            Attribute("ip", Dotted(Facts::IPAddressOf(hardware)));
            Attribute("timeout", Facts::TimeoutOf(hardware));
            WriteLocalFlag(hardware);
            WriteSerialNumber(hardware);
            break;
        case Facts::Kind::LoopController:
            Attribute("ip", Dotted(Facts::IPAddressOf(hardware)));
            Attribute("port", qint64(Facts::PortOf(hardware)));
            // The asynchronous port and rate are left out when the device has none.
            if (auto port = Facts::AsynchronousPortOf(hardware))
                Attribute("updatePort", qint64(*port));
            if (auto rate = Facts::AsynchronousUpdateRateOf(hardware))
                Attribute("updateRate", qint64(*rate));
            Attribute("timeout", Facts::TimeoutOf(hardware));
            Attribute("bufferSize", Facts::BufferSizeOf(hardware));
            Attribute("retry", Facts::RetryOf(hardware));
            WriteLocalFlag(hardware);
            break;
        case Facts::Kind::BootLoader:
            Attribute("ip", Dotted(Facts::IPAddressOf(hardware)));
            Attribute("port", qint64(Facts::PortOf(hardware)));
            break;
        default:
            break;
        }
        // A locally played device gets its loops and boards whatever the depth. With depth 1,
        // another device has no "loops" element at all, while a local one is written in full.
        const bool local = Facts::IsPlayedLocally(hardware);
        if (local || LoopsWanted(depth)) {
            _xml.writeStartElement(QStringLiteral("loops"));
            // GetSubDevices is not const, hence the cast; the devices are only read here.
            for (const VRXHardware* loop : *const_cast<VRXHardware*>(hardware)->GetSubDevices()) {
                if (loop)
                    WriteLoop(loop, local || BoardsWanted(depth));
            }
            _xml.writeEndElement();
        }
        WriteChannels(hardware);
        _xml.writeEndElement();
    }

    // Without boards the "boards" element is missing, which differs from the empty element of a
    // loop that was written with boards but has none.
    void WriteLoop(const VRXHardware* loop, bool withBoards)
    {
        _xml.writeStartElement(QStringLiteral("loop"));
        Attribute("number", qint64(Facts::LoopNumberOf(loop)));
        Attribute("name", NameOf(loop));
        if (withBoards) {
            _xml.writeStartElement(QStringLiteral("boards"));
            for (const VRXHardware* board : *const_cast<VRXHardware*>(loop)->GetSubDevices()) {
                if (board)
                    WriteBoard(board);
            }
            _xml.writeEndElement();
        }
        _xml.writeEndElement();
    }

    void WriteBoard(const VRXHardware* board)
    {
        _xml.writeStartElement(QStringLiteral("board"));
        Attribute("type", TypeOf(board));
        Attribute("name", NameOf(board));
        Attribute("address", qint64(Facts::AddressOnLoopOf(board)));
        if (Facts::KindOf(board) == Facts::Kind::DeviceNX) {
            Attribute("timeout", Facts::TimeoutOf(board));
            WriteSerialNumber(board);
        }
        // These must come before the channels, which are child elements. Their names must not
        // repeat the ones above: XML forbids duplicate attributes and the writer does not check
        // for them.
        for (const auto& attribute : Facts::BoardAttributesOf(board))
            _xml.writeAttribute(attribute.first, attribute.second);
        WriteChannels(board);
        _xml.writeEndElement();
    }

    void WriteSerialNumber(const VRXHardware* hardware)
    {
        const QString serial = Facts::SerialNumberOf(hardware);
        if (!serial.isEmpty())
            Attribute("sn", serial);
    }

    // Each channel as the element it was read from (a numbered list comes
    // back as the channels it made).
    void WriteChannels(const VRXHardware* hardware)
    {
        const std::vector<HwLink::VRXChannel*> channels = hardware->GetChannels();
        if (channels.empty())
            return;
        _xml.writeStartElement(QStringLiteral("channels"));
        for (const HwLink::VRXChannel* channel : channels) {
            // The string belongs to the caller and was allocated for free(), so it is copied and
            // released before parsing. A channel that gives no text is skipped.
            char* text = channel->GetXMLRepresentation().createXMLString(0);
            if (!text)
                continue;
            const QByteArray element(text);
            std::free(text);
            QXmlStreamReader reader(element);
            // The element is copied token by token instead of as raw text. Document tokens and
            // pure whitespace are dropped, so the writer's own indentation applies and no second
            // XML declaration ends up inside the document.
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.isStartElement() || reader.isEndElement() ||
                    (reader.isCharacters() && !reader.isWhitespace()))
                    _xml.writeCurrentToken(reader);
            }
        }
        _xml.writeEndElement();
    }

    QXmlStreamWriter _xml;
};

} // namespace

QByteArray BuildSystemDocument(const HwLink::VRXSystem& system, int depth)
{
    QByteArray bytes;
    DocumentBuilder(&bytes).Write(system, depth);
    return bytes;
}

// QSaveFile writes to a temporary file and renames it on commit, so until that succeeds the old
// file stays complete.
bool WriteSystemDocument(const QString& path, const QByteArray& document, QString* error)
{
    const QFileInfo existing(path);
    // A rename needs no write permission on the file it replaces, so the mode is checked here. A
    // file with 0444 is refused; one write bit for anybody, as in 0644, lets it pass.
    const QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (existing.exists() && !(existing.permissions() & anyWrite)) {
        if (error)
            *error = QStringLiteral("\"%1\" is read-only").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(document) != document.size()) {
        if (error)
            *error = file.errorString();
        // The error text is taken before this, because cancelling replaces it with its own. The
        // commit after a cancel discards the temporary file and leaves the target alone.
        file.cancelWriting();
        file.commit();
        return false;
    }
    // Errors that show up only when the last data is flushed or the file is renamed are reported
    // here.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Never replaces an existing file: with ".bak" and ".bak.1" present the copy becomes ".bak.2". A
// missing source is a success with nothing to keep, and *backupPath is then left unchanged.
bool KeepBackupCopy(const QString& path, QString* backupPath, QString* error)
{
    if (!QFileInfo::exists(path))
        return true;
    for (int i = 0; i < kMaxBackups; ++i) {
        const QString candidate = path + QStringLiteral(".bak") + (i ? QStringLiteral(".%1").arg(i) : QString());
        if (QFileInfo::exists(candidate))
            continue;
        // A failed copy ends the search instead of trying the next number, and falls through to
        // the error below.
        if (!QFile::copy(path, candidate))
            break;
        if (backupPath)
            *backupPath = candidate;
        return true;
    }
    if (error)
        *error = QStringLiteral("no backup copy of \"%1\" could be made").arg(path);
    return false;
}

// Unlike KeepBackupCopy, this may replace an older backup, so repeated saves need not use up the
// names. If ".bak" is listed in keep and ".bak.1" is absent, the content goes to ".bak.1".
bool KeepPreviousFile(const QString& path, const QStringList& keep, QString* error)
{
    QFile source(path);
    if (!source.exists())
        return true;
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("\"%1\" could not be read: %2").arg(path, source.errorString());
        return false;
    }
    const QByteArray previous = source.readAll();
    for (int i = 0; i < kMaxBackups; ++i) {
        const QString candidate = path + QStringLiteral(".bak") + (i ? QStringLiteral(".%1").arg(i) : QString());
        // Compared as plain text, so the entries in keep must be absolute paths in the form
        // absoluteFilePath() gives; a relative entry matches nothing.
        if (keep.contains(QFileInfo(candidate).absoluteFilePath()))
            continue;
        // An existing file is replaced only if a "system" element can be read from it. Anything
        // else under that name, an empty file included, is left alone and the next number is
        // tried.
        if (QFileInfo::exists(candidate) &&
            XMLNode::parseFile(QFile::encodeName(candidate).constData(), "system").isEmpty())
            continue;
        QString reason;
        // Going through WriteSystemDocument leaves the older backup intact when the write fails,
        // and makes a read-only backup an error. The first candidate that is tried decides the
        // result; there is no further search after a failure.
        if (WriteSystemDocument(candidate, previous, &reason))
            return true;
        if (error)
            *error = QStringLiteral("the previous \"%1\" could not be kept: %2").arg(path, reason);
        return false;
    }
    // Reached only when each of the hundred names was skipped.
    if (error)
        *error = QStringLiteral("no place to keep the previous \"%1\"").arg(path);
    return false;
}

} // namespace Tracebench
