/*
 * Turns a wide sample table on its side: each source channel becomes one row, with its header cell
 * in column 0 and its newest sample in column 1. No values are stored; data() maps a cell to the
 * source each time, so new rows only need a dataChanged for column 1. mapToSource() and
 * mapFromSource() hold the geometry that the selection and data methods rely on. The source is not
 * owned, and its signals are connected in setSourceModel() and dropped when it is replaced or
 * destroyed. Between edit() and editingFinished(), inserted rows leave the edited value cell
 * unannounced.
 */
#include "models/VRXLatestPlotDataProxyModel.h"

#include "models/SourceConnections.h"
#include "models/VRXAbstractPlotDataModel.h"
#include "units/MeasurementUnit.h"

#include <QBrush>
#include <QDataStream>
#include <QItemSelection>
#include <QList>
#include <QMetaMethod>
#include <QMimeData>

#include <algorithm>

namespace PlotKit {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
const char kListMimeType[] = "application/vnd.text.list";

// First state of the list, unless it mixes checked and unchecked.
Qt::CheckState aggregateCheckState(const QList<Qt::CheckState>& states)
{
    // An empty list has to leave here, as first() below needs an element.
    if (states.isEmpty())
        return Qt::Unchecked;
    bool seenChecked = false;
    bool seenUnchecked = false;
    for (Qt::CheckState s : states) {
        seenChecked = seenChecked || s == Qt::Checked;
        seenUnchecked = seenUnchecked || s == Qt::Unchecked;
        if (seenChecked && seenUnchecked)
            return Qt::PartiallyChecked;
    }
    return states.first();
}
} // namespace

// The source pointer is null while no model is set, and most methods test it first. The edited
// index is a plain one, not persistent, so it can outlive the row it names; the insert handler
// allows for that.
struct VRXLatestPlotDataProxyModelPrivate
{
    QAbstractItemModel* source = nullptr;
    QModelIndex edited;
    SourceConnections connections;
};

VRXLatestPlotDataProxyModel::VRXLatestPlotDataProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
    , d(new VRXLatestPlotDataProxyModelPrivate)
{
}

VRXLatestPlotDataProxyModel::~VRXLatestPlotDataProxyModel()
{
    // Disconnected before the private data is deleted, because the slots read it.
    connectSource(false);
    delete d;
}

void VRXLatestPlotDataProxyModel::connectSource(bool on)
{
    // Dropping the old connections first means that a repeated call cannot deliver a signal twice.
    // To connect, the source must already be set and not null.
    d->connections.disconnectAll();
    if (!on)
        return;
    QAbstractItemModel* s = d->source;
    using M = QAbstractItemModel;
    using P = VRXLatestPlotDataProxyModel;
    d->connections << connect(s, &M::rowsInserted, this, &P::_q_sourceRowsInserted)
                   << connect(s, &M::dataChanged, this, &P::_q_sourceDataChanged)
                   << connect(s, &M::modelAboutToBeReset, this, &P::_q_sourceModelAboutToBeReset)
                   << connect(s, &M::modelReset, this, &P::_q_sourceModelReset)
                   // Not owned: forget a source that goes away rather than dangle.
                   << connect(s, &QObject::destroyed, this, &P::_q_sourceDestroyed);

    // Only device data models carry a unit signal; other sources simply have none.
    const QMetaObject* meta = s->metaObject();
    // The signal is looked up by name at run time, since the source is known only as an item
    // model. The text must match the fully qualified type in the signal's declaration. A lookup
    // that fails gives -1, and then no connection is made. The slot may take fewer arguments than
    // the signal.
    const int signal = meta->indexOfSignal(
        QMetaObject::normalizedSignature("unitsChanged(const PlotKit::Units::MeasurementUnit*)"));
    const int slot = metaObject()->indexOfSlot("UpdateHeaders()");
    if (signal >= 0 && slot >= 0)
        d->connections << connect(s, meta->method(signal), this, metaObject()->method(slot));
}

void VRXLatestPlotDataProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == d->source)
        return;
    beginResetModel();
    if (d->source)
        connectSource(false);
    d->edited = QModelIndex();
    // Set before the base call, which emits sourceModelChanged, so that a listener already sees
    // the new channels. A null model is accepted and leaves an empty table.
    d->source = model;
    QAbstractProxyModel::setSourceModel(model);
    if (model)
        connectSource(true);
    endResetModel();
}

int VRXLatestPlotDataProxyModel::channelCount() const
{
    // The time column is not a channel: a source of 9 columns gives 8. The floor of 0 covers a
    // source with no columns.
    return d->source ? std::max(0, d->source->columnCount() - 1) : 0;
}

int VRXLatestPlotDataProxyModel::sourceLastRow() const
{
    // Gives -1 without a source or rows, and 0 when the header row is all there is, so a result
    // above 0 means that a sample exists.
    return d->source ? d->source->rowCount() - 1 : -1;
}

int VRXLatestPlotDataProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

int VRXLatestPlotDataProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : channelCount();
}

bool VRXLatestPlotDataProxyModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

