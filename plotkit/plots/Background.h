#pragma once

#include "plots/UserPlotItem.h"

namespace PlotKit {

// Fills the whole canvas black below every other item.
class Background : public UserPlotItem
{
public:
    Background() : UserPlotItem(0.0) {}

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;
};

} // namespace PlotKit
