/*
 * Turns the profile of a segment into a marker, sigma ticks, a curve for the fit kinds, and a text
 * that the strip draws as the label of a major tick. In a pass calculate() comes first and ends in
 * finishCalculation(); attach() then shows the result and merges the ticks into the strip. The
 * items of a strip share its ScaleDraw, so the segment starting at channel 0 must be attached
 * first: it replaces the ScaleDraw, and with it the ticks and items gathered before.
 */
#include "plots/VRX_HistogramItem.h"

#include "plots/VRX_HistogramItemAxisWidget.h"

#include <QPen>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>

namespace PlotKit {

VRX_HistogramItem::VRX_HistogramItem(const QColor& colour, bool fullStatistics)
    : m_colour(colour), m_fullStatistics(fullStatistics)
{
}

VRX_HistogramItem::~VRX_HistogramItem() = default;

void VRX_HistogramItem::toggleDRWB(bool) {}

void VRX_HistogramItem::upload_DRWB_calibration_table(std::vector<double>*) {}

VRX_StatisticsHistogramItem::ScaleDraw::~ScaleDraw() = default;

// The position that finishCalculation() stored as a major tick comes back here as the value, which
// is how a tick finds its item. A tick that matches no item gets the plain number.
QwtText VRX_StatisticsHistogramItem::ScaleDraw::label(double value) const
{
    for (const VRX_StatisticsHistogramItem* item : items)
        if (qFuzzyCompare(double(item->position()), value))
            return item->infoText();
    return QwtText(QString::number(value, 'g', 6));
}

VRX_StatisticsHistogramItem::VRX_StatisticsHistogramItem(const QColor& colour, VRX_HistogramItemAxisWidget* strip,
                                                         const QString& title, const QString& styleSheet,
                                                         bool fullStatistics, int fullFillerLines)
    : VRX_HistogramItem(colour, fullStatistics)
    , m_axisWidget(strip)
    , m_marker(new QwtPlotMarker)
    , m_fullFillerLines(fullFillerLines)
{
    m_marker->setLineStyle(QwtPlotMarker::VLine);
    m_marker->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    m_marker->setSpacing(12);
    m_marker->setLinePen(QPen(QBrush(colour), 0, Qt::DashDotLine, Qt::SquareCap, Qt::BevelJoin));
    m_marker->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(Qt::yellow), QPen(Qt::yellow), QSize(5, 5)));
    if (strip) {
        strip->setStyleSheet(styleSheet);
        strip->setText(title);
    }
    for (int type : {QwtScaleDiv::MinorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MajorTick})
        m_scaleDiv.setTicks(type, QList<double>());
}

// The strip's ScaleDraw holds a bare pointer to this item, which must be gone before the item is.
// Deleting the marker also takes it off its plot.
VRX_StatisticsHistogramItem::~VRX_StatisticsHistogramItem()
{
    removeFromStrip();
    delete m_marker;
}

void VRX_StatisticsHistogramItem::removeFromStrip()
{
    if (!m_axisWidget)
        return;
    // The strip has an ordinary scale draw until the first updateScale(), and then the cast gives
    // null.
    if (auto* draw = dynamic_cast<ScaleDraw*>(m_axisWidget->scaleWidget()->scaleDraw()))
        draw->items.remove(this);
}

void VRX_StatisticsHistogramItem::attach(QwtPlot* plot)
{
    // Without a profile calculate() has not run yet, and there is no position to show.
    if (!m_profile)
        return;
    m_marker->attach(plot);
    updateScale(plot);
}

void VRX_StatisticsHistogramItem::detach()
{
    removeFromStrip();
    m_marker->detach();
}

