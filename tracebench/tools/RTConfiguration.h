// Reads a device's real-time engine configuration (the "system" document
// that is uploaded to an NX device, or the one inside its device
// information): checks that it describes the page's own device, resolves
// the type of every channel and literal it names, and builds the channel
// tables of the map and of the two databases, the loop controller's time
// slice and a tree of the configuration for the page's view.
//
// A failure is reported in the VRX_Return: most of them with type 45 and
// the message text behind the result's data pointer (valid while the
// configuration lives and until its next reading); a missing root element
// and file errors in the result's message text.
//
// Runs on its caller's thread and takes no lock of its own; the channel
// collection of the device library is read through its snapshot.
#pragma once

#include "tools/RTChannelTable.h"

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QStandardItemModel>
#include <QString>
#include <QVector>

class QDomDocument;
class QDomElement;
class QStandardItem;

namespace HwLink {
class VRXHardware;
struct VRX_Return;
} // namespace HwLink

namespace Tracebench {

class RTConfiguration {
public:
    // Most names the numbered groups ("arguments", "channels") of one
    // configuration may yield together.
    static constexpr quint32 MAX_GROUP_NAMES = 65536;

    RTConfiguration();
    ~RTConfiguration();

    RTConfiguration(const RTConfiguration&) = delete;
    RTConfiguration& operator=(const RTConfiguration&) = delete;

    // Reads the file and parses it; on success the parsed document is also
    // handed to out, when given.
    bool LoadFile(const QString& path, HwLink::VRXHardware* device, HwLink::VRX_Return* result,
                  QDomDocument* out = nullptr);
    bool Parse(const QDomDocument& document, HwLink::VRXHardware* device, HwLink::VRX_Return* result);

    // Empties both dictionaries, drops the tables and clears the tree; the
    // time slice and the device stay.
    void Clear();

    QStandardItemModel* TreeModel() { return &m_tree; }
    quint32 Timeslice() const { return m_timeslice; }
    HwLink::VRXHardware* Device() const { return m_device; }

    QSharedPointer<RTChannelTable> Map() const { return m_map; }
    QSharedPointer<RTChannelTable> TimesliceDatabase() const { return m_timesliceDatabase; }
    QSharedPointer<RTChannelTable> Database() const { return m_database; }

    // The type of every channel name and literal met, and the memory
    // channels of the loop controller (hardware channel number + 1).
    const QHash<QString, int>& ChannelTypes() const { return m_channels; }
    const QHash<QString, int>& MemoryChannels() const { return m_memory; }

private:
    struct Argument {
        QString text;
        QString type;
    };

    bool ParseLoopController(const QDomElement& element, HwLink::VRXHardware* device, QStandardItem* parent);
    bool ParseMap(const QDomElement& root, HwLink::VRX_Return* result);
    // The calculations elements from that position on; their number, or -1
    // on a failure.
    int ParseCalculations(const QDomElement& root, int position, HwLink::VRX_Return* result);
    bool ParseCalculation(const QDomElement& calculation, QStandardItem* parent, HwLink::VRX_Return* result);
    bool ExpandArguments(const QDomElement& group, QVector<Argument>* arguments, HwLink::VRX_Return* result);
    bool ParseProcesses(const QDomElement& root, HwLink::VRX_Return* result);
    bool ParseDatabase(const QDomElement& root, const QString& tag, QSharedPointer<RTChannelTable>* table,
                       HwLink::VRX_Return* result);

    // Decides the type of a name or literal; see the source for the rules.
    // resolved receives the type found, also when the call fails.
    bool ResolveChannelType(const QString& text, bool literalsAllowed, bool mustExist, int expectedType,
                            int* resolved);
    // The name attribute, typed by the type attribute or the default.
    bool DeclareChannel(const QDomElement& element, int defaultType, int* resolved);
    // The element's text (a name or a literal), typed likewise.
    bool ResolveElementText(const QDomElement& element, int defaultType, int* resolved);

    // A numbered group's count and start, within the bound of names per
    // configuration; false with the message for what is wrong.
    bool GroupRange(const QDomElement& group, const char* countMessage, const char* startMessage,
                    quint32* start, quint32* count, HwLink::VRX_Return* result);

    static bool Fail(HwLink::VRX_Return* result, int error, const char* text);

    HwLink::VRXHardware* m_device = nullptr;
    QHash<QString, int> m_channels;
    QHash<QString, int> m_memory;
    QSharedPointer<RTChannelTable> m_map;
    QSharedPointer<RTChannelTable> m_timesliceDatabase;
    QSharedPointer<RTChannelTable> m_database;
    QStandardItemModel m_tree;
    quint32 m_timeslice = 0;
    // Names the numbered groups yielded in this reading.
    quint64 m_groupNames = 0;
    // The formatted text of an untyped channel, owned here so that every
    // configuration reports its own.
    QByteArray m_untypedMessage;
};

} // namespace Tracebench
