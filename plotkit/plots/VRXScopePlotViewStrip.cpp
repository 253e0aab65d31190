/*
 * Draws the sample rows of a plot model either as a strip that follows the newest sample and can
 * be scrolled back, or as successive full-width sweeps. Both passes sync the cached row times,
 * settle a time window, store it in passStart and passEnd, and hand a row range to plotCurves,
 * which reduces the rows and picks the marker values. Row 0 serves as header, so samples run from
 * row 1 to n, and column c belongs to curve c - 1.
 */
#include "plots/VRXScopePlotView.h"

#include "models/VRXAbstractPlotDataModel.h"
#include "plots/VRXDiscontinuousPlotCurve.h"
#include "plots/VRXReducedSeries.h"
#include "plots/VRXScopePlotViewPrivate.h"
#include "units/MeasurementUnit.h"

#include <QScrollBar>
#include <qwt_plot.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>
#include <tuple>

// The strip and scope passes of VRXScopePlotView: the window over the sample
// rows, the curves reduced to the canvas's pixel columns, the scroll bar.

namespace PlotKit {

using namespace ScopeView;

namespace {

// A window Qwt can map: finite, and wider than nothing.
void usableWindow(double* start, double* end)
{
    if (!std::isfinite(*start))
        *start = std::isfinite(*end) ? *end - 1 : 0;
    // Equal and reversed bounds are caught along with non-finite ones: a window from 5 to 5
    // becomes 5 to 6, and so does 5 to 3.
    if (!std::isfinite(*end) || !(*end > *start))
        *end = *start + 1;
}

} // namespace

double VRXScopePlotView::scrollStepsPerSecond(double history)
{
    // As many steps as an int holds across the whole history, at most the
    // finest.
    const double span = std::fabs(history);
    if (!(span > 0) || !std::isfinite(span))
        return SCROLLBAR_FACTOR;
    // A history of 1e9 seconds allows about 2.1 steps per second, since INT_MAX is about 2.147e9;
    // a shorter history is held at SCROLLBAR_FACTOR once the quotient passes it.
    return std::min(SCROLLBAR_FACTOR, double(INT_MAX) / span);
}

void VRXScopePlotView::detachCurves()
{
    for (int i = 0; i < m_curveCount; ++i)
        m_curves[i]->detach();
}

void VRXScopePlotView::readTimes(int rows)
{
    m_times.sync(d->plotModel, rows);
}

void VRXScopePlotView::forgetTimes()
{
    // Raising the generation makes plotCurves rebuild the shown series even when row range and
    // pixel map are unchanged; forgetRows alone does not do that.
    ++m_modelGeneration;
    forgetRows();
}

void VRXScopePlotView::forgetRows()
{
    m_times.invalidate();
    m_reduction.invalidate();
}

std::pair<int, double> VRXScopePlotView::findStripMarkerTime(double time) const
{
    // Row 0 is the header, so a result of 0 or less means no sample: the caller gets row -1 and
    // its own time back, and the marker keeps its place.
    const int row = m_times.firstFrom(time);
    return row > 0 ? std::pair<int, double>(row, m_times.at(row)) : std::pair<int, double>(-1, time);
}

void VRXScopePlotView::plotCurves(int first, int last, QVector<MarkerData>& markers)
{
    QAbstractItemModel* m = model();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    const int channels = std::min(m_curveCount, m->columnCount() - 1);
    const bool clip = m_plotMode > HistogramMode;
    const bool normalised = m_yScaleMode == NormalizedScale;
    // The map the canvas draws with: the axes as this pass leaves them.
    qwtPlot()->updateAxes();
    QwtScaleMap xMap = qwtPlot()->canvasMap(QwtPlot::xBottom);
    xMap.setScaleInterval(d->passStart, d->passEnd);

    // The curves keep what the last pass made of the same rows when nothing
    // changed since.
    bool reuse = m_curvesGeneration == m_modelGeneration;
    std::vector<int> columns;
    std::vector<VRXDiscontinuousPlotCurve*> shown;
    for (int c = 1; c <= channels; ++c) {
        VRXDiscontinuousPlotCurve* curve = m_curves[c - 1];
        const QModelIndex header = m->index(0, c);
        const QVariant check = m->data(header, Qt::CheckStateRole);
        if (check.isValid() && check.toInt() == Qt::Unchecked) {
            curve->detach();
            continue;
        }
        // One shown curve with another row range, pixel map or scale mode is enough to rebuild
        // them all, since they are filled from one shared reduction.
        const auto* current = dynamic_cast<const VRXReducedSeries*>(curve->data());
        if (!current || current->firstRow() != first || current->lastRow() != last || !current->reducedFor(xMap)
            || (current->divisor() != 1.0) != normalised)
            reuse = false;
        columns.push_back(c);
        shown.push_back(curve);
        curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, clip);
        curve->setPen(QPen(m->data(header, Qt::BackgroundRole).value<QBrush>(), 1, Qt::SolidLine,
                           Qt::SquareCap, Qt::BevelJoin));
        curve->attach(qwtPlot());
    }
    for (int c = channels + 1; c <= m_curveCount; ++c)
        m_curves[c - 1]->detach();

