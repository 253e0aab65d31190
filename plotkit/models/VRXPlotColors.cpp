#include "models/VRXPlotColors.h"

namespace PlotKit {

const unsigned VRXPlotColors::NUM_SCOPE_COLORS;

const QColor VRXPlotColors::colors[VRXPlotColors::NUM_SCOPE_COLORS] = {
    QColor(Qt::cyan),        QColor(Qt::green),  QColor(Qt::magenta),      QColor(Qt::red),
    QColor(0, 85, 255),      QColor(Qt::yellow), QColor(255, 128, 0),      QColor(179, 102, 255),
};

const QColor VRXPlotColors::kLabelTextColor(255, 255, 200);
const QColor VRXPlotColors::kLabelBackgroundColor(40, 40, 40, 130);

QColor VRXPlotColors::color(int n)
{
    // Two's complement keeps negative channel numbers inside the table too.
    return colors[unsigned(n) & (NUM_SCOPE_COLORS - 1)];
}

QColor VRXPlotColors::labelTextColor()
{
    return kLabelTextColor;
}

QColor VRXPlotColors::labelBackgroundColor()
{
    return kLabelBackgroundColor;
}

} // namespace PlotKit
