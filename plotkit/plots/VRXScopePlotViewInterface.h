#pragma once

#include <QVector>

namespace PlotKit {

// Kinds of histogram statistics items a scope view can show.
enum HistogramItemTypes {
    HistogramGaussabolaFit = 0,
    HistogramCenterOfGravity = 1,
    HistogramGaussianRegression = 2,
    HistogramPrecalculatedDeviceFit = 3,
};

// What the statistics set-up page needs of a scope plot view: nothing but the
// rebuilding of its histogram statistics items. The page notices the
// destruction of implementations that are QObjects.
class VRXScopePlotViewInterface
{
public:
    virtual ~VRXScopePlotViewInterface() = default;

    // Replaces the view's items of this kind by count new ones built with the
    // options and the flag; count 0 only removes.
    virtual void enableHistogramItem(HistogramItemTypes type, int count,
                                     const QVector<double>& options, bool flag) = 0;
};

} // namespace PlotKit
