/*
 * Presents several plot models as one flat table and one plot source, with a shared time column
 * followed by one value column per source. Views read cells through index mapping, while plotting
 * and export read numbers straight from the sources. Changes in a source arrive as signals, are
 * translated into proxy rows and columns and are announced again from here. The source list and
 * the announced last row, both kept in the private struct, are the state that these paths share.
 * That last row is written only inside a begin/end pair, so views see a row count that matches
 * what they were told.
 */
#include "models/VRXMultichannelProxyModel.h"

#include "models/CsvNumbers.h"
#include "models/SingleChannelModelFactory.h"
#include "models/VRXPlotColors.h"
#include "units/Units.h"

#include <QBrush>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QItemSelection>
#include <QList>
#include <QLocale>
#include <QMetaMethod>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>

namespace PlotKit {

namespace {
// The payload is a run of QStrings written by QDataStream, with no leading count, so a reader
// continues until the stream ends.
const char kListMimeType[] = "application/vnd.text.list";

// The unit getters hand out the addresses of these two when there are no sources. Having static
// storage, they stay valid after the call.
const Units::MeasurementUnit kDefaultUnits(1.0, QStringLiteral("A"), 1.0);
const Units::S kDefaultXUnits(1.0);

// One proxy column. The same model may appear in several entries, each with its own value column.
struct Source
{
    // Two base-class views of one object: model serves the item interface, plot the numeric one.
    // Keeping both spares a cross-cast on every read.
    QAbstractItemModel* model;
    VRXAbstractPlotDataModel* plot;
    int column;
};
} // namespace

// State and helpers behind the proxy. Position i in sources is proxy column i + 1, because column
// 0 is time.
struct VRXMultichannelProxyModelPrivate
{
    explicit VRXMultichannelProxyModelPrivate(VRXMultichannelProxyModel* owner) : q(owner) {}

    // Back pointer, needed for sender() and as the parent offered to new channel models.
    VRXMultichannelProxyModel* q;
    QList<Source> sources;
    // Filled in step with savedProxyIndexes while a layout change is under way: entry i of one
    // belongs to entry i of the other. Persistent indexes are used here because the source updates
    // them while it rearranges itself.
    QList<QPersistentModelIndex> savedSourceIndexes;
    QModelIndexList savedProxyIndexes;
    // Last row announced to views, not a live count. A source may already hold more or fewer rows
    // than this until its signal has been handled.
    int lastRow = 0;

    // Guarded: a factory owned elsewhere may be deleted behind our back.
    QPointer<AbstractChannelModelFactory> factory;

    // Finds the first entry for the model, so a model inserted twice is reported at its leftmost
    // position; -1 means it is not a source.
    int positionOf(const QAbstractItemModel* model) const
    {
        for (int i = 0; i < sources.size(); ++i)
            if (sources.at(i).model == model)
                return i;
        return -1;
    }

    int longestLastRow() const
    {
        // Starting at 0 keeps the header row in place even with no sources or only empty ones.
        // Sources with 101 and 41 rows give 100.
        int last = 0;
        for (const Source& s : sources)
            last = std::max(last, s.model->rowCount() - 1);
        return last;
    }

    // The proxy is a flat table: only top-level rows of a source count.
    QAbstractItemModel* sendingSource(const QModelIndex& parent) const
    {
        if (parent.isValid())
            return nullptr;
        // sender() is only meaningful while a slot runs in response to a signal, so this helper
        // must be called from within such a slot. A sender that is no longer in the list yields
        // null and the caller ignores the signal.
        auto* model = qobject_cast<QAbstractItemModel*>(q->sender());
        return positionOf(model) >= 0 ? model : nullptr;
    }