QModelIndex VRXLatestPlotDataProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!d->source || parent.isValid() || row < 0 || column < 0 || row >= channelCount()
        || column >= 2)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex VRXLatestPlotDataProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// Skips the time column by adding 1 to the row. With 101 source rows, proxy cell (2, 0) maps to
// source cell (0, 3) and (2, 1) to (100, 3). The second target moves as the source grows, so a
// mapped index should not be kept.
QModelIndex VRXLatestPlotDataProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!d->source || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    switch (proxyIndex.column()) {
    case 0:
        return d->source->index(0, proxyIndex.row() + 1);
    case 1:
        return d->source->index(sourceLastRow(), proxyIndex.row() + 1);
    default:
        return QModelIndex();
    }
}

QModelIndex VRXLatestPlotDataProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!d->source || !sourceIndex.isValid() || sourceIndex.model() != d->source
        || sourceIndex.column() < 1)
        return QModelIndex();
    // Row 0 first: with only the header row, that row is the header cell.
    if (sourceIndex.row() == 0)
        return index(sourceIndex.column() - 1, 0);
    // Older samples have no proxy cell and map to an invalid index.
    if (sourceIndex.row() == sourceLastRow())
        return index(sourceIndex.column() - 1, 1);
    return QModelIndex();
}

QItemSelection VRXLatestPlotDataProxyModel::mapSelectionToSource(const QItemSelection& selection) const
{
    QItemSelection result;
    if (!d->source)
        return result;
    // Only the corners are mapped. A range over both columns of proxy rows 0 and 1 therefore
    // becomes source columns 1 and 2 from the header down to the newest row, with the samples
    // between; a range in column 1 alone stays within the newest row.
    for (const QItemSelectionRange& range : selection) {
        const QModelIndex topLeft = mapToSource(range.topLeft());
        const QModelIndex bottomRight = mapToSource(range.bottomRight());
        if (topLeft.isValid() && bottomRight.isValid())
            result.append(QItemSelectionRange(topLeft, bottomRight));
    }
    return result;
}

QItemSelection VRXLatestPlotDataProxyModel::mapSelectionFromSource(const QItemSelection& selection) const
{
    QItemSelection result;
    if (!d->source)
        return result;
    for (const QItemSelectionRange& range : selection) {
        if (!range.topLeft().isValid() || !range.bottomRight().isValid())
            continue;
        // Whole proxy rows: a source selection stands for its channels.
        const QModelIndex topLeft = index(range.topLeft().column() - 1, 0);
        // Source columns 2 to 4 become proxy rows 1 to 3, in both columns, whichever source rows
        // were selected.
        const QModelIndex bottomRight = index(range.bottomRight().column() - 1, 1);
        if (topLeft.isValid() && bottomRight.isValid())
            result.append(QItemSelectionRange(topLeft, bottomRight));
    }
    return result;
}

Qt::ItemFlags VRXLatestPlotDataProxyModel::flags(const QModelIndex& index) const
{
    // The root is no item; views and Qt's model checks expect no flags there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Answered here rather than by the source so that channel names can be dragged.
    if (index.model() == this && index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable
               | Qt::ItemIsEnabled;
    const QModelIndex source = mapToSource(index);
    return d->source ? d->source->flags(source) : Qt::NoItemFlags;
}

QVariant VRXLatestPlotDataProxyModel::data(const QModelIndex& index, int role) const
{
    if (!d->source || !index.isValid() || index.model() != this)
        return QVariant();
    // With no sample yet, the newest row is the header row, and the value column would show
    // channel names. These fixed answers take its place.
    if (index.column() == 1 && d->source->rowCount() <= 1) {
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("N/A");
        case Qt::EditRole:
            return QStringLiteral("0");
        case Qt::BackgroundRole:
            return QBrush(Qt::black);
        case Qt::ForegroundRole:
            return QBrush(QColor(0, 255, 0));
        case kDoubleRole:
            return 0;
        default:
            return QVariant();
        }
    }
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return QVariant();
    if (role == Qt::BackgroundRole && index.column() == 0) {
        const QVariant colour = d->source->data(source, role);
        // An invalid answer would convert to a default brush, whose colour is black, and paint the
        // cell black instead of leaving it to the view.
        if (!colour.isValid())
            return QVariant();
        // A factor of 140 makes the channel colour 40 percent brighter.
        return QBrush(colour.value<QBrush>().color().lighter(140));
    }
    return d->source->data(source, role);
}

