#include "models/VRXAveragingProxyModel.h"

#include "units/MeasurementUnit.h"

#include <boost/circular_buffer.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace PlotKit {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

struct VRXAveragingProxyModelPrivate
{
    explicit VRXAveragingProxyModelPrivate(VRXAveragingProxyModel* owner) : q(owner) {}

    VRXAveragingProxyModel* q;
    // buffers[c - 1][k] is the average of channel column c at source row k + 1.
    std::vector<boost::circular_buffer<double>> buffers;
    int depth = 1;
    const VRXAbstractPlotDataModel* plotSource = nullptr;

    // Recomputes channel columns [firstColumn, lastColumn] from source row
    // `fromRow` (>= 1) to the end. Rows outer, channels inner: sources store
    // a sample's channels side by side, so this walks them in memory order.
    void recompute(int firstColumn, int lastColumn, int fromRow)
    {
        firstColumn = std::max(firstColumn, 1);
        lastColumn = std::min(lastColumn, int(buffers.size()));
        if (!q->sourceModel() || !plotSource || firstColumn > lastColumn)
            return;
        const int rows = q->sourceModel()->rowCount(QModelIndex());
        const size_t samples = size_t(std::max(0, rows - 1));
        for (int c = firstColumn; c <= lastColumn; ++c)
            buffers[size_t(c - 1)].resize(samples, 0.0);
        const double weight = 1.0 / depth;
        const size_t start = size_t(std::max(1, fromRow) - 1);
        // The running average of each column as it stands before row
        // `start`: a sample that is not a finite number is shown as it is
        // for its own row and leaves the average alone.
        std::vector<double> state(size_t(lastColumn - firstColumn + 1));
        for (int c = firstColumn; c <= lastColumn; ++c)
            state[size_t(c - firstColumn)] = averageBefore(buffers[size_t(c - 1)], start);
        for (size_t k = start; k < samples; ++k) {
            for (int c = firstColumn; c <= lastColumn; ++c) {
                boost::circular_buffer<double>& buffer = buffers[size_t(c - 1)];
                double& average = state[size_t(c - firstColumn)];
                const double x = plotSource->doubleData(int(k) + 1, c);
                if (!std::isfinite(x)) {
                    buffer[k] = x;
                    continue;
                }
                if (depth > 1 && !std::isnan(average))
                    average = (1.0 - weight) * average + weight * x;
                else
                    average = x;
                buffer[k] = average;
            }
        }
    }

    // The last finite average before entry k, NaN when there is none (the
    // average then starts afresh from the next finite sample).
    static double averageBefore(const boost::circular_buffer<double>& buffer, size_t k)
    {
        while (k > 0) {
            --k;
            if (std::isfinite(buffer[k]))
                return buffer[k];
        }
        return std::numeric_limits<double>::quiet_NaN();
    }

    void recomputeAll(int fromRow)
    {
        recompute(1, int(buffers.size()), fromRow);
    }

    bool holds(int row, int column) const
    {
        return row >= 1 && column >= 1 && column <= int(buffers.size())
            && size_t(row - 1) < buffers[size_t(column - 1)].size();
    }
};

VRXAveragingProxyModel::VRXAveragingProxyModel(QObject* parent)
    : VRXPlotProxyModel(parent)
    , d(new VRXAveragingProxyModelPrivate(this))
{
}

VRXAveragingProxyModel::~VRXAveragingProxyModel()
{
    delete d;
}

void VRXAveragingProxyModel::setAveraging(int depth)
{
    if (depth <= 0)
        return;
    beginResetModel();
    d->depth = depth;
    d->recomputeAll(1);
    endResetModel();
}

double VRXAveragingProxyModel::doubleData(int row, int column) const
{
    if (d->holds(row, column))
        return d->buffers[size_t(column - 1)][size_t(row - 1)];
    return d->plotSource ? d->plotSource->doubleData(row, column) : 0.0;
}

QVariant VRXAveragingProxyModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && d->holds(index.row(), index.column())) {
        const double value = d->buffers[size_t(index.column() - 1)][size_t(index.row() - 1)];
        const Units::MeasurementUnit* u = units();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return u->formatUnscaled(value);
        case Qt::ToolTipRole:
            return u->formatSuffixUnscaled(value);
        case kDoubleRole:
            return value;
        default:
            break;
        }
    }
    return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
}

void VRXAveragingProxyModel::Clear()
{
    beginResetModel();
    for (boost::circular_buffer<double>& buffer : d->buffers)
        buffer.clear();
    endResetModel();
    // The source announces its own reset, which we forward; kept outside ours
    // so that views never see one reset nested in another.
    if (VRXAbstractPlotDataModel* plot = sourcePlotModel())
        plot->Clear();
}

void VRXAveragingProxyModel::sourceRowsInserted(const QModelIndex&, int first, int)
{
    d->recomputeAll(first);
}

void VRXAveragingProxyModel::sourceRowsRemoved(const QModelIndex&, int first, int last)
{
    // Sources drop their oldest rows; the averages that remain keep their history.
    const int count = last - first + 1;
    if (count <= 0 || first < 1)
        return;
    for (boost::circular_buffer<double>& buffer : d->buffers) {
        const size_t from = std::min(buffer.size(), size_t(first - 1));
        const size_t n = std::min(buffer.size() - from, size_t(count));
        if (from == 0)
            buffer.erase_begin(n);
        else
            buffer.erase(buffer.begin() + long(from), buffer.begin() + long(from + n));
    }
}

void VRXAveragingProxyModel::sourceModelReset()
{
    d->plotSource = sourcePlotModel();
    d->buffers.clear();
    if (!sourceModel() || !d->plotSource)
        return;
    const int columns = sourceModel()->columnCount(QModelIndex());
    if (columns < 1)
        return;
    const size_t capacity = size_t(std::max(0, d->plotSource->MaxBufferSize()));
    d->buffers.resize(size_t(columns - 1));
    for (boost::circular_buffer<double>& buffer : d->buffers)
        buffer.set_capacity(capacity);
    d->recomputeAll(1);
}

void VRXAveragingProxyModel::sourceDataChanged(const QModelIndex& topLeft,
                                               const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int fromRow = std::max(topLeft.row(), 1);
    d->recompute(topLeft.column(), bottomRight.column(), fromRow);
}

} // namespace PlotKit
