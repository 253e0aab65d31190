// One channel table of a real-time configuration: the map's or a
// database's channels in table order, with their types and memory-channel
// numbers. Built once by the configuration reader and shared read-only
// (QSharedPointer) with the page and the models it builds.
#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace Tracebench {

class RTChannelTable {
public:
    RTChannelTable() = default;
    // memoryChannels: per channel the hardware channel number + 1 of the
    // loop controller's memory channel of that name, 0 for none.
    RTChannelTable(QVector<int> types, QList<QString> names, QVector<int> memoryChannels, int updateRate);

    QVector<int> Types() const { return m_types; }
    QList<QString> Names() const { return m_names; }
    QVector<int> MemoryChannels() const { return m_memoryChannels; }
    int UpdateRate() const { return m_updateRate; }

private:
    QVector<int> m_types;
    QList<QString> m_names;
    QVector<int> m_memoryChannels;
    int m_updateRate = 0;
};

} // namespace Tracebench
