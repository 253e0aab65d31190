/*
 * Shows channel frames as a colour-mapped image with an ellipse overlay, and the mean position
 * over time in a trend plot. A frame enters through setData, is analysed as a pad or a strip frame
 * according to the mode, is recorded for the trend when the sidebar is on, and is drawn only if
 * the refresh flag is up, which a 100 ms timer raises. The mode must be chosen first, as frames
 * are dropped without one. The form's slots change settings, some pushed to the overlay at once,
 * others read when the next frame is analysed.
 */
#include "plots/VRXSpectrogram.h"

#include "plots/Background.h"
#include "plots/OptionValues.h"
#include "plots/SpectrogramParts.h"
#include "plots/VRXSpectrogramForm.h"
#include "widgets/QScienceSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace {

const int kPixelGrid = 12;
const int kStripGrid = 32;

QwtInterval imageInterval(int n)
{
    // Pixel k covers k up to but not including k + 1, so in a 12-pixel image 11.9 belongs to pixel
    // 11 and 12 lies outside.
    return QwtInterval(0, n, QwtInterval::ExcludeMaximum);
}

} // namespace

VRXSpectrogram::VRXSpectrogram(QWidget* parent)
    : QWidget(parent)
    , form(new VRXSpectrogramForm)
{
    form->setupUi(this);

    imagePlot = new QwtPlot(this);
    imagePlot->setObjectName(QStringLiteral("imagePlot"));
    trendPlot = new QwtPlot(this);
    trendPlot->setObjectName(QStringLiteral("trendPlot"));
    imageItem = new QwtPlotSpectrogram(QStringLiteral("PX5"));
    meanXCurve = new MeanCurve(QStringLiteral("Mean X"));
    meanYCurve = new MeanCurve(QStringLiteral("Mean Y"));
    raster = new QwtMatrixRasterData;
    overlay = new Ellipse;
    refreshTimer = new QTimer(this);
    xScaleDraw = new SpectrogramScaleDraw;
    yScaleDraw = new SpectrogramScaleDraw;
    // The history holds only positions that were measured.
    historyMeanX.reserve(kHistoryLength);
    historyMeanY.reserve(kHistoryLength);
    historyTime.reserve(kHistoryLength);

    form->frame_diagnostic->hide();
    auto* square = new SquarePlot(imagePlot, form->spectrogram_frame);
    form->spectrogramLayout->insertWidget(0, square, 1);
    form->xyPlotLayout->insertWidget(0, trendPlot, 1);
    form->label_valid->setText(tr("No Data"));
    form->spinBox_sigma->setEnabled(false);
    form->threshold_QScienceSpinBox->setEnabled(false);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(imagePlot->canvas()))
        canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);

    // A zero image of the right size makes the plot drawable before the first frame; the intensity
    // range of 0 to 100 serves until display sets one from the data.
    raster->setValueMatrix(QVector<double>(kPixelGrid * kPixelGrid, 0.0), kPixelGrid);
    raster->setInterval(Qt::XAxis, imageInterval(kPixelGrid));
    raster->setInterval(Qt::YAxis, imageInterval(kPixelGrid));
    raster->setInterval(Qt::ZAxis, QwtInterval(0, 100));
    imageItem->setData(raster);
    imageItem->setDisplayMode(QwtPlotSpectrogram::ImageMode, true);
    imageItem->setDisplayMode(QwtPlotSpectrogram::ContourMode, false);
    imageItem->setZ(0);
    imageItem->attach(imagePlot);

    imagePlot->setAxisScaleDraw(QwtPlot::yLeft, yScaleDraw);
    imagePlot->setAxisScaleDraw(QwtPlot::xBottom, xScaleDraw);
    // Running the axis from 12 down to 0 puts row 0 at the top.
    setImageAxis(QwtPlot::yLeft, kPixelGrid, 0);
    setImageAxis(QwtPlot::xBottom, 0, kPixelGrid);
    // A canvas shown or resized may leave too little room for the labels.
    imagePlot->canvas()->installEventFilter(this);
    imagePlot->enableAxis(QwtPlot::yLeft, true);
    imagePlot->enableAxis(QwtPlot::xBottom, true);
    imagePlot->plotLayout()->setAlignCanvasToScales(true);
    imageItem->setColorMap(create_colormap());
    imagePlot->setAxisTitle(QwtPlot::yRight, tr("Intensity (C)"));
    imagePlot->axisWidget(QwtPlot::yRight)->setColorBarEnabled(true);
    imagePlot->enableAxis(QwtPlot::yRight, true);
    update_legend();
    overlay->attach(imagePlot);
    hover = new ChannelHover(imagePlot->canvas());

    trendPlot->setAxisAutoScale(QwtPlot::yLeft, true);
    trendPlot->setAxisTitle(QwtPlot::yLeft, tr("Position (mm)"));
    trendPlot->setAxisScale(QwtPlot::xBottom, 0, 10, 5);
    trendPlot->setAxisTitle(QwtPlot::xBottom, tr("Time (s)"));
    meanXCurve->setVisible(true);
    meanYCurve->setVisible(true);
    imagePlot->axisScaleDraw(QwtPlot::yRight)->setMinimumExtent(100);
    (new Background)->attach(trendPlot);
    meanXCurve->setPen(QPen(Qt::green));
    meanYCurve->setPen(QPen(Qt::yellow));
    meanXCurve->attach(trendPlot);
    meanYCurve->attach(trendPlot);
    auto* grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(QColor(88, 88, 88)));
    grid->setMinorPen(QPen(QColor(48, 48, 48)));
    grid->enableXMin(false);
    grid->enableYMin(true);
    grid->attach(trendPlot);

    connect(refreshTimer, &QTimer::timeout, this, &VRXSpectrogram::update);
    refreshTimer->start(100);
}

