#include "tools/VRXAuxDataProxyModel.h"

#include "tools/ColumnBlock.h"

#include "models/VRXPlotColors.h"
#include "units/MeasurementUnit.h"

#include <QBrush>

#include <algorithm>

namespace Tracebench {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

VRXAuxDataProxyModel::VRXAuxDataProxyModel(int firstColumn, int count, const QStringList& names,
                                           QObject* parent)
    : VRXPlotProxyModel(parent)
    , m_first(firstColumn)
    , m_count(std::max(0, count))
    , m_names(names)
{
}

VRXAuxDataProxyModel::~VRXAuxDataProxyModel() = default;

void VRXAuxDataProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // The base takes plot models only and ignores the one it has.
    if (!m_link.accepts(model))
        return;
    m_link.hold(model);
    VRXPlotProxyModel::setSourceModel(model);
    m_link.attach(this, &VRXAuxDataProxyModel::sourceDataChanged);
}

int VRXAuxDataProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count + 1;
}

QModelIndex VRXAuxDataProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount() || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex VRXAuxDataProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourcePlotModel())
        return QModelIndex();
    return ColumnBlock::toSource(m_link.model(), proxyIndex.row(), proxyIndex.column(), m_first);
}

QModelIndex VRXAuxDataProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourcePlotModel() || !sourceIndex.isValid() || sourceIndex.model() != m_link.model())
        return QModelIndex();
    const int column = ColumnBlock::fromSourceColumn(sourceIndex.column(), m_first, m_count);
    if (column < 0)
        return QModelIndex();
    return createIndex(sourceIndex.row(), column, sourceIndex.internalPointer());
}

double VRXAuxDataProxyModel::doubleData(int row, int column) const
{
    const PlotKit::VRXAbstractPlotDataModel* source = sourcePlotModel();
    if (!source || column < 0 || column > m_count)
        return 0.0;
    return source->doubleData(row, column == 0 ? 0 : m_first + column - 1);
}

QVariant VRXAuxDataProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int r = index.row();
    const int c = index.column();
    if (r == 0 && c == 0)
        return QVariant();
    const PlotKit::Units::MeasurementUnit* unit = units();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (c == 0)
            return QString::number(doubleData(r, 0), 'e', 3);
        if (r == 0)
            return c - 1 < m_names.size() ? QVariant(m_names.at(c - 1)) : QVariant();
        return unit ? unit->formatUnscaled(doubleData(r, c)) : QString::number(doubleData(r, c));
    case Qt::ToolTipRole:
        if (c == 0)
            return QString::number(doubleData(r, 0), 'e', 3);
        if (r > 0)
            return unit ? unit->formatSuffixUnscaled(doubleData(r, c)) : QString::number(doubleData(r, c));
        break;
    case Qt::BackgroundRole:
        // The colour of the source channel the column shows.
        if (r == 0)
            return QBrush(PlotKit::VRXPlotColors::color(m_first + c - 2));
        break;
    case Qt::CheckStateRole:
        // Every column of the block is always shown.
        if (r == 0)
            return int(Qt::Checked);
        break;
    case kDoubleRole:
        return doubleData(r, c);
    default:
        break;
    }
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.data(role) : QVariant();
}

bool VRXAuxDataProxyModel::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

void VRXAuxDataProxyModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                             const QVector<int>& roles)
{
    if (!m_link.model() || topLeft.model() != m_link.model())
        return;
    // The proxy columns the changed source columns cover: the time column
    // when it is among them, and the part of the block inside them.
    int left = topLeft.column() == 0 ? 0 : -1;
    int right = left;
    const int lo = std::max(topLeft.column(), m_first);
    const int hi = std::min(bottomRight.column(), m_first + m_count - 1);
    if (lo <= hi) {
        if (left < 0)
            left = ColumnBlock::fromSourceColumn(lo, m_first, m_count);
        right = ColumnBlock::fromSourceColumn(hi, m_first, m_count);
    }
    if (left < 0)
        return;
    const QModelIndex from = index(topLeft.row(), left);
    const QModelIndex to = index(bottomRight.row(), right);
    if (from.isValid() && to.isValid())
        emit dataChanged(from, to, roles);
}

} // namespace Tracebench
