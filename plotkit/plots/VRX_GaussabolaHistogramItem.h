#pragma once

#include "plots/VRX_HistogramItem.h"

namespace PlotKit {

// The Gaussian through the logarithms of the peak channel and its two
// neighbours.
class VRX_GaussabolaHistogramItem : public VRX_FitHistogramItem
{
public:
    // options: minimum peak, two values kept for the settings, the half
    // window of the goodness of fit.
    VRX_GaussabolaHistogramItem(VRX_HistogramItemAxisWidget* strip, const QVector<double>& options,
                                bool fullStatistics);

    bool calculate(int start, const QVector<float>& values, int axisUpper,
                   const QVector<float>& deviceValues) override;
    QwtText infoText() const override;

    float minimumPeak() const { return m_minimumPeak; }
    int chi2HalfWindow() const { return m_chi2HalfWindow; }

private:
    float m_minimumPeak = 1e-15f;
    float m_carried1 = 1e-14f;
    float m_carried2 = 0.98f;
    int m_chi2HalfWindow = 5;
};

} // namespace PlotKit
