/*
 * Turns a block of source columns on its side: source column m_first + r becomes table row r, with
 * the header cell in column 0 and the cell of the last source row in column 1. Names are fetched
 * through the base class and the index mapping, while values are read as numbers through
 * LatestValue and formatted here. No sample is cached, so the source's signals only have to tell
 * the views which cells to read again. setSourceModel must run before the table has any rows, and
 * m_source, m_first and m_count together decide which indexes exist.
 */
#include "tools/VRXAnalogInProxyModel.h"

#include "tools/VoltUnit.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <QBrush>
#include <QFont>
#include <QItemSelection>

#include <algorithm>

namespace Tracebench {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

VRXAnalogInProxyModel::VRXAnalogInProxyModel(int firstColumn, int count, QObject* parent)
    : VRXLatestPlotDataProxyModel(parent)
    , m_first(firstColumn)
    , m_count(std::max(0, count))
{
}

VRXAnalogInProxyModel::~VRXAnalogInProxyModel()
{
    // Cuts the connections while the object is still whole; QObject's own destructor would do so
    // only after the members of this class are gone.
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
}

void VRXAnalogInProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Setting the same model again must not connect the handlers a second time.
    if (model == m_source)
        return;
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
    // Set before the base class runs, so that overrides it may call on the way already see the new
    // source.
    m_source = model;
    VRXLatestPlotDataProxyModel::setSourceModel(model);
    if (!model)
        return;
    // The base maps source column c to row c - 1 of a table as wide as the
    // source; this table holds only the block, so its own handlers announce
    // the changes.
    disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this, nullptr);
    disconnect(model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)), this, nullptr);
    // Has to come after the two disconnect calls above: they remove every connection from those
    // signals to this object, and would take these along.
    m_connections << connect(model, &QAbstractItemModel::rowsInserted, this,
                             &VRXAnalogInProxyModel::sourceRowsInserted)
                  << connect(model, &QAbstractItemModel::dataChanged, this,
                             &VRXAnalogInProxyModel::sourceDataChanged);
}

bool VRXAnalogInProxyModel::hasSample() const
{
    // Source row 0 is the header, so the first sample exists once there are two rows.
    return m_source && m_source->rowCount() >= 2;
}

int VRXAnalogInProxyModel::sourceLastRow() const
{
    // Gives -1 without a source or with an empty one, and 0 when only the header row is there.
    return m_source ? m_source->rowCount() - 1 : -1;
}

int VRXAnalogInProxyModel::rowCount(const QModelIndex& parent) const
{
    // The row count depends on the block alone, not on samples, so the rows stand before the first
    // sample arrives and show N/A until then.
    return m_source && !parent.isValid() ? m_count : 0;
}

bool VRXAnalogInProxyModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QModelIndex VRXAnalogInProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_source || parent.isValid() || row < 0 || row >= m_count || column < 0 || column >= 2)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex VRXAnalogInProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!m_source || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    // With m_first = 5, table row 2 stands for source column 7: column 0 maps to its header cell,
    // column 1 to its cell in the last row.
    const int column = m_first + proxyIndex.row();
    switch (proxyIndex.column()) {
    case 0:
        return m_source->index(0, column);
    case 1:
        return m_source->index(sourceLastRow(), column);
    default:
        return QModelIndex();
    }
}

QModelIndex VRXAnalogInProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!m_source || !sourceIndex.isValid() || sourceIndex.model() != m_source || sourceIndex.column() < 1)
        return QModelIndex();
    const int row = sourceIndex.column() - m_first;
    if (row < 0 || row >= m_count)
        return QModelIndex();
    // Row 0 first: with only the header row, the last row is the header.
    if (sourceIndex.row() == 0)
        return index(row, 0);
    if (sourceIndex.row() == sourceLastRow())
        return index(row, 1);
    // Samples older than the last row have no cell in this table.
    return QModelIndex();
}

