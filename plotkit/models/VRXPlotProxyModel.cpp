#include "models/VRXPlotProxyModel.h"

#include "models/SourceConnections.h"
#include "models/VRXSeriesData.h"

#include <QItemSelection>
#include <QList>
#include <QPersistentModelIndex>

namespace PlotKit {

struct VRXPlotProxyModelPrivate
{
    explicit VRXPlotProxyModelPrivate(VRXPlotProxyModel* owner) : q(owner) {}

    VRXPlotProxyModel* q;
    QAbstractItemModel* source = nullptr;
    VRXAbstractPlotDataModel* plotSource = nullptr;
    QList<QPersistentModelIndex> savedSourceIndexes;
    QModelIndexList savedProxyIndexes;
    SourceConnections connections;
};

VRXPlotProxyModel::VRXPlotProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
    , d(new VRXPlotProxyModelPrivate(this))
{
}

VRXPlotProxyModel::~VRXPlotProxyModel()
{
    delete d;
}

void VRXPlotProxyModel::connectSource(bool on)
{
    d->connections.disconnectAll();
    if (!on)
        return;
    QAbstractItemModel* s = d->source;
    using M = QAbstractItemModel;
    using P = VRXPlotProxyModel;
    d->connections
        << connect(s, &M::rowsAboutToBeInserted, this, &P::_q_sourceRowsAboutToBeInserted)
        << connect(s, &M::rowsInserted, this, &P::_q_sourceRowsInserted)
        << connect(s, &M::rowsAboutToBeRemoved, this, &P::_q_sourceRowsAboutToBeRemoved)
        << connect(s, &M::rowsRemoved, this, &P::_q_sourceRowsRemoved)
        << connect(s, &M::rowsAboutToBeMoved, this, &P::_q_sourceRowsAboutToBeMoved)
        << connect(s, &M::rowsMoved, this, &P::_q_sourceRowsMoved)
        << connect(s, &M::columnsAboutToBeInserted, this, &P::_q_sourceColumnsAboutToBeInserted)
        << connect(s, &M::columnsInserted, this, &P::_q_sourceColumnsInserted)
        << connect(s, &M::columnsAboutToBeRemoved, this, &P::_q_sourceColumnsAboutToBeRemoved)
        << connect(s, &M::columnsRemoved, this, &P::_q_sourceColumnsRemoved)
        << connect(s, &M::columnsAboutToBeMoved, this, &P::_q_sourceColumnsAboutToBeMoved)
        << connect(s, &M::columnsMoved, this, &P::_q_sourceColumnsMoved)
        << connect(s, &M::dataChanged, this, &P::_q_sourceDataChanged)
        << connect(s, &M::headerDataChanged, this, &P::_q_sourceHeaderDataChanged)
        << connect(s, &M::layoutAboutToBeChanged, this, &P::_q_sourceLayoutAboutToBeChanged)
        << connect(s, &M::layoutChanged, this, &P::_q_sourceLayoutChanged)
        << connect(s, &M::modelAboutToBeReset, this, &P::_q_sourceModelAboutToBeReset)
        << connect(s, &M::modelReset, this, &P::_q_sourceModelReset)
        // The proxy does not own its source; forget it rather than dangle.
        << connect(s, &QObject::destroyed, this, &P::_q_sourceDestroyed);
}

void VRXPlotProxyModel::setSourceModel(QAbstractItemModel* model)
{
    VRXAbstractPlotDataModel* plot = dynamic_cast<VRXAbstractPlotDataModel*>(model);
    if (model == d->source || !plot)
        return;
    beginResetModel();
    if (d->source)
        connectSource(false);
    QAbstractProxyModel::setSourceModel(model);
    d->source = model;
    d->plotSource = plot;
    connectSource(true);
    sourceModelReset();
    endResetModel();
}

VRXAbstractPlotDataModel* VRXPlotProxyModel::sourcePlotModel()
{
    return d->plotSource;
}

const VRXAbstractPlotDataModel* VRXPlotProxyModel::sourcePlotModel() const
{
    return d->plotSource;
}

QModelIndex VRXPlotProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!d->source || !sourceIndex.isValid() || sourceIndex.model() != d->source)
        return QModelIndex();
    return createIndex(sourceIndex.row(), sourceIndex.column(), sourceIndex.internalPointer());
}