    void createChannel(const QString& name)
    {
        // Value column used unless the factory writes another one through the pointer.
        int column = 1;
        QAbstractItemModel* model =
            factory ? factory->createChannelModel(QStringList{name}, &column, q) : nullptr;
        // A missing factory, or one that returns null, ends here without effect, because
        // insertSourceModel ignores a null model.
        q->insertSourceModel(sources.size(), model, column);
    }
};

VRXMultichannelProxyModel::VRXMultichannelProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
    , d(new VRXMultichannelProxyModelPrivate(this))
{
    d->factory = new SingleChannelModelFactory;
}

VRXMultichannelProxyModel::~VRXMultichannelProxyModel()
{
    // Connections are cut while d still exists, since the slots read it. Every model in the list
    // is still alive here, as destroyed ones are taken out by _q_sourceDestroyed.
    for (const Source& s : qAsConst(d->sources))
        disconnect(s.model, nullptr, this, nullptr);
    if (d->factory && !d->factory->parent())
        delete d->factory.data();
    delete d;
}

void VRXMultichannelProxyModel::setChannelModelFactory(AbstractChannelModelFactory* factory)
{
    // Without this check, setting the current parentless factory again would delete it and then
    // store the dangling pointer.
    if (factory == d->factory)
        return;
    if (d->factory && !d->factory->parent())
        delete d->factory.data();
    // Null is accepted and leaves the proxy unable to create channels by name. Existing channels
    // are unaffected.
    d->factory = factory;
}

void VRXMultichannelProxyModel::insertSourceModel(int position, QAbstractItemModel* model, int column)
{
    // The plot interface is a separate base, so this is a cross-cast that needs the run-time type.
    // It gives null for a null model as well as for one without the interface.
    auto* plot = dynamic_cast<VRXAbstractPlotDataModel*>(model);
    if (!model || !plot)
        return;
    beginResetModel();
    // An out-of-range position appends: with three sources, both -1 and 7 become 3.
    if (position < 0 || position > d->sources.size())
        position = d->sources.size();
    d->sources.insert(position, Source{model, plot, column});

    using M = QAbstractItemModel;
    using P = VRXMultichannelProxyModel;
    // One set of connections per model, however often it is inserted.
    const Qt::ConnectionType unique = Qt::UniqueConnection;
    connect(model, &M::rowsAboutToBeInserted, this, &P::_q_sourceRowsAboutToBeInserted, unique);
    connect(model, &M::rowsInserted, this, &P::_q_sourceRowsInserted, unique);
    connect(model, &M::rowsAboutToBeRemoved, this, &P::_q_sourceRowsAboutToBeRemoved, unique);
    connect(model, &M::rowsRemoved, this, &P::_q_sourceRowsRemoved, unique);
    connect(model, &M::rowsAboutToBeMoved, this, &P::_q_sourceRowsAboutToBeMoved, unique);
    connect(model, &M::rowsMoved, this, &P::_q_sourceRowsMoved, unique);
    connect(model, &M::columnsAboutToBeInserted, this, &P::_q_sourceColumnsAboutToBeInserted, unique);
    connect(model, &M::columnsInserted, this, &P::_q_sourceColumnsInserted, unique);
    connect(model, &M::columnsAboutToBeRemoved, this, &P::_q_sourceColumnsAboutToBeRemoved, unique);
    connect(model, &M::columnsRemoved, this, &P::_q_sourceColumnsRemoved, unique);
    connect(model, &M::columnsAboutToBeMoved, this, &P::_q_sourceColumnsAboutToBeMoved, unique);
    connect(model, &M::columnsMoved, this, &P::_q_sourceColumnsMoved, unique);
    connect(model, &M::modelAboutToBeReset, this, &P::_q_sourceModelAboutToBeReset, unique);
    connect(model, &M::modelReset, this, &P::_q_sourceModelReset, unique);
    connect(model, &M::dataChanged, this, &P::_q_sourceDataChanged, unique);
    connect(model, &M::headerDataChanged, this, &P::_q_sourceHeaderDataChanged, unique);
    connect(model, &M::layoutAboutToBeChanged, this, &P::_q_sourceLayoutAboutToBeChanged, unique);
    connect(model, &M::layoutChanged, this, &P::_q_sourceLayoutChanged, unique);
    // Sources are not owned: drop one that goes away rather than dangle.
    connect(model, &QObject::destroyed, this, &P::_q_sourceDestroyed, unique);
    // The plot interface offers no signal to connect to by member pointer, so unitsChanged is
    // looked up by its signature in the model's meta-object. A model without that exact signature
    // gives -1 and is simply not forwarded; otherwise its signal is chained directly to the
    // proxy's own.
    const QMetaObject* meta = model->metaObject();
    const int signal = meta->indexOfSignal(
        QMetaObject::normalizedSignature("unitsChanged(const PlotKit::Units::MeasurementUnit*)"));
    const int own = metaObject()->indexOfSignal(
        QMetaObject::normalizedSignature("unitsChanged(const PlotKit::Units::MeasurementUnit*)"));
    if (signal >= 0)
        connect(model, meta->method(signal), this, metaObject()->method(own), unique);

    // Within the reset the row count is free to change; taking the new
    // source's rows now keeps every later row announcement in range.
    d->lastRow = d->longestLastRow();
    sourceModelReset();
    endResetModel();
}

void VRXMultichannelProxyModel::addSourceModel(QAbstractItemModel* model, int column)
{
    insertSourceModel(d->sources.size(), model, column);
}

// Removes every entry of the model in a single reset. The model itself is not deleted.
void VRXMultichannelProxyModel::removeSourceModel(QAbstractItemModel* model)
{
    if (!model || d->positionOf(model) < 0)
        return;
    beginResetModel();
    disconnect(model, nullptr, this, nullptr);
    // Walking backwards keeps the remaining positions valid while entries are removed.
    for (int i = d->sources.size() - 1; i >= 0; --i)
        if (d->sources.at(i).model == model)
            d->sources.removeAt(i);
    d->lastRow = d->longestLastRow();
    sourceModelReset();
    endResetModel();
}

void VRXMultichannelProxyModel::addChannel(const QString& name)
{
    d->createChannel(name);
}

// Names come from the models' "channel" property. Sources without one are left out, so a position
// in this list need not match a column number.
QStringList VRXMultichannelProxyModel::channelNames() const
{
    QStringList names;
    for (const Source& s : qAsConst(d->sources)) {
        const QVariant name = s.model->property("channel");
        if (name.isValid() && !name.toString().isEmpty())
            names << name.toString();
    }
    return names;
}

void VRXMultichannelProxyModel::setChannelNames(const QStringList& names)
{
    for (const QString& name : names)
        d->createChannel(name);
}

void VRXMultichannelProxyModel::setSourceModel(QAbstractItemModel*) {}

int VRXMultichannelProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->lastRow + 1;
}

