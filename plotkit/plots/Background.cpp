/*
 * Paints the plot canvas solid black, whatever the axis scales are.
 */
#include "plots/Background.h"

#include <QPainter>

namespace PlotKit {

void Background::draw(QPainter* painter, const QwtScaleMap&, const QwtScaleMap&, const QRectF& canvasRect) const
{
    painter->fillRect(canvasRect, Qt::black);
}

} // namespace PlotKit