QModelIndex VRXPlotProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!d->source || !proxyIndex.isValid())
        return QModelIndex();
    return d->source->index(proxyIndex.row(), proxyIndex.column(), QModelIndex());
}

QModelIndex VRXPlotProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return mapFromSource(d->source->index(row, column, mapToSource(parent)));
}

QModelIndex VRXPlotProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int VRXPlotProxyModel::rowCount(const QModelIndex& parent) const
{
    return d->source ? d->source->rowCount(mapToSource(parent)) : 0;
}

int VRXPlotProxyModel::columnCount(const QModelIndex& parent) const
{
    return d->source ? d->source->columnCount(mapToSource(parent)) : 0;
}

bool VRXPlotProxyModel::insertRows(int row, int count, const QModelIndex& parent)
{
    return d->source && d->source->insertRows(row, count, mapToSource(parent));
}

bool VRXPlotProxyModel::insertColumns(int column, int count, const QModelIndex& parent)
{
    return d->source && d->source->insertColumns(column, count, mapToSource(parent));
}

bool VRXPlotProxyModel::removeRows(int row, int count, const QModelIndex& parent)
{
    return d->source && d->source->removeRows(row, count, mapToSource(parent));
}

bool VRXPlotProxyModel::removeColumns(int column, int count, const QModelIndex& parent)
{
    return d->source && d->source->removeColumns(column, count, mapToSource(parent));
}

bool VRXPlotProxyModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent)
{
    return d->source && d->source->dropMimeData(data, action, row, column, mapToSource(parent));
}

QModelIndexList VRXPlotProxyModel::match(const QModelIndex& start, int role, const QVariant& value,
                                         int hits, Qt::MatchFlags flags) const
{
    QModelIndexList result;
    if (!d->source)
        return result;
    const QModelIndexList found = d->source->match(mapToSource(start), role, value, hits, flags);
    result.reserve(found.size());
    for (const QModelIndex& i : found)
        result << mapFromSource(i);
    return result;
}

static QItemSelection mapSelection(const QItemSelection& selection,
                                   const std::function<QModelIndex(const QModelIndex&)>& map)
{
    QItemSelection result;
    for (const QItemSelectionRange& range : selection) {
        const QModelIndex topLeft = map(range.topLeft());
        const QModelIndex bottomRight = map(range.bottomRight());
        if (topLeft.isValid() && bottomRight.isValid())
            result.append(QItemSelectionRange(topLeft, bottomRight));
    }
    return result;
}

QItemSelection VRXPlotProxyModel::mapSelectionFromSource(const QItemSelection& selection) const
{
    if (!d->source)
        return QItemSelection();
    return mapSelection(selection, [this](const QModelIndex& i) { return mapFromSource(i); });
}

QItemSelection VRXPlotProxyModel::mapSelectionToSource(const QItemSelection& selection) const
{
    if (!d->source)
        return QItemSelection();
    return mapSelection(selection, [this](const QModelIndex& i) { return mapToSource(i); });
}

bool VRXPlotProxyModel::SaveDataToFile(const QString& fileName) const
{
    return d->plotSource && d->plotSource->SaveDataToFile(fileName);
}

void VRXPlotProxyModel::Clear()
{
    if (d->plotSource)
        d->plotSource->Clear();
}

int VRXPlotProxyModel::PlotWidthHintPoints() const
{
    return d->plotSource ? d->plotSource->PlotWidthHintPoints() : 256;
}

double VRXPlotProxyModel::PlotWidthHint() const
{
    return d->plotSource ? d->plotSource->PlotWidthHint() : 0.0;
}

const Units::MeasurementUnit* VRXPlotProxyModel::units() const
{
    return d->plotSource ? d->plotSource->units() : nullptr;
}

const Units::MeasurementUnit* VRXPlotProxyModel::xUnits() const
{
    return d->plotSource ? d->plotSource->xUnits() : nullptr;
}

int VRXPlotProxyModel::MaxBufferSize() const
{
    return d->plotSource ? d->plotSource->MaxBufferSize() : 0;
}

QwtSeriesData<QPointF>* VRXPlotProxyModel::seriesData(int column, int startRow, int endRow) const
{
    return new VRXSeriesData(this, column, startRow, endRow);
}

