/*
 * Builds a radial gradient that follows a Gaussian curve, together with the square that holds its
 * visible part. create samples gaussAt into gradient stops and hands the result to the private
 * constructor, which derives the square from the same reach.
 */
#include "plots/GaussianRadialGradientBrush.h"

#include <QColor>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace {
// Beyond 2.6 sigma a spot adds less than 4 % of its peak.
const double kReach = 2.6;
// The gradient is linear between stops, so this sets how closely it follows the curve.
const int kSteps = 56;
} // namespace

GaussianRadialGradientBrush* GaussianRadialGradientBrush::create(const QPointF& center, const QColor& color,
                                                                 double peakOpacity, double sigma)
{
    QRadialGradient gradient(center, 1.0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(1.0, clear);
    // A spot that cannot be drawn (no opacity, no size, no place) is clear
    // and covers nothing.
    const bool drawn = std::fabs(peakOpacity) > 1e-12 && sigma > 0 && std::isfinite(sigma)
        && std::isfinite(center.x()) && std::isfinite(center.y());
    if (!drawn) {
        gradient.setColorAt(0.0, clear);
        return new GaussianRadialGradientBrush(gradient, 0.0);
    }
    for (int i = 0; i <= kSteps; ++i) {
        const double r = double(i) / kSteps;
        // The first stop past the reach is clear and ends the loop. With sigma 0.1 the reach is
        // 0.26, so stops 0 to 14 are coloured and stop 15 is clear.
        if (r >= kReach * sigma) {
            gradient.setColorAt(r, clear);
            break;
        }
        QColor stop = color;
        stop.setAlphaF(std::clamp(gaussAt(peakOpacity, sigma * sigma, r), 0.0, 1.0));
        gradient.setColorAt(r, stop);
    }
    return new GaussianRadialGradientBrush(gradient, sigma);
}

GaussianRadialGradientBrush::GaussianRadialGradientBrush(const QRadialGradient& gradient, double sigma)
    : m_brush(gradient)
{
    // A sigma of 0 gives an empty square, which is how an undrawable spot covers nothing.
    const double side = 2 * kReach * sigma;
    m_boundingRect = QRectF(gradient.center().x() - side / 2, gradient.center().y() - side / 2, side, side);
}

QPointF GaussianRadialGradientBrush::center() const
{
    // The cast holds because the private constructor builds the brush from a QRadialGradient.
    return static_cast<const QRadialGradient*>(m_brush.gradient())->center();
}

double GaussianRadialGradientBrush::gaussAt(double a, double v, double x)
{
    return a * std::exp(-0.5 * x * x / v);
}

} // namespace PlotKit
