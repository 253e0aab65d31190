#pragma once

#include "plots/VRX_HistogramItem.h"

namespace PlotKit {

// The Gaussian whose centre, sigma and amplitude the device computed for the
// segment; its fifth value is the fit's quality (above 0 for a fit, a
// negative result code or 0 for none).
class VRX_PrecalculatedFitHistogramItem : public VRX_FitHistogramItem
{
public:
    // The options are not read.
    VRX_PrecalculatedFitHistogramItem(VRX_HistogramItemAxisWidget* strip, const QVector<double>& options,
                                      bool fullStatistics);

    bool calculate(int start, const QVector<float>& values, int axisUpper,
                   const QVector<float>& deviceValues) override;
    int deviceValueCount() const override { return 5; }
    QwtText infoText() const override;

    float deviceQuality() const { return m_deviceQuality; }

private:
    float m_deviceQuality = 0;
};

} // namespace PlotKit