int VRXMultichannelProxyModel::columnCount(const QModelIndex&) const
{
    return d->sources.size() + 1;
}

bool VRXMultichannelProxyModel::hasChildren(const QModelIndex& parent) const
{
    // The root always has children because the header row exists even without sources; cells never
    // do.
    return !parent.isValid();
}

QModelIndex VRXMultichannelProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // The bound on column is inclusive, because n sources make n + 1 columns.
    if (parent.isValid() || row < 0 || row > d->lastRow || column < 0 || column > d->sources.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex VRXMultichannelProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

Qt::ItemFlags VRXMultichannelProxyModel::flags(const QModelIndex& index) const
{
    // The empty area of a view is the root: let it take drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractItemModel::flags(index);
}

Qt::DropActions VRXMultichannelProxyModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

QStringList VRXMultichannelProxyModel::mimeTypes() const
{
    return QStringList{QString::fromLatin1(kListMimeType), QStringLiteral("text/plain")};
}

// The drop position is ignored, since dropMimeData always adds channels at the right end.
bool VRXMultichannelProxyModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int,
                                                int, const QModelIndex&) const
{
    return data && (action == Qt::CopyAction || action == Qt::LinkAction)
           && (data->hasFormat(QString::fromLatin1(kListMimeType)) || data->hasText());
}

