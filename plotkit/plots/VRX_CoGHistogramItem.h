#pragma once

#include "plots/VRX_HistogramItem.h"

namespace PlotKit {

// The centre of gravity of the segment: of the samples above a fraction of
// the peak (mode 0) or of a window around the peak (mode 1).
class VRX_CoGHistogramItem : public VRX_StatisticsHistogramItem
{
public:
    // options: mode, fraction of the peak, half window in channels.
    VRX_CoGHistogramItem(VRX_HistogramItemAxisWidget* strip, const QVector<double>& options, bool fullStatistics);

    bool calculate(int start, const QVector<float>& values, int axisUpper,
                   const QVector<float>& deviceValues) override;
    QwtText infoText() const override;

    int mode() const { return m_mode; }
    double parameter() const { return m_parameter; }

private:
    int m_mode = 0;
    double m_parameter = 0;
};

} // namespace PlotKit
