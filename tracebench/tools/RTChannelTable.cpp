/*
 * Builds the table by moving its by-value arguments into the members, so lists passed as
 * temporaries are not copied.
 */
#include "tools/RTChannelTable.h"

#include <utility>

namespace Tracebench {

RTChannelTable::RTChannelTable(QVector<int> types, QList<QString> names, QVector<int> memoryChannels,
                               int updateRate)
    : m_types(std::move(types))
    , m_names(std::move(names))
    , m_memoryChannels(std::move(memoryChannels))
    , m_updateRate(updateRate)
{
}

} // namespace Tracebench