VRXSpectrogram::~VRXSpectrogram()
{
    delete refreshTimer;
    // The form has no parent to delete it. The plots are children of this widget and take their
    // attached items with them, so those are not deleted here.
    delete form;
}

void VRXSpectrogram::setData(QVector<double> values, double timestamp)
{
    // A repeat of the last recorded timestamp is skipped. Only record moves lastTimestamp, so
    // frames handled with the sidebar off do not count here.
    if (timestampKept && timestamp == lastTimestamp)
        return;
    double frame[kSpectrogramChannels] = {};
    // Missing channels stay 0 and surplus values are ignored, so the analysis gets a frame of full
    // length.
    std::copy_n(values.constBegin(), std::min(int(values.size()), kSpectrogramChannels), frame);
    // Charge per sample becomes current only with a known sample rate, as
    // the discriminator and threshold do.
    if (currentFlag && sampleRate > 0)
        for (double& v : frame)
            v *= sampleRate;

    SpectrogramOptions options;
    options.invertX = invertX;
    options.invertY = invertY;
    options.sigmaCount = sigmaCount;
    options.discriminator = discriminator;
    options.regression = regression;
    SpectrogramFrame analysed;
    if (pixelMap) {
        analysed = AnalysePadFrame(frame, options);
    } else if (stripImage) {
        if (!AnalyseStripFrame(frame, options, &analysed)) {
            qDebug().noquote() << QStringLiteral("2D incoming data is all 0");
            return;
        }
    } else {
        // Neither image mode: nothing to analyse the frame as.
        return;
    }

    // Recording comes before the refresh test, so the trend also gets the frames that arrive
    // between two timer ticks and are never drawn.
    if (sidebar)
        record(analysed.calc, timestamp);
    if (!refresh)
        return;
    // A weak frame marks the overlay but leaves the last image and readings in place. It uses up
    // the refresh all the same, so the next drawing waits until the flag is raised again.
    if (thresholdFlag && analysed.calc.max < threshold) {
        overlay->belowThreshold = true;
        overlay->itemChanged();
        imagePlot->replot();
        refresh = false;
        return;
    }
    display(analysed);
}

