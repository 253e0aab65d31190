#include "plots/VRXDiscontinuousPlotCurve.h"

#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace {
const double kGapLimitPixels = 100.0;
}

VRXDiscontinuousPlotCurve::VRXDiscontinuousPlotCurve(const QString& title) : QwtPlotCurve(title) {}

void VRXDiscontinuousPlotCurve::drawCurve(QPainter* painter, int style, const QwtScaleMap& xMap,
                                          const QwtScaleMap& yMap, const QRectF& canvasRect, int from,
                                          int to) const
{
    if (style != Lines) {
        QwtPlotCurve::drawCurve(painter, style, xMap, yMap, canvasRect, from, to);
        return;
    }
    const QwtSeriesData<QPointF>* series = data();
    if (!series)
        return;
    to = std::min(to, int(series->size()) - 1);
    int start = std::max(from, 0);
    while (start <= to) {
        double limit = kGapLimitPixels;
        int i = start;
        QPointF a = series->sample(size_t(i));
        while (i < to) {
            const QPointF b = series->sample(size_t(i) + 1);
            const double dx = xMap.transform(b.x()) - xMap.transform(a.x());
            if (std::isnan(a.y()) || std::isnan(b.y()) || !(dx >= 0 && dx <= limit))
                break;
            limit = std::min(2 * dx, kGapLimitPixels);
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