QVariant VRXLatestPlotDataProxyModel::headerData(int section, Qt::Orientation orientation,
                                                 int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (section == 0)
            return tr("Channel");
        if (section == 1) {
            // A cast across two unrelated bases, so it has to be dynamic. It gives null for a null
            // source or one without the plot interface, and the title then has no unit.
            const auto* plot = dynamic_cast<const VRXAbstractPlotDataModel*>(d->source);
            const Units::MeasurementUnit* unit = plot ? plot->units() : nullptr;
            if (!unit)
                return QStringLiteral("Data");
            return QStringLiteral("Data (%1)").arg(unit->name());
        }
        return QVariant();
    case Qt::FontRole:
        // Goes past QAbstractProxyModel, which would ask the source, to the plain item model,
        // which has no font to give; the view then uses its own.
        return QAbstractItemModel::headerData(section, orientation, role);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter);
    case Qt::CheckStateRole: {
        if (section != 0)
            return QVariant();
        // The title's check box sums up the channels, which are read one by one from column 0: two
        // checked and one unchecked give a partly checked box.
        QList<Qt::CheckState> states;
        for (int r = 0; r < rowCount(); ++r)
            states << Qt::CheckState(data(index(r, 0), Qt::CheckStateRole).toInt());
        return int(aggregateCheckState(states));
    }
    default:
        return QVariant();
    }
}

QStringList VRXLatestPlotDataProxyModel::mimeTypes() const
{
    return QStringList{QString::fromLatin1(kListMimeType)};
}

// The strings are written one after another in the order of the indexes, with no count in front,
// so a reader goes on until the stream ends. Foreign and invalid indexes are skipped; if none
// remain, the object still carries the type with empty data. The caller takes ownership.
QMimeData* VRXLatestPlotDataProxyModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.model() == this)
            stream << data(index, Qt::DisplayRole).toString();
    }
    mime->setData(QString::fromLatin1(kListMimeType), bytes);
    return mime;
}

// Only the row is used later, so the index must be one of this proxy, not of the source.
void VRXLatestPlotDataProxyModel::edit(const QModelIndex& index)
{
    d->edited = index;
}

// Sends no signal itself; the cell is announced again with the next inserted row.
void VRXLatestPlotDataProxyModel::editingFinished()
{
    d->edited = QModelIndex();
}

// A new row changes what column 1 maps to for every channel, so that whole column is announced.
// While a cell is being edited it is left out, because a view reloads an open editor on
// dataChanged and would overwrite what the user typed.
void VRXLatestPlotDataProxyModel::_q_sourceRowsInserted(const QModelIndex&, int, int)
{
    const int n = channelCount();
    if (n == 0)
        return;
    if (!d->edited.isValid()) {
        emit dataChanged(index(0, 1), index(n - 1, 1));
        return;
    }
    // Leave the edited row's value cell alone; a stale row beyond the table
    // only shortens the range before it.
    const int e = d->edited.row();
    // With 5 channels and row 2 edited, rows 0 to 1 are announced here and rows 3 to 4 below. A
    // stale row 9 is cut to 5, so rows 0 to 4 go out here and nothing follows.
    if (e > 0)
        emit dataChanged(index(0, 1), index(std::min(e, n) - 1, 1));
    if (e < n - 1)
        emit dataChanged(index(std::max(e + 1, 0), 1), index(n - 1, 1));
}

void VRXLatestPlotDataProxyModel::_q_sourceDataChanged(const QModelIndex& topLeft,
                                                       const QModelIndex& bottomRight,
                                                       const QVector<int>& roles)
{
    const int last = sourceLastRow();
    const int top = topLeft.row();
    if (top != 0 && top != last)
        return;
    // The proxy cells that the changed source rectangle covers: column 0 when
    // it holds the header row, column 1 when it holds the newest row. Source
    // column 0 (time) has no proxy cell, so the corners are clamped to channels.
    const bool header = top == 0;
    // With only the header row, last is 0 and that row must not count as a sample as well.
    const bool newest = last > 0 && top <= last && bottomRight.row() >= last;
    // Source columns 0 to 3 give proxy rows 0 to 2. A change in the time column alone gives 0 and
    // -1, an empty range that is dropped below.
    const int firstRow = std::max(topLeft.column(), 1) - 1;
    const int lastRow = std::min(bottomRight.column(), channelCount()) - 1;
    if (lastRow < firstRow)
        return;
    const QModelIndex from = index(firstRow, header ? 0 : 1);
    const QModelIndex to = index(lastRow, newest ? 1 : 0);
    if (from.isValid() && to.isValid())
        emit dataChanged(from, to, roles);
}

// Opens a reset that _q_sourceModelReset() closes, so the two source signals must arrive as a
// pair. The edited index is dropped because its row may stand for another channel afterwards.
void VRXLatestPlotDataProxyModel::_q_sourceModelAboutToBeReset()
{
    beginResetModel();
    d->edited = QModelIndex();
}

void VRXLatestPlotDataProxyModel::_q_sourceModelReset()
{
    endResetModel();
}

// Runs when the source announces new units, since the title of column 1 contains the unit name.
void VRXLatestPlotDataProxyModel::UpdateHeaders()
{
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

void VRXLatestPlotDataProxyModel::_q_sourceDestroyed()
{
    beginResetModel();
    d->connections.forget();
    // The destroyed signal comes from QObject's destructor, when the source has ceased to be an
    // item model, so the pointer must not be used again. Once it is null, channelCount() gives 0
    // and the table is empty.
    d->source = nullptr;
    d->edited = QModelIndex();
    endResetModel();
}

} // namespace PlotKit
