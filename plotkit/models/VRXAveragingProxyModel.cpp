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

    // No finite average yet, and not known without a look back.
    static constexpr long kNone = -1;
    static constexpr long kUnknown = -2;

    VRXAveragingProxyModel* q;
    // buffers[c - 1][k] is the average of channel column c at source row k +
    // 1. With a depth of 1 the averages are the samples themselves: the
    // buffers stay empty and the source is read.
    std::vector<boost::circular_buffer<double>> buffers;
    // Per channel, the buffer index of the newest finite average, so that a
    // channel of values that are not numbers finds where its average stands
    // without looking back over the whole ring.
    std::vector<long> newestFinite;
    int channels = 0;
    size_t capacity = 0;
    int depth = 1;
    const VRXAbstractPlotDataModel* plotSource = nullptr;

    bool averaging() const { return depth > 1; }

    // Buffers as the source has channels, holding up to its buffer bound;
    // allocated only while a depth above 1 needs them.
    void prepareBuffers()
    {
        buffers.resize(size_t(channels));
        newestFinite.assign(size_t(channels), kNone);
        for (boost::circular_buffer<double>& buffer : buffers) {
            buffer.clear();
            if (buffer.capacity() != capacity)
                buffer.set_capacity(capacity);
        }
    }

    void releaseBuffers()
    {
        std::vector<boost::circular_buffer<double>>().swap(buffers);
        newestFinite.clear();
    }

    // Recomputes channel columns [firstColumn, lastColumn] from source row
    // `fromRow` (>= 1) to the end. Rows outer, channels inner: sources store
    // a sample's channels side by side, so this walks them in memory order.
    void recompute(int firstColumn, int lastColumn, int fromRow)
    {
        firstColumn = std::max(firstColumn, 1);
        lastColumn = std::min(lastColumn, int(buffers.size()));
        if (!averaging() || !q->sourceModel() || !plotSource || firstColumn > lastColumn)
            return;
        const int rows = q->sourceModel()->rowCount(QModelIndex());
        const size_t samples = size_t(std::max(0, rows - 1));
        const size_t start = std::min(size_t(std::max(1, fromRow) - 1), samples);
        const int width = lastColumn - firstColumn + 1;
        // The running average of each column as it stands before row
        // `start`: a sample that is not a finite number is shown as it is
        // for its own row and leaves the average alone.
        std::vector<double> state(static_cast<size_t>(width));
        std::vector<long> newest(static_cast<size_t>(width));
        for (int c = firstColumn; c <= lastColumn; ++c) {
            boost::circular_buffer<double>& buffer = buffers[size_t(c - 1)];
            const size_t held = buffer.size();
            buffer.resize(samples, 0.0);
            // Entries the loop does not write, or the newest one gone.
            long& known = newestFinite[size_t(c - 1)];
            if (start > held || (known >= 0 && size_t(known) >= samples))
                known = kUnknown;
            const long before = newestFiniteBefore(c, start);
            state[size_t(c - firstColumn)] =
                before >= 0 ? buffer[size_t(before)] : std::numeric_limits<double>::quiet_NaN();
            newest[size_t(c - firstColumn)] = before;
        }
        const double weight = 1.0 / depth;
        for (size_t k = start; k < samples; ++k) {
            for (int i = 0; i < width; ++i) {
                const int c = firstColumn + i;
                double& average = state[size_t(i)];
                const double x = plotSource->doubleData(int(k) + 1, c);
                double& entry = buffers[size_t(c - 1)][k];
                if (!std::isfinite(x)) {
                    entry = x;
                    continue;
                }
                average = std::isnan(average) ? x : (1.0 - weight) * average + weight * x;
                entry = average;
                if (std::isfinite(average))
                    newest[size_t(i)] = long(k);
            }
        }
        for (int i = 0; i < width; ++i)
            newestFinite[size_t(firstColumn + i - 1)] = newest[size_t(i)];
    }

    // The buffer index of the last finite average before entry k, kNone
    // when there is none (the average then starts afresh from the next
    // finite sample).
    long newestFiniteBefore(int column, size_t k) const
    {
        const long known = newestFinite[size_t(column - 1)];
        // Entries from the known one up to k are not finite.
        if (known != kUnknown && (known < 0 || size_t(known) < k))
            return known;
        const boost::circular_buffer<double>& buffer = buffers[size_t(column - 1)];
        k = std::min(k, buffer.size());
        while (k > 0) {
            --k;
            if (std::isfinite(buffer[k]))
                return long(k);
        }
        return kNone;
    }

    void recomputeAll(int fromRow)
    {
        recompute(1, int(buffers.size()), fromRow);
    }

    bool isSample(int row, int column) const { return row >= 1 && column >= 1 && column <= channels; }

    bool holds(int row, int column) const
    {
        return isSample(row, column) && size_t(column - 1) < buffers.size()
            && size_t(row - 1) < buffers[size_t(column - 1)].size();
    }

    // The averaged value of a sample cell.
    double value(int row, int column) const
    {
        if (holds(row, column))
            return buffers[size_t(column - 1)][size_t(row - 1)];
        return plotSource ? plotSource->doubleData(row, column) : 0.0;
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
    if (d->averaging()) {
        d->prepareBuffers();
        d->recomputeAll(1);
    } else {
        d->releaseBuffers();
    }
    endResetModel();
}

double VRXAveragingProxyModel::doubleData(int row, int column) const
{
    return d->value(row, column);
}

QVariant VRXAveragingProxyModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && d->isSample(index.row(), index.column()) && d->plotSource) {
        const double value = d->value(index.row(), index.column());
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
    std::fill(d->newestFinite.begin(), d->newestFinite.end(), VRXAveragingProxyModelPrivate::kNone);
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
    for (size_t c = 0; c < d->buffers.size(); ++c) {
        boost::circular_buffer<double>& buffer = d->buffers[c];
        const size_t from = std::min(buffer.size(), size_t(first - 1));
        const size_t n = std::min(buffer.size() - from, size_t(count));
        if (from == 0)
            buffer.erase_begin(n);
        else
            buffer.erase(buffer.begin() + long(from), buffer.begin() + long(from + n));
        long& newest = d->newestFinite[c];
        if (newest >= long(from + n))
            newest -= long(n);
        else if (newest >= long(from))
            newest = from == 0 ? VRXAveragingProxyModelPrivate::kNone : VRXAveragingProxyModelPrivate::kUnknown;
    }
}

void VRXAveragingProxyModel::sourceModelReset()
{
    d->plotSource = sourcePlotModel();
    d->channels = 0;
    d->releaseBuffers();
    if (!sourceModel() || !d->plotSource)
        return;
    const int columns = sourceModel()->columnCount(QModelIndex());
    if (columns < 1)
        return;
    d->channels = columns - 1;
    d->capacity = size_t(std::max(0, d->plotSource->MaxBufferSize()));
    if (!d->averaging())
        return;
    d->prepareBuffers();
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