    if (!reuse) {
        // What the last pass reduced stays where the window still covers
        // it; only rows that arrived since are read.
        m_reduction.update(
            xMap, columns, first, last, [this](int row) { return m_times.at(row); },
            [pm](int row, int column) { return pm->doubleData(row, column); });
        const ReductionGrid& grid = m_reduction.grid();
        for (size_t i = 0; i < shown.size(); ++i) {
            ReducedCurve reduced = ReducedCurve::fromCells(m_reduction.cells(i));
            double divisor = 1.0;
            if (normalised) {
                // A curve spanning -4 to 2 has top -4 and height 6, so the divisor is 4 and it
                // plots between -1 and 0.5. An all-zero curve keeps 1, which avoids dividing by
                // zero.
                const QRectF rect = reduced.boundingRect;
                const double largest = std::max(std::fabs(rect.top()), std::fabs(rect.top() + rect.height()));
                if (largest > 0)
                    divisor = largest;
            }
            auto* series = new VRXReducedSeries(pm, columns[i], first, last, divisor);
            series->setReduction(grid, std::move(reduced));
            shown[i]->setData(series);
        }
        m_curvesGeneration = m_modelGeneration;
    }

    const int size = last - first + 1;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int column = columns[i];
        const auto* series = static_cast<const VRXReducedSeries*>(shown[i]->data());
        for (int k = 0; k < 2; ++k) {
            MarkerData& marker = markers[k];
            if (marker.row >= first && marker.row - first < size) {
                const double raw = pm->doubleData(marker.row, column);
                const double y = raw / series->divisor();
                const double own = d->markers[k]->yValue();
                // A marker without a fixed channel takes the curve nearest its present height: at
                // height 3, a curve at 2.8 replaces one at 1.0. A fixed channel accepts its own
                // column only.
                const bool take = d->markerChannels[k] < 0
                    ? std::fabs(y - own) < std::fabs(marker.value - own)
                    : column == d->markerChannels[k];
                if (take) {
                    marker.value = y;
                    marker.rawValue = raw;
                    marker.channel = column;
                }
                // The second marker is tied to the first one's channel. Marker 0 goes first for
                // each curve, so when a nearer curve wins it, marker 1 can move to that same curve
                // in the next turn of this loop.
                if (k == 0)
                    d->markerChannels[1] = marker.channel;
            }
        }
    }
}

