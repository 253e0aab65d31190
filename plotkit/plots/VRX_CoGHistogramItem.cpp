/*
 * Reduces one channel segment to a centre of gravity and its spread, shown as marker, ticks and
 * label but without a curve. The constructor fixes the method and its one parameter, and
 * calculate() runs that method on a fresh profile. infoText() later reads the results from the
 * same profile.
 */
#include "plots/VRX_CoGHistogramItem.h"

#include "plots/OptionValues.h"

namespace PlotKit {

VRX_CoGHistogramItem::VRX_CoGHistogramItem(VRX_HistogramItemAxisWidget* strip, const QVector<double>& options,
                                           bool fullStatistics)
    : VRX_StatisticsHistogramItem(Qt::green, strip, QStringLiteral("Center of Gravity"),
                                  QStringLiteral("background-color: rgb(113,255,113);margin: 0px;padding: 0px;"
                                                 "border: none;"),
                                  fullStatistics, 3)
{
    // Fewer than three options leave mode 0 with parameter 0. Only the chosen mode's parameter is
    // kept: {0, 0.2, 5} stores 0.2, {1, 0.2, 5} stores 5.
    if (options.size() >= 3) {
        m_mode = roundedOption(options[0], 0) != 0 ? 1 : 0;
        m_parameter = m_mode == 0 ? options[1] : options[2];
    }
}

bool VRX_CoGHistogramItem::calculate(int start, const QVector<float>& values, int axisUpper,
                                     const QVector<float>&)
{
    GaussianProfile<float>& p = startProfile(values);
    const int n = values.size();
    int code;
    if (m_mode == 0) {
        ThresholdCoG<float> cog{&p, 0, 0, float(m_parameter), 0, 0, n};
        code = cog.Compute();
    } else {
        WindowCoG<float> cog{&p, 0, 0, roundedOption(m_parameter, 0), n};
        code = cog.Compute();
    }
    // Runs after a failure too, so that the error text gets a tick to stand on.
    finishCalculation(start, n, axisUpper, code == FitSuccess, code);
    return code == FitSuccess;
}

QwtText VRX_CoGHistogramItem::infoText() const
{
    const QString text = labelText(QStringLiteral("<pre>Error: %1\n%2</pre>"), [this] {
        return QStringLiteral("<pre>Position (%5): <b>%1</b>\nStd. Dev (%6): %2\n    Skewness: %3\n"
                              "    Kurtosis: %4\n</pre>")
            .arg(double(m_position))
            .arg(double(m_profile->sigma))
            .arg(double(m_profile->skewness))
            .arg(double(m_profile->kurtosis))
            .arg(mu(), sigma());
    });
    return QwtText(text, QwtText::AutoText);
}

} // namespace PlotKit