QItemSelection VRXAnalogInProxyModel::mapSelectionFromSource(const QItemSelection& selection) const
{
    QItemSelection result;
    for (const QItemSelectionRange& range : selection) {
        if (range.model() != m_source)
            continue;
        // Whole rows of the inputs the source selection covers.
        const int first = std::max(range.left(), m_first) - m_first;
        // For a block of source columns 5 to 8, a selection over columns 3 to 6 gives first = 0
        // and last = 1, so table rows 0 and 1 are selected in both columns. The selected source
        // rows play no part. A range outside the block ends with first > last and is skipped.
        const int last = std::min(range.right(), m_first + m_count - 1) - m_first;
        if (first <= last)
            result.append(QItemSelectionRange(index(first, 0), index(last, 1)));
    }
    return result;
}

Qt::ItemFlags VRXAnalogInProxyModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item; Qt's model checks expect no flags there.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

double VRXAnalogInProxyModel::LatestValue(int row, int column) const
{
    // The 0.0 returned without a sample looks like a real reading, which is why data asks
    // hasSample before it formats the value.
    if (column != 1 || row < 0 || row >= m_count || !hasSample())
        return 0.0;
    // The source is held as a plain item model; one that is not a plot data model has no
    // doubleData to ask and also reads as 0.0.
    const auto* plot = dynamic_cast<const PlotKit::VRXAbstractPlotDataModel*>(m_source.data());
    return plot ? plot->doubleData(sourceLastRow(), m_first + row) : 0.0;
}

bool VRXAnalogInProxyModel::SaveDataToFile(const QString& fileName) const
{
    const auto* plot = dynamic_cast<const PlotKit::VRXAbstractPlotDataModel*>(m_source.data());
    return plot && plot->SaveDataToFile(fileName);
}

QVariant VRXAnalogInProxyModel::data(const QModelIndex& index, int role) const
{
    // Only the value column is built here; names and invalid or foreign indexes are left to the
    // base class.
    if (!index.isValid() || index.model() != this || index.column() != 1) {
        if (role == Qt::CheckStateRole)
            return QVariant(); // the inputs are always shown: no check box
        return VRXLatestPlotDataProxyModel::data(index, role);
    }
    const double value = LatestValue(index.row(), 1);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return hasSample() ? VoltUnit().format(value) : QStringLiteral("N/A");
    case Qt::ToolTipRole:
        return hasSample() ? QVariant(VoltUnit().formatSuffix(value)) : QVariant(value);
    case kDoubleRole:
        return value;
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 13);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return QBrush(Qt::black);
    case Qt::ForegroundRole:
        return QBrush(QColor(0, 255, 0));
    default:
        return QVariant();
    }
}

QVariant VRXAnalogInProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    if (role != Qt::DisplayRole)
        return VRXLatestPlotDataProxyModel::headerData(section, orientation, role);
    if (section == 0)
        return tr("Analog");
    // The unit name is read at each call, so the title matches the unit that formats the cells.
    if (section == 1)
        return QStringLiteral("Data (%1)").arg(VoltUnit().name());
    return QVariant();
}

void VRXAnalogInProxyModel::sourceRowsInserted()
{
    // A new newest row: every value cell now shows another sample.
    if (m_count > 0)
        emit dataChanged(index(0, 1), index(m_count - 1, 1));
}

void VRXAnalogInProxyModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                              const QVector<int>& roles)
{
    if (!m_source || topLeft.model() != m_source)
        return;
    // Clips the changed columns to the block and turns them into table rows, as in
    // mapSelectionFromSource.
    const int first = std::max(topLeft.column(), m_first) - m_first;
    const int last = std::min(bottomRight.column(), m_first + m_count - 1) - m_first;
    if (first > last)
        return;
    const int newest = sourceLastRow();
    if (topLeft.row() == 0)
        emit dataChanged(index(first, 0), index(last, 0), roles);
    // Independent of the header test above: a change spanning both the header and the last row
    // announces both columns. With only the header present newest is 0, and no value cell is
    // announced.
    if (newest > 0 && topLeft.row() <= newest && bottomRight.row() >= newest)
        emit dataChanged(index(first, 1), index(last, 1), roles);
}

} // namespace Tracebench