// The position history of the trend plot; a clock that goes back starts it
// afresh.
void VRXSpectrogram::record(const SpectrogramCalc& frame, double timestamp)
{
    if (timestampKept && timestamp < lastTimestamp) {
        qDebug().noquote() << "Incoming timestamp" << timestamp << "is less than old timestamp" << lastTimestamp
                 << "so the Pixelated X/Y plot has been cleared.";
        clear_XY_plot();
    }
    ++historyCount;
    lastTimestamp = timestamp;
    timestampKept = true;
    // The three lists drop their oldest entry together so that an index stays one measurement
    // across them; historyCount goes on counting beyond the limit.
    if (historyTime.size() >= kHistoryLength) {
        historyMeanX.removeFirst();
        historyMeanY.removeFirst();
        historyTime.removeFirst();
    }
    historyMeanX.append(frame.meanX);
    historyMeanY.append(frame.meanY);
    historyTime.append(timestamp);
}

void VRXSpectrogram::display(const SpectrogramFrame& frame)
{
    const SpectrogramCalc& c = frame.calc;
    lastMaximum = c.max;
    calc = c;
    const QVector<double> image(frame.image.begin(), frame.image.end());
    raster->setValueMatrix(image, frame.columns);
    hover->values = image;
    // An invalid frame still replaces the image and the readings, but leaves the overlay
    // untouched.
    if (c.valid) {
        overlay->rotation = c.rotation;
        overlay->a = frame.a;
        overlay->b = frame.b;
        overlay->centreX = frame.centreX;
        overlay->centreY = frame.centreY;
        overlay->belowThreshold = false;
        overlay->itemChanged();
    }
    // A frame without intensity keeps a scale the colour map can divide by.
    const double top = c.max > 0 && std::isfinite(c.max) ? c.max : 1.0;
    // The range must be set before update_legend, which reads it back from the raster. A maximum
    // of 0, NaN or infinity gives 0 to 1.
    raster->setInterval(Qt::ZAxis, QwtInterval(0, top));
    update_legend();

    // Where the sidebar is, these three sit in it; without it, above the plots.
    form->doubleSpinBox_meanx->setValue(c.meanX);
    form->doubleSpinBox_meany->setValue(c.meanY);
    form->doubleSpinBox_elongation->setValue(c.elongation);
    if (sidebar) {
        form->doubleSpinBox_dx->setValue(c.sigmaX);
        form->doubleSpinBox_dy->setValue(c.sigmaY);
        form->integral_QScienceSpinBox->setValue(c.integral);
        form->doubleSpinBox_major->setValue(c.sigmaMajor);
        form->doubleSpinBox_minor->setValue(c.sigmaMinor);
        form->max_QScienceSpinBox->setValue(c.max);
        form->doubleSpinBox_rotation->setValue(c.rotation);
        form->label_valid->setText(c.valid ? tr("DATA VALID") : tr("DATA NOT VALID"));
        meanXCurve->setSamples(historyTime, historyMeanX);
        meanYCurve->setSamples(historyTime, historyMeanY);
        // Shows the last five seconds: a frame at 12 s gives an axis from 7 to 12, with major
        // ticks 2.5 s apart.
        trendPlot->setAxisScale(QwtPlot::xBottom, lastTimestamp - 5, lastTimestamp, 2.5);
        trendPlot->replot();
    } else {
        // The figures were stored in calc above before this signal goes out, so they already
        // belong to the new frame when a receiver runs.
        emit calcUpdate();
    }
    imagePlot->replot();
    refresh = false;
}

