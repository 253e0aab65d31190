#pragma once

#include "plots/VRX_HistogramItem.h"

namespace PlotKit {

// The Gaussian fitted by weighted least squares to the logarithm of the
// peak region.
class VRX_RegressionHistogramItem : public VRX_FitHistogramItem
{
public:
    // options: fraction of the peak, half window, minimum peak, sum
    // threshold, weight exponent, half window of the goodness of fit.
    VRX_RegressionHistogramItem(VRX_HistogramItemAxisWidget* strip, const QVector<double>& options,
                                bool fullStatistics);

    bool calculate(int start, const QVector<float>& values, int axisUpper,
                   const QVector<float>& deviceValues) override;
    QwtText infoText() const override;

    const RegressionSettings<float>& settings() const { return m_settings; }
    int chi2HalfWindow() const { return m_chi2HalfWindow; }

private:
    RegressionSettings<float> m_settings{0.0f, 1024, 1e-15f, 1e-14f, 2};
    int m_chi2HalfWindow = 5;
};

} // namespace PlotKit