bool VRXMultichannelProxyModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                             const QModelIndex&)
{
    // Following Qt's convention, an ignored action counts as handled and changes nothing.
    if (action == Qt::IgnoreAction)
        return true;
    if (action != Qt::CopyAction && action != Qt::LinkAction)
        return false;
    if (!data)
        return false;
    QStringList names;
    // The list format is preferred when both are offered, so a drag carrying text as well does not
    // add a channel twice.
    if (data->hasFormat(QString::fromLatin1(kListMimeType))) {
        const QByteArray bytes = data->data(QString::fromLatin1(kListMimeType));
        QDataStream stream(bytes);
        while (!stream.atEnd()) {
            QString name;
            stream >> name;
            // A truncated or damaged entry ends the reading, but the names decoded before it are
            // still used.
            if (stream.status() != QDataStream::Ok)
                break;
            // Checked after a name has been read, so exactly 32 names pass without the message and
            // the 33rd triggers it.
            if (names.size() == maxChannelsPerDrop) {
                // Each channel model holds its full sample rings: bound the cost of one drop.
                qDebug().noquote() << "Drop limited to" << maxChannelsPerDrop << "channels";
                break;
            }
            names << name;
        }
    } else if (data->hasText()) {
        // A plain text is one name, however long or many-lined: one channel
        // per drop, and the factory decides whether it knows that channel.
        names << data->text();
    } else {
        return false;
    }
    for (const QString& name : qAsConst(names)) {
        qDebug().noquote() << QStringLiteral("Drop channel ") + name;
        d->createChannel(name);
    }
    return true;
}

// Rows exist only because sources have them and columns only through the source operations, so the
// generic editing calls are refused.
bool VRXMultichannelProxyModel::insertRows(int, int, const QModelIndex&) { return false; }
bool VRXMultichannelProxyModel::insertColumns(int, int, const QModelIndex&) { return false; }
bool VRXMultichannelProxyModel::removeRows(int, int, const QModelIndex&) { return false; }
bool VRXMultichannelProxyModel::removeColumns(int, int, const QModelIndex&) { return false; }

QVariant VRXMultichannelProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    // Header cells take their colour from the column position, counted from 0: column 1 gets
    // colour 0. This overrides whatever background the source would give.
    if (role == Qt::BackgroundRole && index.row() == 0 && index.column() >= 1)
        return QBrush(VRXPlotColors::color(index.column() - 1));
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.model()->data(source, role) : QVariant();
}

// Finds the source cell behind a proxy cell. Several proxy rows can lead to the same source cell,
// so mapping there and back need not return the starting row.
QModelIndex VRXMultichannelProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (d->sources.isEmpty() || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    const int row = proxyIndex.row();
    const int column = proxyIndex.column();
    if (column >= 1 && column <= d->sources.size()) {
        const Source& s = d->sources.at(column - 1);
        // With f = 5, rows 0 to 4 map to themselves and row 9 maps to row 4. With only a header (f
        // = 1) the row is passed on unchanged, so the header is not repeated as if it were a
        // sample.
        const int f = s.model->rowCount();
        // A shorter source keeps showing its newest sample.
        const int sourceRow = (row >= f && f > 1) ? f - 1 : row;
        return s.model->index(sourceRow, s.column);
    }
    if (column == 0) {
        // Time is read from the first source long enough to have this row, so the sources' own
        // time columns are not compared with each other.
        for (const Source& s : qAsConst(d->sources))
            if (s.model->rowCount() > row)
                return s.model->index(row, 0);
    }
    return QModelIndex();
}

QModelIndex VRXMultichannelProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (d->sources.isEmpty() || !sourceIndex.isValid())
        return QModelIndex();
    const int p = d->positionOf(sourceIndex.model());
    if (p < 0)
        return QModelIndex();
    // Column 0 of any source becomes the shared time column, and any other column becomes that
    // source's value column. The row is not checked against lastRow, so callers that need a cell
    // within the table pass the result through index().
    return createIndex(sourceIndex.row(), sourceIndex.column() == 0 ? 0 : p + 1);
}

QItemSelection VRXMultichannelProxyModel::mapSelectionToSource(const QItemSelection& selection) const
{
    QItemSelection result;
    if (d->sources.isEmpty())
        return result;
    for (const QItemSelectionRange& range : selection)
        result.append(QItemSelectionRange(mapToSource(range.topLeft()),
                                          mapToSource(range.bottomRight())));
    return result;
}