void VRXSpectrogram::SetRegressionOptions(bool, QVector<double> options, int)
{
    qDebug().noquote() << QStringLiteral("VRXSpectrogram::SetRegressionOptions");
    // Starts from the defaults each time, so nothing of an earlier call survives. Fewer than four
    // values leave the defaults as they are; with exactly four, only the exponent is not taken
    // from the caller.
    RegressionSettings<double> settings = kDefaultStripRegression;
    if (options.size() >= 4) {
        settings.fraction = options[0];
        settings.window = truncatedOption(options[1], settings.window);
        settings.minimumPeak = options[2];
        settings.sumThreshold = options[3];
    }
    if (options.size() >= 5)
        settings.exponent = roundedOption(options[4], settings.exponent);
    regression = settings;
}

void VRXSpectrogram::simulateData()
{
    QVector<double> frame(kSpectrogramChannels, 0.0);
    for (int k : {1, 2, 8, 9})
        frame[k] = 1.0;
    refresh = true;
    setData(frame, std::trunc(lastTimestamp));
}

// Every fifth frame carries a beam.
void VRXSpectrogram::simulateThreshold()
{
    QVector<double> frame(kSpectrogramChannels, 0.0);
    // From a counter of 0, four empty frames raise it to 4; the fifth then carries 40 in channel 0
    // and sets it back.
    if (simulationCounter == 4) {
        frame[0] = 40;
        simulationCounter = 0;
    } else {
        ++simulationCounter;
    }
    refresh = true;
    setData(frame, std::trunc(lastTimestamp));
}

void VRXSpectrogram::setPixelated(bool on)
{
    // Turning one mode on turns the other off through switchMode. Turning this one off touches its
    // own flag only, so a strip mode chosen before stays on; with both off, setData drops the
    // frames.
    if (on)
        switchMode(false);
    else
        pixelMap = false;
}

void VRXSpectrogram::setQZ134(bool on)
{
    if (on)
        switchMode(true);
    else
        stripImage = false;
}

void VRXSpectrogram::switchMode(bool strips)
{
    pixelMap = !strips;
    stripImage = strips;
    // Positions measured on the other grid do not belong in the same trend.
    clear_XY_plot();
    const int n = strips ? kStripGrid : kPixelGrid;
    // Grid and pitch go together: 32 pixels at 2 mm span 64 mm, 12 at 3 mm span 36 mm. Scale
    // draws, overlay, raster and hover must all agree on them, or labels and ellipse no longer fit
    // the image.
    const double mm = strips ? 2.0 : 3.0;
    hover->gridSize = n;
    hover->padMap = !strips;
    xScaleDraw->setGrid(mm, n);
    yScaleDraw->setGrid(mm, n);
    setImageAxis(QwtPlot::yLeft, n, 0);
    setImageAxis(QwtPlot::xBottom, 0, n);
    overlay->mmPerPixel = mm;
    overlay->gridSize = n;
    raster->setInterval(Qt::XAxis, imageInterval(n));
    raster->setInterval(Qt::YAxis, imageInterval(n));
    form->label_2D->setText(strips ? tr("QZ13-4 Plot") : tr("PX4/PX5 Plot"));
    form->discriminator_QScienceSpinBox->setEnabled(!strips);
    imagePlot->replot();
}

void VRXSpectrogram::setRange(double current, double charge)
{
    maxCurrent = current;
    maxCharge = charge;
    qDebug().noquote() << QStringLiteral("Max current: %1 / Max charge: %2 / Current enabled? %3")
                              .arg(maxCurrent)
                              .arg(maxCharge)
                              .arg(currentFlag ? QStringLiteral("true") : QStringLiteral("false"));
    applyUnit();
}

