/*
 * Turns one channel's cells into the points and runs a Qwt curve reads, and draws a run as one
 * vertical segment per crowded pixel column. A reduction is handed in through setReduction() or
 * made by reduceFor(), which reads the model's rows again when the grid no longer fits the map.
 * Points, runs and rectangle are derived from the cells, so a change to the cells must be followed
 * by build(). The reduction sits in mutable members, which lets a const draw renew it.
 */
#include "plots/VRXReducedSeries.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractItemModel>
#include <QLineF>
#include <QPainter>
#include <qwt_painter.h>

#include <algorithm>
#include <cmath>

namespace PlotKit {

void ReducedCurve::build()
{
    points.clear();
    runs.clear();
    points.reserve(int(cells.size()) * 2);
    // Starting values that the first finite sample replaces. If there is none, top stays above
    // bottom and the rectangle below is made invalid.
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    int runFirstPoint = 0, runFirstCell = 0, runSamples = 0;
    auto closeRun = [&](int lastCell) {
        // The test counts samples, not points: one cell of three samples makes a line even if it
        // yields only two points.
        runs.append(Run{runFirstPoint, points.size() - 1, runSamples > 2, runFirstCell, lastCell});
    };
    for (int i = 0; i < int(cells.size()); ++i) {
        const ReducedCell& c = cells[size_t(i)];
        if (i == 0 || c.runStart) {
            if (i > 0)
                closeRun(i - 1);
            runFirstPoint = points.size();
            runFirstCell = i;
            runSamples = 0;
        }
        runSamples += c.count;
        top = std::min(top, c.finiteLow);
        bottom = std::max(bottom, c.finiteHigh);
        // The first and last sample, and between them the lowest and highest
        // in the order they came.
        points.append(c.first);
        if (c.count == 1)
            continue;
        const int lastAt = c.count - 1;
        const bool lowInside = c.lowAt > 0 && c.lowAt < lastAt;
        const bool highInside = c.highAt > 0 && c.highAt < lastAt;
        // With 5 samples, the highest at 1 and the lowest at 3, the points are first, high, low,
        // last. An extreme at position 0 or 4 is already there as first or last and is not added
        // twice.
        if (lowInside && highInside && c.highAt < c.lowAt) {
            points.append(c.high);
            points.append(c.low);
        } else {
            if (lowInside)
                points.append(c.low);
            if (highInside)
                points.append(c.high);
        }
        points.append(c.last);
    }
    if (!cells.empty())
        closeRun(int(cells.size()) - 1);
    if (!cells.empty() && top <= bottom) {
        const double a = cells.front().first.x();
        const double b = cells.back().last.x();
        // A series that ends earlier than it began still gets a width that is not negative.
        const double left = std::min(a, b);
        boundingRect = QRectF(left, top, std::max(a, b) - left, bottom - top);
    } else {
        boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    }
}

// The negated test also turns away a divisor that is not a number. A positive divisor keeps low
// below high, so the cells stay ordered; the points are copies of cell values and have to be built
// again.
void ReducedCurve::divide(double divisor)
{
    if (!(divisor > 0) || divisor == 1.0)
        return;
    for (ReducedCell& c : cells) {
        for (QPointF* p : {&c.first, &c.low, &c.high, &c.last})
            p->ry() /= divisor;
        c.finiteLow /= divisor;
        c.finiteHigh /= divisor;
    }
    build();
}

VRXReducedSeries::VRXReducedSeries(const VRXAbstractPlotDataModel* model, int column, int firstRow, int lastRow,
                                   double divisor)
    : m_model(model), m_column(column), m_firstRow(firstRow), m_lastRow(lastRow), m_divisor(divisor)
{
}

size_t VRXReducedSeries::size() const
{
    return size_t(m_curve.points.size());
}

QPointF VRXReducedSeries::sample(size_t i) const
{
    return m_curve.points[int(i)];
}

QRectF VRXReducedSeries::boundingRect() const
{
    return m_curve.boundingRect;
}

void VRXReducedSeries::setReduction(const ReductionGrid& grid, ReducedCurve&& curve)
{
    m_curve = std::move(curve);
    // The curve must come in undivided, or its values would be scaled twice.
    m_curve.divide(m_divisor);
    m_grid = grid;
    m_reduced = true;
}

bool VRXReducedSeries::reducedFor(const QwtScaleMap& xMap) const
{
    return m_reduced && m_grid.fits(xMap);
}

void VRXReducedSeries::reduceFor(const QwtScaleMap& xMap) const
{
    if (reducedFor(xMap) || !m_model)
        return;
    // The rows that are still there.
    const auto* items = dynamic_cast<const QAbstractItemModel*>(m_model);
    // A window of rows 100 to 499 over a model that now has 300 rows ends at 299. A model that is
    // no item model gives -1.
    const int last = items ? std::min(m_lastRow, items->rowCount() - 1) : -1;
    VRXIncrementalReduction reduction;
    if (last >= m_firstRow)
        reduction.update(
            xMap, {m_column}, m_firstRow, last, [this](int row) { return m_model->doubleData(row, 0); },
            [this](int row, int column) { return m_model->doubleData(row, column); });
    // With no rows left an empty curve is stored, and it counts as reduced for this grid, so the
    // next draw does not try again.
    ReducedCurve curve = last >= m_firstRow ? ReducedCurve::fromCells(reduction.cells(0)) : ReducedCurve();
    // The cast is sound because setReduction() writes mutable members only.
    const_cast<VRXReducedSeries*>(this)->setReduction(ReductionGrid::forMap(xMap), std::move(curve));
}

namespace {

// Pixels far beyond any canvas stand for values Qwt maps to infinity.
const double kFarPixels = 1e5;

} // namespace

void VRXReducedSeries::drawRun(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                               const Run& run) const
{
    // Where Qwt draws a point: on whole pixels when the painter aligns.
    const bool align = QwtPainter::roundingAlignment(painter);
    auto pixel = [align](const QwtScaleMap& map, double v) {
        const double p = std::clamp(map.transform(v), -kFarPixels, kFarPixels);
        return align ? std::round(p) : p;
    };
    const std::vector<ReducedCell>& cells = m_curve.cells;
    QVector<QLineF> lines;
    QVector<QPointF> dots;
    // A cell adds at most two lines: the step into it and its own column.
    lines.reserve(2 * (run.lastCell - run.firstCell + 1));
    for (int j = run.firstCell; j <= run.lastCell; ++j) {
        const ReducedCell& c = cells[size_t(j)];
        double low = c.low.y();
        double high = c.high.y();
        const double x = pixel(xMap, c.first.x());
        bool column = c.count > 1;
        if (j > run.firstCell) {
            const ReducedCell& before = cells[size_t(j) - 1];
            const double xBefore = pixel(xMap, before.last.x());
            // Neighbouring columns are joined by stretching the segment: if the line leaves the
            // column before at 5 and this cell spans 7 to 9, the segment runs from 5 to 9. Two
            // single samples, or a wider step, get a sloped line instead.
            if ((c.count > 1 || before.count > 1) && std::fabs(x - xBefore) <= 1.0) {
                // Into the next pixel column: the step is part of this
                // column's segment.
                low = std::min(low, before.last.y());
                high = std::max(high, before.last.y());
                column = true;
            } else {
                lines.append(QLineF(xBefore, pixel(yMap, before.last.y()), x, pixel(yMap, c.first.y())));
            }
        }
        if (!column)
            continue;
        const double xc = c.count > 1 ? pixel(xMap, 0.5 * (c.first.x() + c.last.x())) : x;
        const double y1 = pixel(yMap, low);
        const double y2 = pixel(yMap, high);
        // Equal ends leave a segment without height, so it is drawn as a point.
        if (y1 == y2)
            dots.append(QPointF(xc, y1));
        else
            lines.append(QLineF(xc, y1, xc, y2));
    }
    if (!lines.isEmpty())
        painter->drawLines(lines);
    if (!dots.isEmpty())
        painter->drawPoints(dots);
}

} // namespace PlotKit
