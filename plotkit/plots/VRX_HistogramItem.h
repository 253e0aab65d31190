#pragma once

// The statistics overlays of the histogram: one item per beam peak and kind,
// each computing one statistic of its channel segment, marking it on the
// plot and labelling it in the strip of its kind under the plot.

#include "fit/ProfileFits.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <QVector>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <functional>
#include <memory>
#include <vector>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotMarker;

namespace PlotKit {

class VRX_HistogramItemAxisWidget;

class VRX_HistogramItem
{
public:
    VRX_HistogramItem(const QColor& colour, bool fullStatistics);
    VRX_HistogramItem(const VRX_HistogramItem&) = delete;
    VRX_HistogramItem& operator=(const VRX_HistogramItem&) = delete;

    virtual void attach(QwtPlot* plot) = 0;
    virtual void detach() = 0;
    // start: the segment's first channel (from 0); values: its latest values;
    // axisUpper: the upper end of the histogram's x range; deviceValues:
    // deviceValueCount() values the device computed for this segment.
    virtual bool calculate(int start, const QVector<float>& values, int axisUpper,
                           const QVector<float>& deviceValues) = 0;
    virtual int deviceValueCount() const { return 0; }
    virtual void toggleDRWB(bool on);
    // The table stays the caller's; it must outlive the item.
    virtual void upload_DRWB_calibration_table(std::vector<double>* table);
    virtual ~VRX_HistogramItem();

    QColor colour() const { return m_colour; }
    bool fullStatistics() const { return m_fullStatistics; }

protected:
    QColor m_colour;
    bool m_fullStatistics;
};

// An item with a marker at its statistic's position and a label in its strip.
class VRX_StatisticsHistogramItem : public VRX_HistogramItem
{
public:
    // Labels the major ticks of the strip with the texts of the items whose
    // positions they are.
    class ScaleDraw : public QwtScaleDraw
    {
    public:
        ScaleDraw() = default;
        ~ScaleDraw() override;
        QwtText label(double value) const override;
        // The items' texts change with every pass; the labels drawn last
        // time are not kept.
        void dropLabels() { invalidateCache(); }

        QSet<VRX_StatisticsHistogramItem*> items;
    };

    ~VRX_StatisticsHistogramItem() override;

    void attach(QwtPlot* plot) override;
    void detach() override;
    virtual QwtText infoText() const = 0;

    // The text of a fit result code; empty for success and unknown codes.
    static QString codeText(int code);

    float position() const { return m_position; }
    const QString& errorText() const { return m_errorText; }
    const QwtScaleDiv& scaleDiv() const { return m_scaleDiv; }
    const GaussianProfile<float>* profile() const { return m_profile.get(); }
    const QwtPlotMarker* marker() const { return m_marker; }
    bool firstSegment() const { return m_firstSegment; }

protected:
    // The strip gets the kind's title and style sheet.
    VRX_StatisticsHistogramItem(const QColor& colour, VRX_HistogramItemAxisWidget* strip,
                                const QString& title, const QString& styleSheet, bool fullStatistics,
                                int fullFillerLines);

    // A fresh profile over a copy of the segment's values.
    GaussianProfile<float>& startProfile(const QVector<float>& values);
    // Marker, ticks and curve of a statistic that was found (success) or not.
    void finishCalculation(int start, int count, int axisUpper, bool success, int code);
    void setFailureText(const QString& text) { m_errorText = text; }
    virtual void setCurve(const QVector<double>& x, const QVector<double>& y);
    void updateScale(QwtPlot* plot);
    void removeFromStrip();

    // Keeps the label as tall as it is with full statistics.
    QString filler() const;
    // "N/A" before the first calculation, the error (errorFormat with the
    // text and the filler) after a failure, else the position and sigma or,
    // with full statistics, fullText().
    QString labelText(const QString& errorFormat, const std::function<QString()>& fullText) const;
    static QString mu();
    static QString sigma();

    QwtScaleDiv m_scaleDiv;
    VRX_HistogramItemAxisWidget* m_axisWidget;
    std::unique_ptr<GaussianProfile<float>> m_profile;
    bool m_firstSegment = true;
    float m_position = 0;
    double m_height = 0; // of the marker: the fitted Gaussian at its centre
    QString m_errorText;
    QwtPlotMarker* m_marker;
    int m_fullFillerLines;
};

// The fit kinds: the fitted Gaussian as a curve over the segment, and the
// beam energy that a DRWB calibration table gives the position.
class VRX_FitHistogramItem : public VRX_StatisticsHistogramItem
{
public:
    ~VRX_FitHistogramItem() override;

    void attach(QwtPlot* plot) override;
    void detach() override;
    void toggleDRWB(bool on) override;
    void upload_DRWB_calibration_table(std::vector<double>* table) override;

    const QwtPlotCurve* curve() const { return m_curve; }
    bool drwbEnabled() const { return m_drwbEnabled; }
    // The energy at a position by linear interpolation between the table
    // entries of the neighbouring channels (entry k belongs to position
    // k + 1); false when the position lies before the second entry.
    bool energyAt(double position, double* energy) const;

protected:
    // lastEntryUsable: whether the position may reach the table's last entry.
    VRX_FitHistogramItem(const QColor& colour, VRX_HistogramItemAxisWidget* strip, const QString& title,
                         const QString& styleSheet, bool fullStatistics, int fullFillerLines,
                         bool lastEntryUsable);

    void setCurve(const QVector<double>& x, const QVector<double>& y) override;
    // One fit of the segment: fit(profile, count) gives its result code; a
    // success with full statistics also gets its background and residual.
    bool runFit(int start, const QVector<float>& values, int axisUpper, int chi2HalfWindow,
                const std::function<int(GaussianProfile<float>&, int)>& fit);
    // Background and residual of a successful fit, kept for the label.
    void runFullStatistics(int count, int chi2HalfWindow, bool withResidual);
    // The label of a fit kind, its energy appended.
    QwtText fitLabel(const std::function<QString()>& fullText) const;
    // The full statistics of the two fitting kinds: format holds %1 to %11.
    QString fittedText(const QString& format) const;
    QString withEnergy(const QString& text) const;
    QString backgroundSignificance() const;
    QString backgroundSigma() const;
    QString goodness() const;
    static QString chi2();

    QwtPlotCurve* m_curve;
    std::unique_ptr<BackgroundEstimate<float>> m_background;
    std::unique_ptr<FitResidual<float>> m_residual;
    float m_markerHeight = 0;
    bool m_drwbEnabled = false;
    std::vector<double>* m_drwbTable = nullptr;
    bool m_lastEntryUsable;
};

} // namespace PlotKit