void VRXSpectrogram::currentEnabled(bool on)
{
    if (on != currentFlag) {
        currentFlag = on;
        // Charge per sample and current differ by the sample rate; without a
        // known rate the values stay as they are rather than be scaled by
        // -1 or 0 (or divided by 0).
        if (sampleRate > 0) {
            // Charge per sample times samples per second is current: 2e-9 C at 1000 samples a
            // second becomes 2e-6 A, and switching back divides again. The rate must therefore be
            // set before the unit is switched.
            if (on) {
                discriminator *= sampleRate;
                threshold *= sampleRate;
            } else {
                discriminator /= sampleRate;
                threshold /= sampleRate;
            }
        } else {
            qDebug().noquote() << QStringLiteral("Spectrogram %1: no sample rate, discriminator and threshold "
                                                 "kept as they are")
                                      .arg(name);
        }
        // Unblocked, setValue could run the valueChanged slots, which write the box's value back
        // and might replace the converted number with a rounded one.
        const QSignalBlocker discriminatorBlocker(form->discriminator_QScienceSpinBox);
        const QSignalBlocker thresholdBlocker(form->threshold_QScienceSpinBox);
        form->discriminator_QScienceSpinBox->setValue(discriminator);
        form->threshold_QScienceSpinBox->setValue(threshold);
    }
    applyUnit();
}

// The title, suffixes and range of the intensity unit in force.
void VRXSpectrogram::applyUnit()
{
    rangeInUse = currentFlag ? maxCurrent : maxCharge;
    imagePlot->setAxisTitle(QwtPlot::yRight, currentFlag ? tr("Intensity (A)") : tr("Intensity (C)"));
    const QString suffix = currentFlag ? tr(" A") : tr(" C");
    for (QScienceSpinBox* box : {form->threshold_QScienceSpinBox, form->discriminator_QScienceSpinBox,
                                 form->integral_QScienceSpinBox, form->max_QScienceSpinBox})
        box->setSuffix(suffix);
    // Goes out on each call, even when the scaling choice is the same, because the range in force
    // may have changed.
    emit changedYScale(form->comboBox_scaling->currentIndex());
}

void VRXSpectrogram::setSampleRate(int rate)
{
    sampleRate = rate;
}

void VRXSpectrogram::setScale(int index)
{
    emit changedYScale(index);
}

void VRXSpectrogram::scaleEnabled(bool on)
{
    form->comboBox_scaling->setVisible(on);
    form->label_scaling->setVisible(on);
}

void VRXSpectrogram::sidebarEnabled(bool on)
{
    sidebar = on;
    form->QFrame_calculations->setVisible(on);
    form->frame_xy->setVisible(on);
    form->frame_diagnostic->setVisible(!on);
    // Adding a box to a row takes it out of the layout it was in, so these three readings stay
    // visible when the sidebar frames are hidden.
    if (!on) {
        form->meanXRow->addWidget(form->doubleSpinBox_meanx);
        form->meanYRow->addWidget(form->doubleSpinBox_meany);
        form->elongationRow->addWidget(form->doubleSpinBox_elongation);
    }
}

void VRXSpectrogram::setName(const char* text)
{
    name = QString::fromUtf8(text ? text : "");
    qDebug().noquote() << QStringLiteral("Spectrogram created for ") + name;
}

void VRXSpectrogram::setEnabled(bool on)
{
    // This hides the QWidget method of the same name: called on this type it neither disables nor
    // enables the widget, and only switching off has an effect, which is to empty the history.
    if (!on)
        clear_XY_plot();
}

void VRXSpectrogram::on_checkBox_smoothing_toggled(bool checked)
{
    raster->setResampleMode(checked ? QwtMatrixRasterData::BilinearInterpolation
                                    : QwtMatrixRasterData::NearestNeighbour);
    imagePlot->replot();
}

void VRXSpectrogram::on_comboBox_scaling_currentIndexChanged(int) {}

void VRXSpectrogram::on_checkBox_ellipse_toggled(bool checked)
{
    ellipseFlag = checked;
    form->spinBox_sigma->setEnabled(checked);
    update_display();
}

void VRXSpectrogram::on_comboBox_color_currentIndexChanged(int index)
{
    colourScheme = index;
    imageItem->setColorMap(create_colormap());
    update_legend();
    imagePlot->replot();
}