// labelText() takes an empty text to mean that there is no error.
QString VRX_StatisticsHistogramItem::codeText(int code)
{
    switch (code) {
    case FitTooFewSamples:
        return QStringLiteral("Not enough channels.");
    case FitPeakBelowMinimum:
        return QStringLiteral("Peak below threshold.");
    case FitPeakOnEdge:
        return QStringLiteral("Peak on edge.");
    case FitSumNotPositive:
        return QStringLiteral("Signal below threshold.");
    case FitPeakRegionTooSmall:
        return QStringLiteral("Not enough peak channels.");
    case -6:
        return QStringLiteral("Noise above threshold.");
    case FitSingular:
    case FitCurvatureNotNegative:
        return QStringLiteral("Regression failed.");
    default:
        return QString();
    }
}

// The reference, and pointers taken from it, hold until the next call, which destroys this
// profile.
GaussianProfile<float>& VRX_StatisticsHistogramItem::startProfile(const QVector<float>& values)
{
    m_profile.reset();
    // The profile keeps its own copy: the label reads it until the next pass.
    std::vector<float> copy(values.begin(), values.end());
    m_profile.reset(new GaussianProfile<float>(copy.data(), int(copy.size()), 1, -1, -1, -1));
    return *m_profile;
}

void VRX_StatisticsHistogramItem::finishCalculation(int start, int count, int axisUpper, bool success, int code)
{
    const GaussianProfile<float>& p = *m_profile;
    QList<double> major, medium, minor;
    double height = 0;
    if (success) {
        // The start and the mean count from 0, the axis counts channels from 1: start 64 and mean
        // 10.5 give 75.5.
        m_position = float(start + p.mean + 1);
        if (p.valid)
            height = double(p.area) * double(p.normFactor);
        const double s = p.sigma;
        // At position 75.5 with sigma 2, the medium ticks mark one sigma at 73.5 and 77.5, the
        // minor ticks three sigma at 69.5 and 81.5.
        medium << m_position - s << m_position + s;
        minor << m_position - 3 * s << m_position + 3 * s;
    } else {
        // The error text needs a major tick as well, so it goes to the middle of the segment:
        // start 64 and count 64 give 96.
        m_position = float(start + count / 2);
    }
    major << m_position;
    m_height = height;
    m_marker->setValue(m_position, height);
    m_scaleDiv = QwtScaleDiv(0, axisUpper, minor, medium, major);

    QVector<double> x, y;
    // Four points per channel, both ends of the segment left out: start 0 and count 64 give 255
    // points from 0.25 to 63.75. Without a valid result they are all zero, which flattens the
    // curve of the previous pass.
    const int first = 4 * start + 1;
    const int last = 4 * (start + count) - 1;
    for (int k = first; k <= last; ++k) {
        const double at = k / 4.0;
        const double d = at - start - 1 - p.mean;
        x << at;
        y << (success && p.valid ? double(p.area) * p.normFactor * std::exp(p.exponentFactor * d * d) : 0.0);
    }
    setCurve(x, y);
    m_firstSegment = start == 0;
    m_errorText = codeText(code);
}

// For kinds without a curve; finishCalculation() makes the call for them too.
void VRX_StatisticsHistogramItem::setCurve(const QVector<double>&, const QVector<double>&) {}

void VRX_StatisticsHistogramItem::updateScale(QwtPlot* plot)
{
    if (!m_axisWidget)
        return;
    // The plot's current x range replaces the one from finishCalculation(), so the strip stays in
    // line with a zoomed plot.
    m_scaleDiv.setInterval(plot->axisScaleDiv(QwtPlot::xBottom).interval());
    QwtScaleWidget* widget = m_axisWidget->scaleWidget();
    auto* draw = dynamic_cast<ScaleDraw*>(widget->scaleDraw());
    if (m_firstSegment || !draw) {
        // The widget takes ownership of the new draw and deletes the one it had.
        draw = new ScaleDraw;
        widget->setScaleDraw(draw);
        m_axisWidget->show();
    } else {
        // Every segment drawn so far keeps its ticks in the strip.
        for (int type : {QwtScaleDiv::MinorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MajorTick})
            m_scaleDiv.setTicks(type, draw->scaleDiv().ticks(type) + m_scaleDiv.ticks(type));
    }
    draw->items.insert(this);
    // setScaleDiv() does nothing when the ticks are unchanged, yet the texts may differ. The
    // cached labels are therefore dropped here and measured again by relayoutScale().
    draw->dropLabels();
    widget->setScaleDiv(m_scaleDiv);
    m_axisWidget->relayoutScale();
}