void VRXPlotProxyModel::sourceRowsInserted(const QModelIndex&, int, int) {}
void VRXPlotProxyModel::sourceRowsRemoved(const QModelIndex&, int, int) {}
void VRXPlotProxyModel::sourceModelReset() {}
void VRXPlotProxyModel::sourceDataChanged(const QModelIndex&, const QModelIndex&) {}

void VRXPlotProxyModel::_q_sourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    beginInsertRows(mapFromSource(parent), first, last);
}

void VRXPlotProxyModel::_q_sourceRowsInserted(const QModelIndex& parent, int first, int last)
{
    sourceRowsInserted(parent, first, last);
    endInsertRows();
}

void VRXPlotProxyModel::_q_sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    beginRemoveRows(mapFromSource(parent), first, last);
}

void VRXPlotProxyModel::_q_sourceRowsRemoved(const QModelIndex& parent, int first, int last)
{
    sourceRowsRemoved(parent, first, last);
    endRemoveRows();
}

void VRXPlotProxyModel::_q_sourceRowsAboutToBeMoved(const QModelIndex& sourceParent, int first,
                                                    int last, const QModelIndex& destinationParent,
                                                    int destinationRow)
{
    beginMoveRows(mapFromSource(sourceParent), first, last, mapFromSource(destinationParent),
                  destinationRow);
}

void VRXPlotProxyModel::_q_sourceRowsMoved()
{
    endMoveRows();
}

void VRXPlotProxyModel::_q_sourceColumnsAboutToBeInserted(const QModelIndex& parent, int first,
                                                          int last)
{
    beginInsertColumns(mapFromSource(parent), first, last);
}

void VRXPlotProxyModel::_q_sourceColumnsInserted()
{
    endInsertColumns();
}

void VRXPlotProxyModel::_q_sourceColumnsAboutToBeRemoved(const QModelIndex& parent, int first,
                                                         int last)
{
    beginRemoveColumns(mapFromSource(parent), first, last);
}

void VRXPlotProxyModel::_q_sourceColumnsRemoved()
{
    endRemoveColumns();
}

void VRXPlotProxyModel::_q_sourceColumnsAboutToBeMoved(const QModelIndex& sourceParent, int first,
                                                       int last,
                                                       const QModelIndex& destinationParent,
                                                       int destinationColumn)
{
    beginMoveColumns(mapFromSource(sourceParent), first, last, mapFromSource(destinationParent),
                     destinationColumn);
}

void VRXPlotProxyModel::_q_sourceColumnsMoved()
{
    endMoveColumns();
}

void VRXPlotProxyModel::_q_sourceDataChanged(const QModelIndex& topLeft,
                                             const QModelIndex& bottomRight, const QVector<int>& roles)
{
    const QModelIndex proxyTopLeft = mapFromSource(topLeft);
    const QModelIndex proxyBottomRight = mapFromSource(bottomRight);
    sourceDataChanged(proxyTopLeft, proxyBottomRight);
    emit dataChanged(proxyTopLeft, proxyBottomRight, roles);
}

void VRXPlotProxyModel::_q_sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    emit headerDataChanged(orientation, first, last);
}

void VRXPlotProxyModel::_q_sourceLayoutAboutToBeChanged()
{
    const QModelIndexList proxyIndexes = persistentIndexList();
    for (const QModelIndex& proxyIndex : proxyIndexes) {
        d->savedProxyIndexes << proxyIndex;
        d->savedSourceIndexes << QPersistentModelIndex(mapToSource(proxyIndex));
    }
    emit layoutAboutToBeChanged();
}

void VRXPlotProxyModel::_q_sourceLayoutChanged()
{
    for (int i = 0; i < d->savedProxyIndexes.size(); ++i)
        changePersistentIndex(d->savedProxyIndexes.at(i), mapFromSource(d->savedSourceIndexes.at(i)));
    d->savedProxyIndexes.clear();
    d->savedSourceIndexes.clear();
    emit layoutChanged();
}

void VRXPlotProxyModel::_q_sourceModelAboutToBeReset()
{
    beginResetModel();
}

void VRXPlotProxyModel::_q_sourceModelReset()
{
    sourceModelReset();
    endResetModel();
}

void VRXPlotProxyModel::_q_sourceDestroyed()
{
    beginResetModel();
    d->connections.forget();
    d->source = nullptr;
    d->plotSource = nullptr;
    sourceModelReset();
    endResetModel();
}

} // namespace PlotKit