void VRXSpectrogram::on_checkBox_threshold_toggled(bool checked)
{
    thresholdFlag = checked;
    form->threshold_QScienceSpinBox->setEnabled(checked);
}

void VRXSpectrogram::on_checkBox_arrow_toggled(bool checked)
{
    arrowFlag = checked;
    update_display();
}

void VRXSpectrogram::on_spinBox_sigma_valueChanged(int value)
{
    // The sigma count is an input of the analysis, not a property of the overlay, so the change
    // shows with a later frame rather than through update_display.
    sigmaCount = value;
}

void VRXSpectrogram::on_spinBox_arrow_valueChanged(int value)
{
    arrowFactor = value;
    update_display();
}

void VRXSpectrogram::on_checkBox_invertX_toggled(bool checked)
{
    // Besides turning the axis, which then runs from 12 to 0 on the pad grid, the flag goes into
    // the analysis options of the next frame.
    invertX = checked;
    xScaleDraw->setInvertX(checked);
    const int n = gridSize();
    // The axes turn under the image; the image itself stays.
    turnAxis(QwtPlot::xBottom, checked ? n : 0, checked ? 0 : n);
}

void VRXSpectrogram::on_checkBox_invertY_toggled(bool checked)
{
    invertY = checked;
    yScaleDraw->setInvertY(checked);
    const int n = gridSize();
    turnAxis(QwtPlot::yLeft, checked ? 0 : n, checked ? n : 0);
}

void VRXSpectrogram::turnAxis(int axis, double from, double to)
{
    // Positions from before the turn would change sign in the trend.
    clear_XY_plot();
    setImageAxis(axis, from, to);
    imagePlot->replot();
}

void VRXSpectrogram::setImageAxis(int axis, double from, double to)
{
    imagePlot->setAxisScale(axis, from, to, imageTickStep(axis));
}

// Every 2 pixels (every 4 across the strip image) when the labels have room;
// otherwise the next step that divides the grid, so both ends stay labelled.
double VRXSpectrogram::imageTickStep(int axis) const
{
    const int n = gridSize();
    const bool across = axis == QwtPlot::xBottom;
    const int base = across && n == kStripGrid ? 4 : 2;
    const QWidget* canvas = imagePlot->canvas();
    const int length = across ? canvas->width() : canvas->height();
    // Before the plot is laid out on screen its canvas has no size to go by.
    if (!imagePlot->isVisible() || length <= 0)
        return base;
    const QwtScaleDraw* draw = imagePlot->axisScaleDraw(axis);
    const QFont font = imagePlot->axisWidget(axis)->font();
    const QFontMetrics metrics(font);
    const double gap = across ? metrics.horizontalAdvance(QLatin1Char(' ')) : 1;
    // Tries the divisors of the grid from the base up, for a grid of 12 these are 2, 3, 4 and 6.
    // On a canvas 120 wide a step of 2 spans 20; with the widest label 25 and a gap of 4 that is
    // too tight, while 3 spans 30 and is taken. If none fits, the step is the whole grid and only
    // the ends are labelled.
    for (int step = base; step < n; ++step) {
        if (n % step != 0)
            continue;
        double widest = 0;
        for (int v = 0; v <= n; v += step) {
            const QSizeF size = draw->labelSize(font, v);
            widest = std::max(widest, across ? size.width() : size.height());
        }
        if (double(step) * length / n >= widest + gap)
            return step;
    }
    return n;
}

void VRXSpectrogram::spaceImageTicks()
{
    bool changed = false;
    for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        const double step = imageTickStep(axis);
        // An unchanged step needs no replot, which also ends the cycle should a replot resize the
        // canvas again.
        if (step == imagePlot->axisStepSize(axis))
            continue;
        // The bounds are taken from the axis as it stands, so a turned axis stays turned.
        const QwtScaleDiv div = imagePlot->axisScaleDiv(axis);
        imagePlot->setAxisScale(axis, div.lowerBound(), div.upperBound(), step);
        changed = true;
    }
    if (changed)
        imagePlot->replot();
}