QString VRX_StatisticsHistogramItem::filler() const
{
    return QString(m_fullStatistics ? m_fullFillerLines : 1, QLatin1Char('\n'));
}

QString VRX_StatisticsHistogramItem::labelText(const QString& errorFormat,
                                               const std::function<QString()>& fullText) const
{
    // The fullText callbacks dereference m_profile, so this test has to come before them.
    if (!m_profile)
        return QStringLiteral("<pre>N/A\n%1</pre>").arg(filler());
    if (!m_errorText.isEmpty())
        return errorFormat.arg(m_errorText, filler());
    if (m_fullStatistics)
        return fullText();
    // Each single arg() fills the lowest marker left, so the order of the calls decides which
    // value lands where; the last call fills %3 and %4 together.
    return QStringLiteral("<pre>Position (%3): <b>%1</b>\nStd. Dev (%4): %2\n</pre>")
        .arg(double(m_position))
        .arg(double(m_profile->sigma))
        .arg(mu(), sigma());
}

QString VRX_StatisticsHistogramItem::mu()
{
    return QString(QChar(0x03BC));
}

QString VRX_StatisticsHistogramItem::sigma()
{
    return QString(QChar(0x03C3));
}

VRX_FitHistogramItem::VRX_FitHistogramItem(const QColor& colour, VRX_HistogramItemAxisWidget* strip,
                                           const QString& title, const QString& styleSheet, bool fullStatistics,
                                           int fullFillerLines, bool lastEntryUsable)
    : VRX_StatisticsHistogramItem(colour, strip, title, styleSheet, fullStatistics, fullFillerLines)
    , m_curve(new QwtPlotCurve(QStringLiteral("Gaussian Fit")))
    , m_lastEntryUsable(lastEntryUsable)
{
    m_curve->setPen(QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
}

VRX_FitHistogramItem::~VRX_FitHistogramItem()
{
    delete m_curve;
}

void VRX_FitHistogramItem::attach(QwtPlot* plot)
{
    // The base class tests this too, but only after the curve would have been attached.
    if (!m_profile)
        return;
    m_curve->attach(plot);
    VRX_StatisticsHistogramItem::attach(plot);
}

void VRX_FitHistogramItem::detach()
{
    VRX_StatisticsHistogramItem::detach();
    m_curve->detach();
}

void VRX_FitHistogramItem::toggleDRWB(bool on)
{
    m_drwbEnabled = on;
}

void VRX_FitHistogramItem::upload_DRWB_calibration_table(std::vector<double>* table)
{
    m_drwbTable = table;
}

void VRX_FitHistogramItem::setCurve(const QVector<double>& x, const QVector<double>& y)
{
    m_curve->setSamples(x, y);
}

// The fit writes into the profile, the full statistics read the fitted profile, and
// finishCalculation() draws from it, so these steps must keep their order.
bool VRX_FitHistogramItem::runFit(int start, const QVector<float>& values, int axisUpper, int chi2HalfWindow,
                                  const std::function<int(GaussianProfile<float>&, int)>& fit)
{
    GaussianProfile<float>& p = startProfile(values);
    const int n = values.size();
    // Dropped before the fit, so that a label cannot show the background or residual of an earlier
    // pass.
    m_background.reset();
    m_residual.reset();
    const int code = fit(p, n);
    const bool found = code == FitSuccess;
    if (found && m_fullStatistics)
        runFullStatistics(n, chi2HalfWindow, true);
    finishCalculation(start, n, axisUpper, found, code);
    // The peak printed by fittedText(); a failed fit leaves the old value, which the error text
    // hides.
    if (found)
        m_markerHeight = float(m_height);
    return found;
}

QwtText VRX_FitHistogramItem::fitLabel(const std::function<QString()>& fullText) const
{
    return QwtText(withEnergy(labelText(QStringLiteral("<pre>Fit error: %1\n%2</pre>"), fullText)), QwtText::AutoText);
}

// The first four calls fill %1 to %4, and the last one fills %5 to %11 in the order of its
// arguments. A format has to number its markers to match.
QString VRX_FitHistogramItem::fittedText(const QString& format) const
{
    return format.arg(double(m_position))
        .arg(double(m_profile->sigma))
        .arg(double(m_markerHeight), 0, 'e', 3)
        .arg(double(m_profile->integral), 0, 'e', 3)
        .arg(backgroundSignificance(), backgroundSigma(), mu(), sigma(), chi2(), QString(QChar(0x00B2)), goodness());
}

QString VRX_FitHistogramItem::chi2()
{
    return QString(QChar(0x03C7));
}

// Both objects keep a pointer to the current profile, so runFit() discards them when it starts a
// new one.
void VRX_FitHistogramItem::runFullStatistics(int count, int chi2HalfWindow, bool withResidual)
{
    m_background.reset(new BackgroundEstimate<float>{m_profile.get(), 3, 0, 0, 0, 0, 0, 1, 0, 0});
    m_background->Compute();
    if (withResidual) {
        m_residual.reset(new FitResidual<float>{m_profile.get(), 0, 0, chi2HalfWindow, count, 0});
        m_residual->Compute();
    }
}

// Position 2.25 gives h = 3 and weight 0.25, hence t[1] + 0.25 * (t[2] - t[1]). Positions up to 1
// have no lower neighbour and give false. Above the highest usable entry the last pair is extended
// in a straight line: with highest = 64, position 64.5 gets weight 1.5.
bool VRX_FitHistogramItem::energyAt(double position, double* energy) const
{
    if (!m_drwbTable || !std::isfinite(position))
        return false;
    const std::vector<double>& t = *m_drwbTable;
    const long long entries = (long long)t.size();
    const long long highest = m_lastEntryUsable ? entries : entries - 1;
    if (highest < 2)
        return false;
    // Clamped while still a double, because converting a huge value to an integer would be
    // undefined; NaN and infinity were turned away above.
    const double h = std::clamp(std::ceil(position), 1.0, double(highest));
    const long long i = (long long)h;
    if (i < 2)
        return false;
    // From entry i - 2 at position h - 1 towards entry i - 1 at position h.
    const double weight = position - (h - 1);
    *energy = t[size_t(i - 2)] + weight * (t[size_t(i - 1)] - t[size_t(i - 2)]);
    return true;
}

// Adds the line only when DRWB is switched on and a table is set; a position without an energy
// reads N/A.
QString VRX_FitHistogramItem::withEnergy(const QString& text) const
{
    if (!m_drwbEnabled || !m_drwbTable)
        return text;
    double energy = 0;
    const QString value = energyAt(m_position, &energy) ? QString::number(energy, 'g', 6) : QStringLiteral("N/A");
    return text + QStringLiteral("\nEnergy (MeV): ") + value;
}

// Without an estimate the label shows the neutral values 1 here and 0 for the sigma.
QString VRX_FitHistogramItem::backgroundSignificance() const
{
    return QString::number(m_background ? double(m_background->significance) : 1.0, 'g', 6);
}

QString VRX_FitHistogramItem::backgroundSigma() const
{
    return QString::number(m_background ? double(m_background->sigma) : 0.0, 'e', 3);
}

// A residual of 0.03 reads 97.0 percent. One above 1 would turn negative and is held at 0, which
// is also the result without a residual.
QString VRX_FitHistogramItem::goodness() const
{
    const double residual = m_residual ? double(m_residual->residual) : 1.0;
    return QString::number(std::max(0.0, (1 - residual) * 100), 'f', 1);
}

} // namespace PlotKit
