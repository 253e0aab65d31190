#pragma once

// One channel's samples reduced to what a canvas of whole pixel columns can
// show. Qwt draws every point it is given; a line drawn through the first,
// lowest, highest and last sample of each pixel column covers the same
// pixels as one drawn through all of them, so only those are handed over.

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>
#include <QRectF>
#include <QVector>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include "plots/VRXDiscontinuousPlotCurve.h"

namespace PlotKit {

class VRXAbstractPlotDataModel;

// The x side of one reduction, shared by every curve drawn over the same
// rows: each row's time, its pixel on the canvas, the pixel column Qwt rounds
// it to and the step in pixels from the row before.
struct ReductionAxis
{
    template <typename Time>
    void build(const QwtScaleMap& xMap, int firstRow, int lastRow, Time time)
    {
        // Kept between passes: the arrays are as long as the window.
        m_size = std::max(0, lastRow - firstRow + 1);
        if (x.size() < size_t(m_size)) {
            x.resize(size_t(m_size));
            column.resize(size_t(m_size));
            step.resize(size_t(m_size));
        }
        double previous = 0;
        for (int i = 0; i < m_size; ++i) {
            const double t = time(firstRow + i);
            const double p = xMap.transform(t);
            x[size_t(i)] = t;
            column[size_t(i)] = p >= 0.0 ? std::floor(p + 0.5) : std::ceil(p - 0.5);
            step[size_t(i)] = p - previous;
            previous = p;
        }
    }
    int size() const { return m_size; }

    std::vector<double> x;
    std::vector<double> column;
    std::vector<double> step;

private:
    int m_size = 0;
};

// Takes one curve's samples in row order with their x in canvas pixels.
// Runs break where VRXDiscontinuousPlotCurve breaks its line (a pause, a
// step back in time, a value that is not a number); within a run each pixel
// column keeps its first, lowest, highest and last sample.
class CurveReducer
{
public:
    struct Run
    {
        int first;  // points of the run
        int last;
        bool lines; // more than two samples: a line, else dots
    };

    // Sample i of the axis with its value y; samples come in order.
    void add(const ReductionAxis& axis, int i, double y)
    {
        // A value that is not a number ends the run and starts none.
        if (y != y) {
            endRun();
            return;
        }
        if (std::isfinite(y)) {
            if (y < m_top)
                m_top = y;
            if (y > m_bottom)
                m_bottom = y;
        }
        if (!m_inRun || !m_rule.accept(axis.step[size_t(i)]))
            startRun();
        ++m_runSamples;
        const double x = axis.x[size_t(i)];
        Column& c = m_column;
        if (m_columnOpen && axis.column[size_t(i)] == c.key) {
            if (y < c.low.y()) {
                c.low = QPointF(x, y);
                c.lowAt = c.count;
            } else if (y > c.high.y()) {
                c.high = QPointF(x, y);
                c.highAt = c.count;
            }
            c.last = QPointF(x, y);
            ++c.count;
            return;
        }
        openColumn(axis.column[size_t(i)], x, y);
    }
    // Ends the last run; left and right: the x range of the rows.
    void finish(double left, double right);
    // Divides every value (and the rectangle) by divisor; ignored unless > 0.
    void divide(double divisor);

    QVector<QPointF> points;
    QVector<Run> runs;
    // Of the samples whose time and value are finite; invalid without one.
    QRectF boundingRect{0.0, 0.0, -1.0, -1.0};

private:
    struct Column
    {
        double key;
        int count;
        QPointF first, low, high, last;
        int lowAt, highAt;
    };
    void startRun();
    void endRun();
    void openColumn(double key, double x, double y);
    void flushColumn();

    CurveRunRule m_rule;
    bool m_inRun = false;
    int m_runSamples = 0;
    int m_runStart = 0;
    double m_previousPx = 0;
    bool m_columnOpen = false;
    Column m_column{};
    double m_left = 0, m_right = 0;
    double m_top = HUGE_VAL, m_bottom = -HUGE_VAL;
};

// The series a channel's curve draws: a window over rows first to last of one
// column of a plot model, held as its reduction for one x map. Drawn with
// another map (the canvas changed size), it reads the rows again.
class VRXReducedSeries : public QwtSeriesData<QPointF>
{
public:
    using Run = CurveReducer::Run;

    VRXReducedSeries(const VRXAbstractPlotDataModel* model, int column, int firstRow, int lastRow,
                     double divisor);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    const QVector<Run>& runs() const { return m_reduction.runs; }

    // Takes a reduction made for xMap from the same rows.
    void setReduction(const QwtScaleMap& xMap, CurveReducer&& reduction);
    // Reduces the rows again unless the reduction was made for xMap.
    void reduceFor(const QwtScaleMap& xMap) const;
    bool reducedFor(const QwtScaleMap& xMap) const;

    int column() const { return m_column; }
    int firstRow() const { return m_firstRow; }
    int lastRow() const { return m_lastRow; }
    double divisor() const { return m_divisor; }

private:
    const VRXAbstractPlotDataModel* m_model;
    int m_column;
    int m_firstRow;
    int m_lastRow;
    double m_divisor;
    mutable CurveReducer m_reduction;
    mutable QwtScaleMap m_map;
    mutable bool m_reduced = false;
};

// Same scale and paint intervals.
bool sameScaleMap(const QwtScaleMap& a, const QwtScaleMap& b);

} // namespace PlotKit
