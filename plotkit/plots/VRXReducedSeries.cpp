#include "plots/VRXReducedSeries.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractItemModel>

#include <cmath>

namespace PlotKit {

void CurveReducer::startRun()
{
    endRun();
    m_inRun = true;
    m_rule.restart();
    m_runSamples = 0;
    m_runStart = points.size();
}

void CurveReducer::openColumn(double key, double x, double y)
{
    flushColumn();
    const QPointF p(x, y);
    m_column = Column{key, 1, p, p, p, p, 0, 0};
    m_columnOpen = true;
}

// The column's first and last sample, and between them its lowest and
// highest in the order they came.
void CurveReducer::flushColumn()
{
    if (!m_columnOpen)
        return;
    m_columnOpen = false;
    const Column& c = m_column;
    points.append(c.first);
    if (c.count == 1)
        return;
    const int lastAt = c.count - 1;
    const bool lowInside = c.lowAt > 0 && c.lowAt < lastAt;
    const bool highInside = c.highAt > 0 && c.highAt < lastAt;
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

void CurveReducer::endRun()
{
    if (!m_inRun)
        return;
    flushColumn();
    runs.append(Run{m_runStart, points.size() - 1, m_runSamples > 2});
    m_inRun = false;
}

void CurveReducer::finish(double left, double right)
{
    endRun();
    m_left = std::min(left, right);
    m_right = std::max(left, right);
    if (m_top <= m_bottom)
        boundingRect = QRectF(m_left, m_top, m_right - m_left, m_bottom - m_top);
}

void CurveReducer::divide(double divisor)
{
    if (!(divisor > 0) || divisor == 1.0)
        return;
    for (QPointF& p : points)
        p.ry() /= divisor;
    m_top /= divisor;
    m_bottom /= divisor;
    if (m_top <= m_bottom)
        boundingRect = QRectF(m_left, m_top, m_right - m_left, m_bottom - m_top);
}

VRXReducedSeries::VRXReducedSeries(const VRXAbstractPlotDataModel* model, int column, int firstRow, int lastRow,
                                   double divisor)
    : m_model(model), m_column(column), m_firstRow(firstRow), m_lastRow(lastRow), m_divisor(divisor)
{
}

size_t VRXReducedSeries::size() const
{
    return size_t(m_reduction.points.size());
}

QPointF VRXReducedSeries::sample(size_t i) const
{
    return m_reduction.points[int(i)];
}

QRectF VRXReducedSeries::boundingRect() const
{
    return m_reduction.boundingRect;
}

void VRXReducedSeries::setReduction(const QwtScaleMap& xMap, CurveReducer&& reduction)
{
    m_reduction = std::move(reduction);
    m_map = xMap;
    m_reduced = true;
}

bool VRXReducedSeries::reducedFor(const QwtScaleMap& xMap) const
{
    return m_reduced && sameScaleMap(m_map, xMap);
}

void VRXReducedSeries::reduceFor(const QwtScaleMap& xMap) const
{
    if (reducedFor(xMap) || !m_model)
        return;
    // The rows that are still there.
    const auto* items = dynamic_cast<const QAbstractItemModel*>(m_model);
    const int last = items ? std::min(m_lastRow, items->rowCount() - 1) : -1;
    ReductionAxis axis;
    axis.build(xMap, m_firstRow, last, [this](int row) { return m_model->doubleData(row, 0); });
    CurveReducer reducer;
    for (int i = 0; i < axis.size(); ++i)
        reducer.add(axis, i, m_model->doubleData(m_firstRow + i, m_column));
    reducer.finish(axis.size() > 0 ? axis.x.front() : 0.0, axis.size() > 0 ? axis.x[size_t(axis.size() - 1)] : 0.0);
    reducer.divide(m_divisor);
    const_cast<VRXReducedSeries*>(this)->setReduction(xMap, std::move(reducer));
}

bool sameScaleMap(const QwtScaleMap& a, const QwtScaleMap& b)
{
    return a.s1() == b.s1() && a.s2() == b.s2() && a.p1() == b.p1() && a.p2() == b.p2();
}

} // namespace PlotKit
