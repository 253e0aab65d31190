#pragma once

#include <qwt_plot_curve.h>

namespace PlotKit {

// The curve of one channel: in the line style it does not join samples
// across a pause in time (wider than twice the previous step or than 100
// pixels), a step back in time or a value that is not a number; an isolated
// sample shows as a dot.
class VRXDiscontinuousPlotCurve : public QwtPlotCurve
{
public:
    explicit VRXDiscontinuousPlotCurve(const QString& title = QString());

protected:
    void drawCurve(QPainter* painter, int style, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect, int from, int to) const override;
};

} // namespace PlotKit
