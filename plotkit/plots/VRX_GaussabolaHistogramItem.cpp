/*
 * Fits a Gaussian to one segment and reports it with peak, integral, background and goodness of
 * fit. calculate() supplies just the fit step, while runFit() prepares the profile before it and
 * places marker and curve after it. infoText() formats what the last run left behind.
 */
#include "plots/VRX_GaussabolaHistogramItem.h"

#include "plots/OptionValues.h"

namespace PlotKit {

VRX_GaussabolaHistogramItem::VRX_GaussabolaHistogramItem(VRX_HistogramItemAxisWidget* strip,
                                                         const QVector<double>& options, bool fullStatistics)
    : VRX_FitHistogramItem(Qt::cyan, strip, QStringLiteral("Gaussabola Fit"),
                           QStringLiteral("background-color: rgb(112,255,255);margin: 0px;padding: 0px;"
                                          "border: none;"),
                           fullStatistics, 6, true)
{
    // A list of three options sets these values and keeps the default half window, which needs a
    // fourth.
    if (options.size() >= 3) {
        m_minimumPeak = float(options[0]);
        m_carried1 = float(options[1]);
        m_carried2 = float(options[2]);
    }
    if (options.size() >= 4)
        m_chi2HalfWindow = roundedOption(options[3], m_chi2HalfWindow);
}

bool VRX_GaussabolaHistogramItem::calculate(int start, const QVector<float>& values, int axisUpper,
                                            const QVector<float>&)
{
    // The fit object ends with this call; its results stay in the profile it points to.
    return runFit(start, values, axisUpper, m_chi2HalfWindow, [this](GaussianProfile<float>& p, int) {
        GaussabolaFit<float> fit{&p, 0, 0, m_minimumPeak};
        return fit.Compute();
    });
}

QwtText VRX_GaussabolaHistogramItem::infoText() const
{
    return fitLabel([this] {
        return fittedText(QStringLiteral("<pre>Position (%7): <b>%1</b>\nStd. Dev (%8): %2\n        Peak: %3\n"
                                         "    Integral: %4\n         SNR: %5\nNoise Std. Dev (%8): %6\n"
                                         "          %9%10: %11%\n</pre>"));
    });
}

} // namespace PlotKit
