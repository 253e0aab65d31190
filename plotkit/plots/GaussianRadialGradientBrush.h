#pragma once

#include <QBrush>
#include <QPointF>
#include <QRectF>

class QColor;
class QRadialGradient;

namespace PlotKit {

// One beam spot as a soft Gaussian blob: a radial gradient brush for the
// unit square (object-bounding coordinates) and the square outside which
// it is fully transparent, so that a painter need fill only that.
class GaussianRadialGradientBrush
{
public:
    // A new brush centred on center (unit-square coordinates) whose opacity
    // falls from peakOpacity with the given sigma (in unit-square lengths).
    // The caller owns it.
    static GaussianRadialGradientBrush* create(const QPointF& center, const QColor& color, double peakOpacity,
                                               double sigma);

    GaussianRadialGradientBrush(const GaussianRadialGradientBrush&) = default;
    GaussianRadialGradientBrush& operator=(const GaussianRadialGradientBrush&) = default;

    const QBrush& brush() const { return m_brush; }
    QPointF center() const;
    QRectF boundingRect() const { return m_boundingRect; }

private:
    GaussianRadialGradientBrush(const QRadialGradient& gradient, double sigma);
    // a exp(-x^2 / 2v)
    static double gaussAt(double a, double v, double x);

    QBrush m_brush;
    QRectF m_boundingRect;
};

} // namespace PlotKit