QItemSelection VRXMultichannelProxyModel::mapSelectionFromSource(const QItemSelection& selection) const
{
    QItemSelection result;
    if (d->sources.isEmpty())
        return result;
    for (const QItemSelectionRange& range : selection)
        result.append(QItemSelectionRange(mapFromSource(range.topLeft()),
                                          mapFromSource(range.bottomRight())));
    return result;
}

QModelIndexList VRXMultichannelProxyModel::match(const QModelIndex& start, int role,
                                                 const QVariant& value, int hits,
                                                 Qt::MatchFlags flags) const
{
    QModelIndexList result;
    const QModelIndex sourceStart = mapToSource(start);
    for (const Source& s : qAsConst(d->sources)) {
        const QModelIndexList found = s.model->match(sourceStart, role, value, hits, flags);
        for (const QModelIndex& i : found)
            result << mapFromSource(i);
    }
    return result;
}

bool VRXMultichannelProxyModel::SaveDataToFile(const QString& fileName) const
{
    // Refused before the file is opened, so an existing file is not truncated when there is
    // nothing to save.
    if (d->sources.isEmpty() || fileName.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;

    QByteArray out;
    for (int i = 1; i <= d->sources.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        // Each source contributes two fields, each ending in a comma. The data rows keep the same
        // trailing comma so that fields line up with the headings.
        out += "channel_" + n + "_timestamp(s),channel_" + n + ",";
    }
    out += '\n';
    // Numbers, not the cells' display texts: those are rounded for reading.
    // Values are raw (base unit), as in the single-channel file.
    for (int r = 1; r <= d->lastRow; ++r) {
        for (const Source& s : qAsConst(d->sources)) {
            if (r >= s.model->rowCount()) {
                out += ",,";
                continue;
            }
            const Units::MeasurementUnit* unit = s.plot->units();
            const double shown = s.plot->doubleData(r, s.column);
            out += csvTimeText(s.plot->doubleData(r, 0));
            out += ',';
            // doubleData returns the value in the displayed unit, so it is scaled back; without a
            // unit it is written as it is.
            out += csvValueText(unit ? unit->unscale(shown) : shown);
            out += ',';
        }
        out += '\n';
        // Text is collected and written in blocks of about 1 MiB, which limits memory on long
        // recordings without a write per row.
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    const bool written = file.write(out) == out.size();
    // Closing flushes what QFile still buffers, so a full disk may show up only now. The error
    // state is therefore read after close().
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void VRXMultichannelProxyModel::Clear()
{
    for (int i = 0; i < d->sources.size(); ++i)
        d->sources.at(i).plot->Clear();
}

int VRXMultichannelProxyModel::PlotWidthHintPoints() const
{
    // Width hints, units and buffer size all come from the first source, so inserting another
    // model at position 0 changes them for the whole plot.
    return d->sources.isEmpty() ? 256 : d->sources.first().plot->PlotWidthHintPoints();
}

double VRXMultichannelProxyModel::PlotWidthHint() const
{
    return d->sources.isEmpty() ? 0.0 : d->sources.first().plot->PlotWidthHint();
}

const Units::MeasurementUnit* VRXMultichannelProxyModel::units() const
{
    return d->sources.isEmpty() ? &kDefaultUnits : d->sources.first().plot->units();
}

const Units::MeasurementUnit* VRXMultichannelProxyModel::xUnits() const
{
    return d->sources.isEmpty() ? &kDefaultXUnits : d->sources.first().plot->xUnits();
}

int VRXMultichannelProxyModel::MaxBufferSize() const
{
    return d->sources.isEmpty() ? 0 : d->sources.first().plot->MaxBufferSize();
}

// Numeric counterpart of data(): it follows the same repeat-the-newest rule but returns a number
// for every input, with 0.0 for an unknown column or an empty source.
double VRXMultichannelProxyModel::doubleData(int row, int column) const
{
    if (column >= 1 && column <= d->sources.size()) {
        // The header row has no sample, so its number is the column's own position.
        if (row == 0)
            return column;
        const Source& s = d->sources.at(column - 1);
        const int f = s.model->rowCount();
        if (f == 0)
            return 0.0;
        return s.plot->doubleData(std::min(row, f - 1), s.column);
    }
    if (column == 0) {
        // Fallback for a row beyond every source: the newest time of the last source in the list
        // that has samples, or 0.0 if none has.
        double time = 0.0;
        for (const Source& s : qAsConst(d->sources)) {
            const int f = s.model->rowCount();
            if (f > row)
                return s.plot->doubleData(row, 0);
            if (f > 1)
                time = s.plot->doubleData(f - 1, 0);
        }
        return time;
    }
    return 0.0;
}

QwtSeriesData<QPointF>* VRXMultichannelProxyModel::seriesData(int column, int startRow,
                                                              int endRow) const
{
    // Column 0 is the time axis and has no series of its own. The row range is passed to the
    // source unchanged.
    if (column < 1 || column > d->sources.size())
        return nullptr;
    const Source& s = d->sources.at(column - 1);
    return s.plot->seriesData(s.column, startRow, endRow);
}

// These hooks do nothing by default; a subclass overrides them to follow changes in proxy terms.
void VRXMultichannelProxyModel::sourceRowsInserted(const QModelIndex&, int, int) {}
void VRXMultichannelProxyModel::sourceRowsRemoved(const QModelIndex&, int, int) {}
void VRXMultichannelProxyModel::sourceModelReset() {}
void VRXMultichannelProxyModel::sourceDataChanged(const QModelIndex&, const QModelIndex&) {}

// The proxy's rows are the rows of its longest source, at whatever position
// a source inserts or removes its own. So the proxy grows and shrinks only at
// its end, once the source has changed, and tells views of the rows whose
// contents moved with dataChanged. Announcing a source's own row numbers
// would shift the cells of the other sources, which did not move.
void VRXMultichannelProxyModel::_q_sourceRowsAboutToBeInserted(const QModelIndex&, int, int) {}

// If the longest source grows from last row 10 to 12, rows 11 and 12 are inserted. If a shorter
// one gains row 5, nothing is inserted and rows 5 to 10 are reported as changed, because the rows
// past its end repeat its newest value.
void VRXMultichannelProxyModel::_q_sourceRowsInserted(const QModelIndex& parent, int start, int)
{
    if (!d->sendingSource(parent))
        return;
    const int oldLast = d->lastRow;
    const int newLast = d->longestLastRow();
    if (newLast > oldLast) {
        beginInsertRows(QModelIndex(), oldLast + 1, newLast);
        d->lastRow = newLast;
        sourceRowsInserted(parent, oldLast + 1, newLast);
        endInsertRows();
    }
    // Only rows that existed before need this; new ones are read by views as part of the
    // insertion.
    if (start <= oldLast)
        emit dataChanged(index(start, 0), index(oldLast, columnCount() - 1));
}

void VRXMultichannelProxyModel::_q_sourceRowsAboutToBeRemoved(const QModelIndex&, int, int) {}

// Suppose the longest source drops rows 7 to 10 while another still reaches row 8. The proxy then
// removes rows 9 and 10 and reports rows 7 and 8 as changed, since they now repeat the shortened
// source's newest value.
void VRXMultichannelProxyModel::_q_sourceRowsRemoved(const QModelIndex& parent, int start, int)
{
    if (!d->sendingSource(parent))
        return;
    const int oldLast = d->lastRow;
    const int newLast = d->longestLastRow();
    if (newLast < oldLast) {
        beginRemoveRows(QModelIndex(), newLast + 1, oldLast);
        d->lastRow = newLast;
        sourceRowsRemoved(parent, newLast + 1, oldLast);
        endRemoveRows();
    }
    // Compared with the row count after shrinking, so the reported range never names a row that
    // has just been removed.
    if (start <= d->lastRow)
        emit dataChanged(index(std::max(start, 0), 0), index(d->lastRow, columnCount() - 1));
}

// Moves and column changes of a source leave the proxy's shape as it is;
// they reach views as a layout change that carries persistent indexes along.
void VRXMultichannelProxyModel::_q_sourceRowsAboutToBeMoved() { _q_sourceLayoutAboutToBeChanged(); }
void VRXMultichannelProxyModel::_q_sourceRowsMoved() { _q_sourceLayoutChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsAboutToBeInserted() { _q_sourceLayoutAboutToBeChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsInserted() { _q_sourceLayoutChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsAboutToBeRemoved() { _q_sourceLayoutAboutToBeChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsRemoved() { _q_sourceLayoutChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsAboutToBeMoved() { _q_sourceLayoutAboutToBeChanged(); }
void VRXMultichannelProxyModel::_q_sourceColumnsMoved() { _q_sourceLayoutChanged(); }

void VRXMultichannelProxyModel::_q_sourceModelAboutToBeReset()
{
    beginResetModel();
    // Until the reset ends only the header row is addressable, so index() cannot hand out rows the
    // source is discarding.
    d->lastRow = 0;
}

void VRXMultichannelProxyModel::_q_sourceModelReset()
{
    // Recomputed over all sources, because the others kept their rows while this one was reset.
    d->lastRow = d->longestLastRow();
    sourceModelReset();
    endResetModel();
}

void VRXMultichannelProxyModel::_q_sourceDataChanged(const QModelIndex& topLeft,
                                                     const QModelIndex& bottomRight,
                                                     const QVector<int>& roles)
{
    const QModelIndex from = mapFromSource(topLeft);
    const QModelIndex to = mapFromSource(bottomRight);
    // The hook runs even when a corner could not be mapped, so an override must cope with invalid
    // indexes.
    sourceDataChanged(from, to);
    // A source's column 0 maps to the proxy's, its value column further right.
    if (!from.isValid() || !to.isValid())
        return;
    // A change of row 7, columns 0 to 1, in the second source maps to proxy columns 0 and 2. The
    // reported rectangle therefore also covers column 1, which costs a needless repaint but misses
    // nothing. Building the corners with index() drops rows not yet announced.
    const QModelIndex left = index(std::min(from.row(), to.row()), std::min(from.column(), to.column()));
    const QModelIndex right = index(std::max(from.row(), to.row()), std::max(from.column(), to.column()));
    if (left.isValid() && right.isValid())
        emit dataChanged(left, right, roles);
}

void VRXMultichannelProxyModel::_q_sourceHeaderDataChanged(Qt::Orientation orientation, int first,
                                                           int last)
{
    emit headerDataChanged(orientation, first, last);
}

void VRXMultichannelProxyModel::_q_sourceLayoutAboutToBeChanged()
{
    // Emitted before the list is taken, because views may create persistent indexes in response
    // and those must be saved too.
    emit layoutAboutToBeChanged();
    const QModelIndexList proxyIndexes = persistentIndexList();
    for (const QModelIndex& proxyIndex : proxyIndexes) {
        d->savedProxyIndexes << proxyIndex;
        d->savedSourceIndexes << QPersistentModelIndex(mapToSource(proxyIndex));
    }
}

void VRXMultichannelProxyModel::_q_sourceLayoutChanged()
{
    for (int i = 0; i < d->savedProxyIndexes.size(); ++i) {
        // A source cell that no longer exists gives an invalid index with row -1, which index()
        // also rejects, so the persistent index becomes invalid rather than pointing at a wrong
        // cell.
        const QModelIndex moved = mapFromSource(d->savedSourceIndexes.at(i));
        changePersistentIndex(d->savedProxyIndexes.at(i),
                              index(moved.row(), moved.column()));
    }
    // Emptied so that the next layout change starts with fresh pairs.
    d->savedProxyIndexes.clear();
    d->savedSourceIndexes.clear();
    emit layoutChanged();
}

// Runs from the QObject destructor, when the model's derived parts are already gone. Entries are
// therefore matched by address alone and no model function may be called on the object.
void VRXMultichannelProxyModel::_q_sourceDestroyed(QObject* object)
{
    beginResetModel();
    for (int i = d->sources.size() - 1; i >= 0; --i)
        if (static_cast<QObject*>(d->sources.at(i).model) == object)
            d->sources.removeAt(i);
    // Must follow the removal, since longestLastRow() calls rowCount() on every listed source.
    d->lastRow = d->longestLastRow();
    sourceModelReset();
    endResetModel();
}

} // namespace PlotKit
