/*
 * Passes a source plot model through and, while zeroing is on, subtracts a stored offset from each
 * channel column. zeroNow captures the offsets from the source's last row, doubleData subtracts
 * them, and data formats what doubleData returns, so text and number agree. The source pointer is
 * set in sourceModelReset; until that has run, zeroNow does nothing and doubleData gives 0.
 */
#include "models/VRXZeroingProxyModel.h"

#include "units/MeasurementUnit.h"

#include <algorithm>

namespace PlotKit {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

struct VRXZeroingProxyModel::Private
{
    QVector<double> offsets; // offsets[c - 1] for channel column c, base unit
    bool zeroing = false;
    const VRXAbstractPlotDataModel* plotSource = nullptr;
};

VRXZeroingProxyModel::VRXZeroingProxyModel(QObject* parent)
    : VRXPlotProxyModel(parent)
    , d(new Private)
{
}

VRXZeroingProxyModel::~VRXZeroingProxyModel()
{
    delete d;
}

void VRXZeroingProxyModel::zeroNow()
{
    if (!sourceModel() || !d->plotSource)
        return;
    // Row 0 is the header row; with no sample yet there is nothing to zero on.
    const int last = sourceModel()->rowCount(QModelIndex()) - 1;
    if (last < 1)
        return;
    const int columns = sourceModel()->columnCount(QModelIndex());
    beginResetModel();
    d->offsets.resize(std::max(0, columns - 1));
    const Units::MeasurementUnit* u = units();
    // The raw source is read here, not this model's doubleData, so zeroing twice does not build on
    // the old offset. unscale gives the base unit, which doubleData scales back with the units
    // then in force.
    for (int c = 1; c < columns; ++c)
        d->offsets[c - 1] = u->unscale(d->plotSource->doubleData(last, c));
    d->zeroing = true;
    endResetModel();
}

void VRXZeroingProxyModel::zeroClear()
{
    beginResetModel();
    d->zeroing = false;
    endResetModel();
}

double VRXZeroingProxyModel::doubleData(int row, int column) const
{
    if (!d->plotSource)
        return 0.0;
    const double value = d->plotSource->doubleData(row, column);
    // The header row and column 0 pass through unchanged. A reading of 5 with a scaled offset of 2
    // gives 3.
    if (d->zeroing && row >= 1 && column >= 1 && column <= d->offsets.size())
        return value - units()->scale(d->offsets[column - 1]);
    return value;
}

QVariant VRXZeroingProxyModel::data(const QModelIndex& index, int role) const
{
    if (d->zeroing && index.isValid() && index.row() >= 1 && index.column() >= 1) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return units()->formatUnscaled(doubleData(index.row(), index.column()));
        case Qt::ToolTipRole:
            return units()->formatSuffixUnscaled(doubleData(index.row(), index.column()));
        case kDoubleRole:
            return doubleData(index.row(), index.column());
        default:
            break;
        }
    }
    return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
}

void VRXZeroingProxyModel::sourceModelReset()
{
    d->plotSource = sourcePlotModel();
    if (!sourceModel() || !d->plotSource) {
        d->offsets.clear();
        d->zeroing = false;
        return;
    }
    const int columns = sourceModel()->columnCount(QModelIndex());
    // A cleared or refilled source of the same shape stays zeroed.
    if (columns >= 1 && columns - 1 == d->offsets.size())
        return;
    // With another column count the old offsets no longer match their channels, so zeroing ends
    // until the next zeroNow.
    d->offsets.resize(std::max(0, columns - 1));
    d->zeroing = false;
}

} // namespace PlotKit