void VRXScopePlotView::PlotStripMode()
{
    QwtPlot* plot = qwtPlot();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    const int n = model()->rowCount() - 1;
    QVector<MarkerData> markers(2);
    for (int k = 0; k < 2; ++k)
        markers[k].time = d->markers[k]->xValue();
    if (n < 2) {
        detachCurves();
        d->detachMarkers();
        showHorizontalScrollBar(false);
        plot->updateAxes();
        return;
    }
    readTimes(n);
    const double t0 = m_times.at(1);
    const double tN = m_times.at(n);
    const int w = m_plotWidthPoints;
    const double h = pm->PlotWidthHint();
    QScrollBar* bar = horizontalScrollBar();
    const bool scrolledBack = bar->value() < bar->maximum();
    // The bar's steps as it last set them, and as this history needs them.
    const double shownSteps = m_scrollStepsPerSecond;
    const double s = scrollStepsPerSecond(tN - t0);
    for (MarkerData& marker : markers)
        std::tie(marker.row, marker.time) = findStripMarkerTime(marker.time);

    double start, end;
    if (scrolledBack) {
        start = bar->value() / shownSteps + t0;
        // With no width hint the window is w average sample spacings: 1000 samples over 10 s and w
        // = 400 make 4 s.
        end = h != 0 ? start + h : start + (tN - t0) / n * w;
    } else {
        end = tN;
        // Row n + 1 - w starts the last w samples: for n = 1000 and w = 400 that is row 601. With
        // fewer samples the start lies before t0, so 100 samples over 10 s leave 30 s empty on the
        // left.
        if (n > w)
            start = h == 0 ? m_times.at(n + 1 - w) : tN - h;
        else
            start = h == 0 ? t0 - (tN - t0) / n * (w - n) : tN - h;
    }
    usableWindow(&start, &end);

    const int first = m_times.lastBefore(start);
    const int last = m_times.firstAfter(end);

    d->passStart = start;
    d->passEnd = end;
    plot->setAxisScale(QwtPlot::xBottom, start, end);
    if (first <= last)
        plotCurves(first, last, markers);
    else
        detachCurves();
    showHorizontalScrollBar(t0 < start || scrolledBack);
    for (int k = 0; k < 2; ++k)
        setStripMarker(markers[k], k, {markers[0].row, markers[1].row}, {start, end});
    setStripAxisTitles();
    plot->updateAxes();

    const double span = end - start;
    m_scrollStepsPerSecond = s;
    bar->setRange(0, toScrollSteps((tN - t0 - span) * s));
    bar->setPageStep(toScrollSteps(span * s));
    bar->setSingleStep(std::max(1, toScrollSteps(span * s / w)));
    // A bar at its maximum is what the next pass reads as following the newest sample, so a
    // rescaled, scrolled-back bar is held one step below it. When the steps per second go from 100
    // to 50, a start 20 s into the history moves from 2000 to 1000.
    if (!scrolledBack)
        bar->setValue(bar->maximum());
    else if (s != shownSteps)
        // The same window in the bar's new steps.
        bar->setValue(std::min(bar->maximum() - 1, toScrollSteps((start - t0) * s)));
}

void VRXScopePlotView::PlotScopeMode()
{
    QwtPlot* plot = qwtPlot();
    const int n = model()->rowCount() - 1;
    const int w = m_plotWidthPoints;
    QVector<MarkerData> markers(2);
    for (int k = 0; k < 2; ++k)
        markers[k].time = d->markers[k]->xValue();
    // Waits for a complete sweep: with w = 400 and a sweep starting at row 401, nothing new is
    // drawn until row 800 exists.
    if (n - m_scopeStart + 1 < w) {
        if (n < 2) {
            detachCurves();
            for (const QSharedPointer<QwtPlotMarker>& marker : qAsConst(d->markers))
                marker->setLabel(QwtText());
            plot->updateAxes();
        }
        return;
    }
    readTimes(n);
    const int first = m_scopeStart;
    const int last = m_scopeStart + w - 1;
    double ts = m_times.at(first);
    double te = m_times.at(last);
    // Markers keep their offset from the start of the sweep.
    const double lower = plot->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    // The old lower bound has to be read before the axis is rescaled: a marker at 12 in a sweep
    // from 10 is looked up at 22 when the new sweep starts at 20.
    for (MarkerData& marker : markers)
        std::tie(marker.row, marker.time) = findStripMarkerTime(marker.time - lower + ts);
    usableWindow(&ts, &te);
    d->passStart = ts;
    d->passEnd = te;
    plot->setAxisScale(QwtPlot::xBottom, ts, te);
    plotCurves(first, last, markers);
    m_scopeStart += w;
    for (int k = 0; k < 2; ++k)
        setStripMarker(markers[k], k, {markers[0].row, markers[1].row}, {ts, te});
    setStripAxisTitles();
    plot->updateAxes();
    // When another complete sweep has already arrived, a further pass is requested, so a backlog
    // is worked off sweep by sweep.
    if (n - m_scopeStart + 1 >= w)
        RequestReplot();
}


void VRXScopePlotView::setStripAxisTitles()
{
    QwtPlot* plot = qwtPlot();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    QString y;
    if (m_yScaleMode == NormalizedScale)
        y = tr("Relative Value");
    else
        y = pm->units() ? pm->units()->description() : tr("Number");
    plot->setAxisTitle(QwtPlot::yLeft, boldTitle(y, 10));
    plot->setAxisTitle(QwtPlot::xBottom, boldTitle(pm->xUnits() ? pm->xUnits()->description() : tr("Number"), 8));
}


} // namespace PlotKit
