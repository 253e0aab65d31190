/*
 * Turns an option list into the settings of a weighted logarithmic Gaussian regression, runs that
 * regression on a profile and formats the outcome as a label. The settings are fixed at
 * construction; calculate() then gives runFit() a callback that builds a GaussianRegression over
 * the profile runFit() supplies and returns its result code. infoText() fills a text template
 * through fitLabel() and fittedText(). The device values passed to calculate() are ignored.
 */
#include "plots/VRX_RegressionHistogramItem.h"

#include "plots/OptionValues.h"

namespace PlotKit {

VRX_RegressionHistogramItem::VRX_RegressionHistogramItem(VRX_HistogramItemAxisWidget* strip,
                                                         const QVector<double>& options, bool fullStatistics)
    : VRX_FitHistogramItem(Qt::magenta, strip, QStringLiteral("Gaussian Fit"),
                           QStringLiteral("background-color: rgb(255,171,251);margin: 0px;padding: 0px;"
                                          "border: none;"),
                           fullStatistics, 6, false)
{
    // Options are positional and taken in steps. Three or fewer leave all defaults in place,
    // because the first four are read together; a fifth sets the exponent and a sixth the half
    // window.
    if (options.size() >= 4) {
        m_settings.fraction = float(options[0]);
        m_settings.window = truncatedOption(options[1], m_settings.window);
        m_settings.minimumPeak = float(options[2]);
        m_settings.sumThreshold = float(options[3]);
    }
    if (options.size() >= 5)
        m_settings.exponent = roundedOption(options[4], m_settings.exponent);
    if (options.size() >= 6)
        m_chi2HalfWindow = roundedOption(options[5], m_chi2HalfWindow);
}

bool VRX_RegressionHistogramItem::calculate(int start, const QVector<float>& values, int axisUpper,
                                            const QVector<float>&)
{
    return runFit(start, values, axisUpper, m_chi2HalfWindow, [this](GaussianProfile<float>& p, int n) {
        GaussianRegression<float> fit{&p, 0, 0, m_settings, m_settings.window, n, 0};
        return fit.Fit();
    });
}

QwtText VRX_RegressionHistogramItem::infoText() const
{
    return fitLabel([this] {
        return fittedText(QStringLiteral("<pre>      Position (%7): <b>%1</b>\n      Std. Dev (%8): %2\n"
                                         "              Peak: %3\n          Integral: %4\n"
                                         "               SNR: %5\nNoise Std. Dev (%8): %6\n"
                                         "                %9%10: %11%\n</pre>"));
    });
}

} // namespace PlotKit
