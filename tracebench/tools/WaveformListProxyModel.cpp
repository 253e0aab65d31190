/*
 * Turns the first row of a source model, from column 1 on, into a flat one-column list: proxy row
 * r stands for source cell (0, r + 1). Nothing is copied, since the row count, the mapping and the
 * data are read from the source at each call. A change in the source therefore only needs a reset,
 * which UpdateData does once setSourceModel has connected it.
 */
#include "tools/WaveformListProxyModel.h"

#include <QBrush>

#include <algorithm>

namespace Tracebench {

WaveformListProxyModel::WaveformListProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

void WaveformListProxyModel::setSourceModel(QAbstractItemModel* model)
{
    QAbstractItemModel* old = sourceModel();
    if (model == old)
        return;
    // The swap happens inside the reset so that views do not ask for rows halfway through. The old
    // source is disconnected so that its later resets no longer reach this list.
    beginResetModel();
    if (old) {
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &WaveformListProxyModel::UpdateData);
        disconnect(old, &QAbstractItemModel::modelReset, this, &WaveformListProxyModel::UpdateData);
    }
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &WaveformListProxyModel::UpdateData);
        connect(model, &QAbstractItemModel::modelReset, this, &WaveformListProxyModel::UpdateData);
    }
    endResetModel();
}

void WaveformListProxyModel::UpdateData()
{
    beginResetModel();
    endResetModel();
}

QModelIndex WaveformListProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel() || row < 0 || row >= rowCount() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex WaveformListProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int WaveformListProxyModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    // Source column 0 holds no name, so 4 source columns give 3 rows; a source without columns
    // gives 0 instead of -1.
    return std::max(0, sourceModel()->columnCount() - 1);
}

int WaveformListProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QModelIndex WaveformListProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    if (proxyIndex.column() != 0)
        return QModelIndex();
    return sourceModel()->index(0, proxyIndex.row() + 1);
}

QModelIndex WaveformListProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    // Source cell (0, 3) maps to row 2, while value cells and column 0 have no place in the list.
    if (!sourceIndex.isValid() || sourceIndex.row() != 0 || sourceIndex.column() < 1)
        return QModelIndex();
    return index(sourceIndex.column() - 1, 0);
}

QVariant WaveformListProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::CheckStateRole:
        // An invalid value keeps views from drawing check boxes, whatever the source answers for
        // this role.
        return QVariant();
    case Qt::BackgroundRole:
        return QBrush(Qt::black);
    case Qt::ForegroundRole:
        return QBrush(Qt::green);
    default:
        return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
    }
}

Qt::ItemFlags WaveformListProxyModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item and has no flags.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace Tracebench
