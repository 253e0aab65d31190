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
    GaussianProfile<float>& p = startProfile(values);
    const int n = values.size();
    m_background.reset();
    m_residual.reset();
    GaussabolaFit<float> fit{&p, 0, 0, m_minimumPeak};
    const int code = fit.Compute();
    const bool found = code == FitSuccess;
    if (found && m_fullStatistics)
        runFullStatistics(n, m_chi2HalfWindow, true);
    finishCalculation(start, n, axisUpper, found, code);
    if (found)
        m_markerHeight = float(m_height);
    return found;
}

QwtText VRX_GaussabolaHistogramItem::infoText() const
{
    QString text = stateText(QStringLiteral("<pre>Fit error: %1\n%2</pre>"));
    if (text.isEmpty()) {
        if (!m_fullStatistics)
            text = shortText();
        else
            text = QStringLiteral("<pre>Position (%7): <b>%1</b>\nStd. Dev (%8): %2\n        Peak: %3\n"
                                  "    Integral: %4\n         SNR: %5\nNoise Std. Dev (%8): %6\n"
                                  "          %9%10: %11%\n</pre>")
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