bool VRXSpectrogram::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imagePlot->canvas() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        // Once the layout that moved the canvas is done.
        QMetaObject::invokeMethod(this, &VRXSpectrogram::spaceImageTicks, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void VRXSpectrogram::on_discriminator_QScienceSpinBox_valueChanged(double value)
{
    discriminator = value;
}

void VRXSpectrogram::on_threshold_QScienceSpinBox_valueChanged(double value)
{
    threshold = value;
}

void VRXSpectrogram::on_xorigin_doubleSpinBox_valueChanged(double value)
{
    xOrigin = value;
    update_display();
}

void VRXSpectrogram::on_yorigin_doubleSpinBox_valueChanged(double value)
{
    yOrigin = value;
    update_display();
}

void VRXSpectrogram::on_checkBox_meanX_toggled(bool checked)
{
    meanXCurve->setVisible(checked);
}

void VRXSpectrogram::on_checkBox_meanY_toggled(bool checked)
{
    meanYCurve->setVisible(checked);
}

void VRXSpectrogram::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // This writes the form's texts anew, so the mode's label and the unit texts have to be set
        // again after it. Before a mode is chosen, the form's own label text stays.
        form->retranslateUi(this);
        if (pixelMap || stripImage)
            form->label_2D->setText(stripImage && !pixelMap ? tr("QZ13-4 Plot") : tr("PX4/PX5 Plot"));
        applyUnit();
    }
    QWidget::changeEvent(event);
}

void VRXSpectrogram::update()
{
    // Unlike the QWidget method it hides, this paints nothing: it only lets the next frame through
    // to the drawing part of setData.
    refresh = true;
}

void VRXSpectrogram::clear_XY_plot()
{
    // The last timestamp is not reset here, so a repeat of it is still skipped right after
    // clearing.
    historyCount = 0;
    historyMeanX.clear();
    historyMeanY.clear();
    historyTime.clear();
}

void VRXSpectrogram::pushOverlay()
{
    // Hands over the settings the form's slots keep. Shape and centre come from display instead,
    // so the ellipse of the current frame is not disturbed.
    overlay->xOrigin = xOrigin;
    overlay->yOrigin = yOrigin;
    overlay->arrowShown = arrowFlag;
    overlay->ellipseShown = ellipseFlag;
    overlay->arrowFactor = arrowFactor;
    overlay->itemChanged();
}

void VRXSpectrogram::update_display()
{
    pushOverlay();
    imagePlot->replot();
}

// The colour bar of the right axis over the raster's intensity range.
void VRXSpectrogram::update_legend()
{
    const QwtInterval z = raster->interval(Qt::ZAxis);
    imagePlot->axisWidget(QwtPlot::yRight)->setColorMap(z, create_colormap());
    imagePlot->setAxisScale(QwtPlot::yRight, z.minValue(), z.maxValue());
}

QwtLinearColorMap* VRXSpectrogram::create_colormap() const
{
    // A new map is built on each call because the image item and the axis widget each take
    // ownership of the one they get; sharing one would delete it twice.
    if (colourScheme == 1) {
        auto* map = new QwtLinearColorMap(Qt::black, Qt::red, QwtColorMap::RGB);
        map->addColorStop(0.1, Qt::blue);
        map->addColorStop(0.3, Qt::cyan);
        map->addColorStop(0.5, Qt::green);
        map->addColorStop(0.7, Qt::yellow);
        // Red is reached at 0.9 and is also the end colour, so with a range of 0 to 200 everything
        // from 180 up looks the same.
        map->addColorStop(0.9, Qt::red);
        return map;
    }
    return new QwtLinearColorMap(Qt::black, Qt::white, QwtColorMap::RGB);
}

} // namespace PlotKit
