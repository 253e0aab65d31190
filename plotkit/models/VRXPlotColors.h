#pragma once

#include <QColor>

namespace PlotKit {

// Channel colours (entry = channel number & 7) and the plot-label colours.
class VRXPlotColors
{
public:
    static const unsigned NUM_SCOPE_COLORS = 8;
    static const QColor colors[NUM_SCOPE_COLORS];

    static QColor color(int n);
    static QColor labelTextColor();
    static QColor labelBackgroundColor();

private:
    VRXPlotColors() = delete;
    static const QColor kLabelTextColor;
    static const QColor kLabelBackgroundColor;
};

} // namespace PlotKit
