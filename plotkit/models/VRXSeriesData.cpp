#include "models/VRXSeriesData.h"

#include "models/SourceConnections.h"
#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractItemModel>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace PlotKit {

// The cached rectangle is only trusted while the model has not changed since
// it was computed; the model's signals tell us when it did. Rows appended at
// the end only extend the rectangle, anything else recomputes it.
struct VRXSeriesData::Private
{
    Private(const VRXAbstractPlotDataModel* m, int c, int start, int end, double s)
        : model(m), itemModel(dynamic_cast<const QAbstractItemModel*>(m)), column(c)
        , startRow(start), endRow(end), scale(s)
    {
    }

    const VRXAbstractPlotDataModel* model;
    const QAbstractItemModel* itemModel;
    int column;
    int startRow;
    int endRow;
    double scale;
    bool dirty = true;
    int appendFrom = -1; // first model row appended since the cache was made, -1 none
    SourceConnections connections;
};

namespace {
const QRectF kInvalidRect(0.0, 0.0, -1.0, -1.0);
} // namespace

void VRXSeriesData::connectToModel()
{
    Private* const d = this->d;
    const QAbstractItemModel* m = d->itemModel;
    if (!m)
        return;
    auto invalidate = [d]() { d->dirty = true; };
    d->connections << QObject::connect(m, &QAbstractItemModel::modelReset, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::layoutChanged, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::rowsRemoved, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::rowsMoved, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::columnsInserted, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::columnsRemoved, invalidate)
                   << QObject::connect(m, &QAbstractItemModel::columnsMoved, invalidate);
    d->connections << QObject::connect(
        m, &QAbstractItemModel::rowsInserted,
        [d](const QModelIndex& parent, int first, int last) {
            if (parent.isValid() || d->dirty)
                return;
            const int rowsBefore = d->itemModel->rowCount() - (last - first + 1);
            if (first < rowsBefore)
                d->dirty = true; // rows shifted under the cached rectangle
            else if (d->appendFrom < 0 || first < d->appendFrom)
                d->appendFrom = first;
        });
    d->connections << QObject::connect(
        m, &QAbstractItemModel::dataChanged,
        [d](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            if (!topLeft.isValid() || !bottomRight.isValid()) {
                d->dirty = true;
                return;
            }
            const bool rowsHit = bottomRight.row() >= d->startRow;
            const bool columnsHit = (topLeft.column() <= 0 && bottomRight.column() >= 0)
                || (topLeft.column() <= d->column && bottomRight.column() >= d->column);
            if (rowsHit && columnsHit)
                d->dirty = true;
        });
}

VRXSeriesData::VRXSeriesData(const VRXAbstractPlotDataModel* model, int column, int startRow,
                             int endRow)
    : d(new Private(model, column, startRow, endRow, 1.0))
{
    connectToModel();
}

VRXSeriesData::VRXSeriesData(const VRXSeriesData& other)
    : QwtSeriesData<QPointF>()
    , d(new Private(other.d->model, other.d->column, other.d->startRow, other.d->endRow,
                    other.d->scale))
{
    d->dirty = other.d->dirty;
    d->appendFrom = other.d->appendFrom;
    d_boundingRect = other.d_boundingRect;
    connectToModel();
}

VRXSeriesData::~VRXSeriesData()
{
    delete d;
}

size_t VRXSeriesData::size() const
{
    if (!d->itemModel)
        return 0;
    const int rows = d->itemModel->rowCount();
    long n;
    if (d->endRow < d->startRow || d->endRow >= rows)
        n = long(rows) - d->startRow;
    else
        n = long(d->endRow) - d->startRow + 1;
    // A start row past the end (or before row 0) has nothing to draw.
    if (n < 0 || d->startRow < 0)
        return 0;
    return size_t(n);
}

QPointF VRXSeriesData::sample(size_t i) const
{
    const int row = d->startRow + int(i);
    return QPointF(d->model->doubleData(row, 0), d->model->doubleData(row, d->column) / d->scale);
}

static void extend(QRectF& r, const QPointF& p)
{
    const double left = std::min(r.left(), p.x());
    const double right = std::max(r.right(), p.x());
    const double top = std::min(r.top(), p.y());
    const double bottom = std::max(r.bottom(), p.y());
    r = QRectF(left, top, right - left, bottom - top);
}

QRectF VRXSeriesData::boundingRect() const
{
    const bool valid = d_boundingRect.width() > 0.0 && d_boundingRect.height() > 0.0;
    if (valid && !d->dirty && d->appendFrom < 0)
        return d_boundingRect;

    const size_t n = size();
    if (n == 0) {
        if (d->dirty)
            d_boundingRect = kInvalidRect;
        d->dirty = false;
        d->appendFrom = -1;
        return d_boundingRect;
    }

    size_t from = 0;
    QRectF r;
    if (!d->dirty && d->appendFrom >= 0 && d_boundingRect.width() >= 0.0
        && d_boundingRect.height() >= 0.0) {
        // Only rows appended since the last computation are new.
        from = size_t(std::max(0, d->appendFrom - d->startRow));
        r = d_boundingRect;
    } else {
        const QPointF p0 = sample(0);
        r = QRectF(std::isfinite(p0.x()) ? p0.x() : 0.0, std::isfinite(p0.y()) ? p0.y() : 0.0, 0.0,
                   0.0);
    }
    for (size_t i = from; i < n; ++i) {
        const QPointF p = sample(i);
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            extend(r, p);
    }
    d_boundingRect = r;
    d->dirty = false;
    d->appendFrom = -1;
    return d_boundingRect;
}

void VRXSeriesData::setScale(double s)
{
    if (!(s > 0.0))
        return;
    d->scale = s;
    d_boundingRect = QRectF(0.0, 0.0, 0.0, 0.0);
    d->dirty = true;
}

const VRXAbstractPlotDataModel* VRXSeriesData::model() const { return d->model; }
int VRXSeriesData::column() const { return d->column; }
int VRXSeriesData::startRow() const { return d->startRow; }
double VRXSeriesData::scale() const { return d->scale; }

} // namespace PlotKit
