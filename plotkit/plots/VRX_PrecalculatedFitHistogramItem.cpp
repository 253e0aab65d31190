/*
 * Shows a Gaussian whose parameters the device has computed, without fitting here. calculate()
 * loads the device values into a fresh profile, and from there the marker, curve and label work as
 * for the other fit kinds. The sign of the quality value decides between a result and an error
 * text.
 */
#include "plots/VRX_PrecalculatedFitHistogramItem.h"

#include "plots/OptionValues.h"

#include <climits>

namespace PlotKit {

VRX_PrecalculatedFitHistogramItem::VRX_PrecalculatedFitHistogramItem(VRX_HistogramItemAxisWidget* strip,
                                                                     const QVector<double>&, bool fullStatistics)
    : VRX_FitHistogramItem(QColor(123, 127, 255), strip, QStringLiteral("Gaussian Fit (Device)"),
                           QStringLiteral("background-color: rgb(123,167,255);margin: 0px;padding: 0px;"
                                          "border: none;"),
                           fullStatistics, 4, false)
{
}

bool VRX_PrecalculatedFitHistogramItem::calculate(int start, const QVector<float>& values, int axisUpper,
                                                  const QVector<float>& deviceValues)
{
    GaussianProfile<float>& p = startProfile(values);
    const int n = values.size();
    m_background.reset();
    m_residual.reset();
    // Values missing from a short list count as 0, so an empty list ends as a failed fit.
    auto value = [&](int j) { return j < deviceValues.size() ? deviceValues[j] : 0.0f; };
    const float quality = value(4);
    if (quality > 0) {
        m_deviceQuality = quality;
        GaussianSetup<float> setup{&p, value(0), value(1), value(2)};
        setup.Apply();
        // No residual is computed, since the label prints the device's quality in place of
        // goodness().
        if (m_fullStatistics)
            runFullStatistics(n, 0, false);
        finishCalculation(start, n, axisUpper, true, FitSuccess);
        m_markerHeight = float(m_height);
    } else {
        // FitSuccess leaves the error text empty, and setFailureText() must come afterwards
        // because this call overwrites that text. A quality of -6 then reads "Noise above
        // threshold.", while 0 reads "Fit failed.".
        finishCalculation(start, n, axisUpper, false, FitSuccess);
        // A quality that is not above 0 is the device's result code, or no
        // fit at all.
        setFailureText(quality < 0 ? codeText(roundedOption(quality, INT_MIN)) : QStringLiteral("Fit failed."));
    }
    // Returned after a failure as well, which only the label reports.
    return true;
}

QwtText VRX_PrecalculatedFitHistogramItem::infoText() const
{
    return fitLabel([this] {
        // The two single calls fill %1 and %2; the last one fills %3 to %9 in the order of its
        // arguments.
        return QStringLiteral("<pre>      Position (%5): <b>%1</b>\n      Std. Dev (%6): %2\n"
                              "               SNR: %3\nNoise Std. Dev (%6): %4\n"
                              "                %7%8: %9%\n</pre>")
            .arg(double(m_position))
            .arg(double(m_profile->sigma))
            .arg(backgroundSignificance(), backgroundSigma(), mu(), sigma(), chi2(), QString(QChar(0x00B2)),
                 QString::number(double(m_deviceQuality), 'f', 1));
    });
}

} // namespace PlotKit
