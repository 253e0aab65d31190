#pragma once

// One channel's samples reduced to what a canvas of whole pixel columns can
// show (see VRXIncrementalReduction), as the series its curve draws.

#include "plots/VRXIncrementalReduction.h"

#include <QRectF>
#include <QVector>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include <vector>

class QPainter;

namespace PlotKit {

class VRXAbstractPlotDataModel;

// A channel's cells with the runs of the line they make and the points Qwt
// reads: per cell its first sample, then its lowest and highest in the order
// they came when they lie between, then its last.
struct ReducedCurve
{
    struct Run
    {
        int first; // points of the run
        int last;
        bool lines; // more than two samples: a line, else dots
        int firstCell;
        int lastCell;
    };

    template <typename Cells>
    static ReducedCurve fromCells(const Cells& cells);
    // Divides every value (and the rectangle) by divisor; ignored unless > 0.
    void divide(double divisor);

    std::vector<ReducedCell> cells;
    QVector<QPointF> points;
    QVector<Run> runs;
    // Of the samples whose time and value are finite; invalid without one.
    QRectF boundingRect{0.0, 0.0, -1.0, -1.0};

private:
    void build();
};

// The series a channel's curve draws: a window over rows first to last of one
// column of a plot model, held as its reduction for one grid. Drawn with a map
// the grid does not fit (the canvas changed size), it reads the rows again.
class VRXReducedSeries : public QwtSeriesData<QPointF>
{
public:
    using Run = ReducedCurve::Run;

    VRXReducedSeries(const VRXAbstractPlotDataModel* model, int column, int firstRow, int lastRow,
                     double divisor);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    const QVector<Run>& runs() const { return m_curve.runs; }
    const ReducedCurve& curve() const { return m_curve; }

    // Takes a reduction made on grid from the same rows (values not divided).
    void setReduction(const ReductionGrid& grid, ReducedCurve&& curve);
    // Reduces the rows again unless the reduction fits xMap.
    void reduceFor(const QwtScaleMap& xMap) const;
    bool reducedFor(const QwtScaleMap& xMap) const;

    // Draws a run of lines: each pixel column that holds more than one
    // sample as one vertical segment from its lowest to its highest value,
    // stretched to where the line comes in from the column before.
    void drawRun(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const Run& run) const;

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
    mutable ReducedCurve m_curve;
    mutable ReductionGrid m_grid;
    mutable bool m_reduced = false;
};

template <typename Cells>
ReducedCurve ReducedCurve::fromCells(const Cells& cells)
{
    ReducedCurve curve;
    curve.cells.assign(cells.begin(), cells.end());
    curve.build();
    return curve;
}

} // namespace PlotKit
