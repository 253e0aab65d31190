#pragma once

#include <QPen>

namespace PlotKit {

// The 2 px pen with round caps and joins that the position, split and
// spectrogram overlays draw with.
inline QPen roundPen(const QColor& color, qreal width = 2)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Applies a Y-scale mode of the scope view: 0 scales automatically (the
// factor stays), 3 to 14 zoom from 50 % down to 0.01 %, every other mode
// (1, 2 and values outside 0 to 14) shows the full range.
inline void applyScaleMode(int mode, bool* autoScale, double* scaleFactor)
{
    static const double kFactors[12] = {0.5,  0.2,   0.1,   0.05,   0.02,   0.01,
                                        0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001};
    *autoScale = mode == 0;
    if (mode == 0)
        return;
    *scaleFactor = mode >= 3 && mode <= 14 ? kFactors[mode - 3] : 1.0;
}

} // namespace PlotKit
