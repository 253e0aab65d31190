#pragma once

#include <qwt_plot_curve.h>

#include <algorithm>

namespace PlotKit {

// When the step from one sample to the next continues a run of the line:
// forward in time and no wider than twice the run's previous step or than
// 100 pixels.
class CurveRunRule
{
public:
    static constexpr double kGapLimitPixels = 100.0;

    void restart() { m_limit = kGapLimitPixels; }
    // dx: the step in pixels; an accepted step sets the limit of the next.
    bool accept(double dx)
    {
        if (!(dx >= 0 && dx <= m_limit))
            return false;
        m_limit = std::min(2 * dx, kGapLimitPixels);
        return true;
    }

private:
    double m_limit = kGapLimitPixels;
};

// The curve of one channel: in the line style it does not join samples
// across a pause in time (wider than twice the previous step or than 100
// pixels), a step back in time or a value that is not a number; an isolated
// sample shows as a dot. Given a VRXReducedSeries it draws that series' runs,
// reduced to the canvas's pixel columns.
class VRXDiscontinuousPlotCurve : public QwtPlotCurve
{
public:
    explicit VRXDiscontinuousPlotCurve(const QString& title = QString());

protected:
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override;
    void drawCurve(QPainter* painter, int style, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect, int from, int to) const override;
};

} // namespace PlotKit
