#pragma once

#include <qwt_plot_item.h>

namespace PlotKit {

// Fills the whole canvas black below every other item.
class Background : public QwtPlotItem
{
public:
    Background();

    int rtti() const override;
    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;
};

} // namespace PlotKit
