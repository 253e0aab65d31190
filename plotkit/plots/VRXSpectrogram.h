#pragma once

#include "fit/SpectrogramFrame.h"

#include <QString>
#include <QVector>
#include <QWidget>

class QTimer;
class QwtLinearColorMap;
class QwtMatrixRasterData;
class QwtPlot;
class QwtPlotSpectrogram;

namespace PlotKit {

class ChannelHover;
class Ellipse;
class MeanCurve;
class SpectrogramScaleDraw;
struct VRXSpectrogramForm;

// The two-dimensional beam panel: one frame of a pixel detector as its
// 12 x 12 pad map, or a 32 x 32 image built from two 32-strip profiles, with
// the beam's centre, sigma ellipse, origin cross and displacement arrow
// over it, the mean X and mean Y over the last seconds beside it, and the
// frame statistics in a sidebar. Everything runs on the GUI thread.
class VRXSpectrogram : public QWidget
{
    Q_OBJECT
public:
    explicit VRXSpectrogram(QWidget* parent = nullptr);
    ~VRXSpectrogram() override;

    // The statistics of the last displayed frame.
    SpectrogramCalc getCalc() const { return calc; }
    const RegressionSettings<double>& regressionSettings() const { return regression; }
    bool getCurrentEnabled() const { return currentFlag; }
    double getDiscriminator() const { return discriminator; }
    bool getXinverted() const { return invertX; }
    bool getYinverted() const { return invertY; }

    void scaleEnabled(bool on);
    void sidebarEnabled(bool on);

    // Clears the position history when false; never changes whether the
    // widget is enabled.
    virtual void setEnabled(bool on);

    static const int kHistoryLength = 3000;

signals:
    void calcUpdate();
    void changedYScale(int index);

public slots:
    // One frame of 128 channel values (charge per sample) and its time in
    // seconds: analysed and recorded at once, shown at most once per refresh
    // period. Missing values count as 0.
    void setData(QVector<double> values, double timestamp);
    // The strip fits' settings from options (fraction, window, minimum peak,
    // sum threshold and, with five values, the weight exponent); fewer than
    // four values restore the defaults.
    void SetRegressionOptions(bool enabled, QVector<double> options, int peaks);
    void setPixelated(bool on);
    void setQZ134(bool on);
    void setRange(double maxCurrent = 1.0, double maxCharge = 1.0);
    void currentEnabled(bool on);
    void setSampleRate(int rate);
    void setScale(int index);
    void setName(const char* name);

    void on_checkBox_smoothing_toggled(bool checked);
    void on_comboBox_scaling_currentIndexChanged(int index);
    void on_checkBox_ellipse_toggled(bool checked);
    void on_comboBox_color_currentIndexChanged(int index);
    void on_checkBox_threshold_toggled(bool checked);
    void on_checkBox_arrow_toggled(bool checked);
    void on_spinBox_sigma_valueChanged(int value);
    void on_spinBox_arrow_valueChanged(int value);
    void on_checkBox_invertX_toggled(bool checked);
    void on_checkBox_invertY_toggled(bool checked);
    void on_discriminator_QScienceSpinBox_valueChanged(double value);
    void on_threshold_QScienceSpinBox_valueChanged(double value);
    void on_xorigin_doubleSpinBox_valueChanged(double value);
    void on_yorigin_doubleSpinBox_valueChanged(double value);
    void on_checkBox_meanX_toggled(bool checked);
    void on_checkBox_meanY_toggled(bool checked);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void update();
    void simulateData();
    void simulateThreshold();

private:
    int gridSize() const { return stripImage && !pixelMap ? 32 : 12; }
    void switchMode(bool strips);
    void turnAxis(int axis, double from, double to);
    // An image axis from one end of the grid to the other, its labels
    // spaced so that they do not run together.
    void setImageAxis(int axis, double from, double to);
    double imageTickStep(int axis) const;
    void spaceImageTicks();
    void applyUnit();
    void clear_XY_plot();
    void record(const SpectrogramCalc& frame, double timestamp);
    void display(const SpectrogramFrame& frame);
    void pushOverlay();
    void update_display();
    void update_legend();
    QwtLinearColorMap* create_colormap() const;

    VRXSpectrogramForm* form;
    QwtPlot* imagePlot;
    QwtPlot* trendPlot;
    QwtPlotSpectrogram* imageItem;
    MeanCurve* meanXCurve;
    MeanCurve* meanYCurve;
    QwtMatrixRasterData* raster;
    Ellipse* overlay;
    ChannelHover* hover;
    double maxCurrent = 1;
    double maxCharge = 1;
    double rangeInUse = 1;
    bool pixelMap = true;
    bool stripImage = false;
    bool ellipseFlag = false;
    bool currentFlag = false;
    bool refresh = false;
    bool thresholdFlag = false;
    double threshold = 0;
    bool sidebar = false;
    bool arrowFlag = false;
    int sigmaCount = 2;
    int arrowFactor = 1;
    int colourScheme = 0;
    bool invertX = false;
    bool invertY = false;
    int sampleRate = -1;
    double discriminator = 0;
    double xOrigin = 0;
    double yOrigin = 0;
    double lastMaximum = 0;
    SpectrogramCalc calc;
    RegressionSettings<double> regression = kDefaultStripRegression;
    int simulationCounter = 0;
    // The first frame has no predecessor to repeat.
    bool timestampKept = false;
    QVector<double> historyMeanX;
    QVector<double> historyMeanY;
    QVector<double> historyTime;
    int historyCount = 0;
    double lastTimestamp = 0;
    QTimer* refreshTimer;
    QString name;
    SpectrogramScaleDraw* xScaleDraw;
    SpectrogramScaleDraw* yScaleDraw;
};

} // namespace PlotKit
