#include "plots/VRXDiscontinuousPlotCurve.h"

#include "plots/VRXReducedSeries.h"

#include <qwt_scale_map.h>

#include <cmath>

namespace PlotKit {

VRXDiscontinuousPlotCurve::VRXDiscontinuousPlotCurve(const QString& title) : QwtPlotCurve(title) {}

void VRXDiscontinuousPlotCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                           const QRectF& canvasRect, int from, int to) const
{
    // A reduced series made for another canvas (or for none yet) reads its
    // rows again for this one before Qwt counts its points.
    if (const auto* reduced = dynamic_cast<const VRXReducedSeries*>(data())) {
        reduced->reduceFor(xMap);
        from = 0;
        to = -1;
    }
    QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
}

void VRXDiscontinuousPlotCurve::drawCurve(QPainter* painter, int style, const QwtScaleMap& xMap,
                                          const QwtScaleMap& yMap, const QRectF& canvasRect, int from,
                                          int to) const
{
    if (style != Lines) {
        QwtPlotCurve::drawCurve(painter, style, xMap, yMap, canvasRect, from, to);
        return;
    }
    if (const auto* reduced = dynamic_cast<const VRXReducedSeries*>(data())) {
        // The runs were found on every sample; what is left of them is drawn
        // as the whole series would be.
        for (const VRXReducedSeries::Run& run : reduced->runs()) {
            if (run.lines)
                reduced->drawRun(painter, xMap, yMap, run);
            else
                drawDots(painter, xMap, yMap, canvasRect, run.first, run.last);
        }
        return;
    }
    const QwtSeriesData<QPointF>* series = data();
    if (!series)
        return;
    to = std::min(to, int(series->size()) - 1);
    int start = std::max(from, 0);
    while (start <= to) {
        CurveRunRule rule;
        int i = start;
        QPointF a = series->sample(size_t(i));
        while (i < to) {
            const QPointF b = series->sample(size_t(i) + 1);
            const double dx = xMap.transform(b.x()) - xMap.transform(a.x());
            if (std::isnan(a.y()) || std::isnan(b.y()) || !rule.accept(dx))
                break;
            ++i;
            a = b;
        }
        if (i - start > 1)
            drawLines(painter, xMap, yMap, canvasRect, start, i);
        else if (!std::isnan(a.y()))
            drawDots(painter, xMap, yMap, canvasRect, start, i);
        start = i + 1;
    }
}

} // namespace PlotKit
