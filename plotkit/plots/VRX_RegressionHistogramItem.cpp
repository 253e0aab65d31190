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
    GaussianProfile<float>& p = startProfile(values);
    const int n = values.size();
    m_background.reset();
    m_residual.reset();
    GaussianRegression<float> fit{&p, 0, 0, m_settings, m_settings.window, n, 0};
    const int code = fit.Fit();
    const bool found = code == FitSuccess;
    if (found && m_fullStatistics)
        runFullStatistics(n, m_chi2HalfWindow, true);
    finishCalculation(start, n, axisUpper, found, code);
    if (found)
        m_markerHeight = float(m_height);
    return found;
}

QwtText VRX_RegressionHistogramItem::infoText() const
{
    QString text = stateText(QStringLiteral("<pre>Fit error: %1\n%2</pre>"));
    if (text.isEmpty()) {
        if (!m_fullStatistics)
            text = shortText();
        else
            text = QStringLiteral("<pre>      Position (%7): <b>%1</b>\n      Std. Dev (%8): %2\n"
                                  "              Peak: %3\n          Integral: %4\n               SNR: %5\n"
                                  "Noise Std. Dev (%8): %6\n                %9%10: %11%\n</pre>")
                       .arg(double(m_position))
                       .arg(double(m_profile->sigma))
                       .arg(double(m_markerHeight), 0, 'e', 3)
                       .arg(double(m_profile->integral), 0, 'e', 3)
                       .arg(backgroundSignificance(), backgroundSigma(), mu(), sigma(),
                            QString(QChar(0x03C7)), QString(QChar(0x00B2)), goodness());
    }
    return QwtText(withEnergy(text), QwtText::AutoText);
}

} // namespace PlotKit
