#include "plots/Background.h"

#include <QPainter>

namespace PlotKit {

Background::Background()
{
    setZ(0.0);
}

int Background::rtti() const
{
    return QwtPlotItem::Rtti_PlotUserItem;
}

void Background::draw(QPainter* painter, const QwtScaleMap&, const QwtScaleMap&, const QRectF& canvasRect) const
{
    painter->fillRect(canvasRect, Qt::black);
}

} // namespace PlotKit
