/*
 * Converts cell positions between a source model and a proxy that shows its time column plus one
 * block, and manages the link to that source. Taking a model runs hold, then attach; attach calls
 * detach before it connects, because detach cuts every connection of those two signals to the
 * proxy.
 */
#include "tools/ColumnBlock.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractItemModel>

namespace Tracebench {
namespace ColumnBlock {

QModelIndex toSource(const QAbstractItemModel* source, int row, int column, int first)
{
    if (!source || row < 0 || column < 0)
        return QModelIndex();
    if (column == 0)
        return source->index(row, 0);
    const int columns = source->columnCount();
    // 64 bits, so that a large first cannot overflow. With first 5 and 8 source columns, proxy
    // column 4 gives 8, which wraps to 1.
    long long s = (long long)first + column - 1;
    if (s >= columns)
        s = s - columns + 1;
    if (s < 0 || s >= columns)
        return QModelIndex();
    return source->index(row, int(s));
}

int fromSourceColumn(int sourceColumn, int first, int count)
{
    if (sourceColumn == 0)
        return 0;
    const long long c = (long long)sourceColumn - first + 1;
    return sourceColumn > 0 && c >= 1 && c <= count ? int(c) : -1;
}

bool SourceLink::accepts(QAbstractItemModel* model) const
{
    return dynamic_cast<PlotKit::VRXAbstractPlotDataModel*>(model) && model != m_model;
}

void SourceLink::hold(QAbstractItemModel* model)
{
    release();
    m_model = model;
}

void SourceLink::detach(QObject* proxy)
{
    QObject::disconnect(m_model.data(), SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)), proxy, nullptr);
    QObject::disconnect(m_model.data(), SIGNAL(headerDataChanged(Qt::Orientation, int, int)), proxy, nullptr);
}

void SourceLink::release()
{
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
}

} // namespace ColumnBlock
} // namespace Tracebench
