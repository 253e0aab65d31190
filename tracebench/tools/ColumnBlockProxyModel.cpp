/*
 * Presents the time column and one block of a plot model's columns as a table of its own. Reads go
 * from a proxy cell through mapToSource to the source; changes come back through cellsChanged and
 * headersChanged, which announce them again at proxy positions. Both paths depend on m_source, and
 * a cell or index of another model is dropped.
 */
#include "tools/ColumnBlockProxyModel.h"

#include <algorithm>

namespace Tracebench {

// A negative count is taken as 0, which leaves just the time column.
ColumnBlockProxyModel::ColumnBlockProxyModel(int firstColumn, int count, QObject* parent)
    : VRXPlotProxyModel(parent)
    , m_first(firstColumn)
    , m_count(std::max(0, count))
{
}

ColumnBlockProxyModel::~ColumnBlockProxyModel()
{
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
}

void ColumnBlockProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // A null pointer fails the cast too, so this call cannot clear the source.
    if (!dynamic_cast<PlotKit::VRXAbstractPlotDataModel*>(model) || model == m_source)
        return;
    // Cut first, or the former source would go on announcing its changes through this proxy.
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
    // Held before the base resets, so that the views map through it.
    m_source = model;
    VRXPlotProxyModel::setSourceModel(model);
    // The base passes cell and header changes on at the source's column
    // numbers, which name cells this proxy does not have.
    disconnect(model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)), this, nullptr);
    disconnect(model, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), this, nullptr);
    // Connected after the two disconnects above: with a null slot they remove every connection of
    // the signal to this object, so these would go as well.
    m_connections << connect(model, &QAbstractItemModel::dataChanged, this, &ColumnBlockProxyModel::cellsChanged)
                  << connect(model, &QAbstractItemModel::headerDataChanged, this,
                             &ColumnBlockProxyModel::headersChanged);
}

int ColumnBlockProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count + 1;
}

QModelIndex ColumnBlockProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount() || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ColumnBlockProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourcePlotModel() || !m_source)
        return QModelIndex();
    const int row = proxyIndex.row();
    if (proxyIndex.column() == 0)
        return m_source->index(row, 0);
    const int columns = m_source->columnCount();
    // With m_first 6 and 8 source columns, proxy column 2 gives 7, and column 3 gives 8, which
    // becomes 1.
    long long s = (long long)m_first + proxyIndex.column() - 1;
    if (s >= columns)
        s = s - columns + 1;
    // The wrap is applied once; a position still past the end, or below 0 from a negative m_first,
    // has no source cell.
    if (s < 0 || s >= columns)
        return QModelIndex();
    return m_source->index(row, int(s));
}

int ColumnBlockProxyModel::proxyColumn(int sourceColumn) const
{
    if (sourceColumn == 0)
        return 0;
    // With m_first 6 and m_count 3, source column 7 gives 2, while 5 gives 0 and 9 gives 4, both
    // outside the block.
    const long long c = (long long)sourceColumn - m_first + 1;
    return sourceColumn > 0 && c >= 1 && c <= m_count ? int(c) : -1;
}

QModelIndex ColumnBlockProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourcePlotModel() || !sourceIndex.isValid() || sourceIndex.model() != m_source)
        return QModelIndex();
    const int column = proxyColumn(sourceIndex.column());
    if (column < 0)
        return QModelIndex();
    return createIndex(sourceIndex.row(), column, sourceIndex.internalPointer());
}

void ColumnBlockProxyModel::cellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QVector<int>& roles)
{
    if (m_source && topLeft.model() == m_source)
        sourceCellsChanged(topLeft, bottomRight, roles);
}

void ColumnBlockProxyModel::sourceCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                               const QVector<int>& roles)
{
    // With m_first 3 and m_count 4, a change of source columns 0 to 4 is announced as 0 to 2, and
    // one of 5 to 9 as 3 to 4. A change of columns 1 to 2 touches nothing shown and stays silent.
    int left = topLeft.column() == 0 ? 0 : -1;
    int right = left;
    const int lo = std::max(topLeft.column(), m_first);
    const int hi = std::min(bottomRight.column(), m_first + m_count - 1);
    if (lo <= hi) {
        if (left < 0)
            left = proxyColumn(lo);
        right = proxyColumn(hi);
    }
    if (left < 0)
        return;
    const QModelIndex from = index(topLeft.row(), left);
    const QModelIndex to = index(bottomRight.row(), right);
    if (from.isValid() && to.isValid())
        emit dataChanged(from, to, roles);
}

void ColumnBlockProxyModel::headersChanged(Qt::Orientation orientation, int first, int last)
{
    // The rows are the source's; a change of the source's column headers
    // may concern any of this proxy's.
    if (orientation == Qt::Horizontal) {
        first = 0;
        last = columnCount() - 1;
    }
    emit headerDataChanged(orientation, first, last);
}

} // namespace Tracebench
