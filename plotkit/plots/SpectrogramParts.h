#pragma once

// The plot items, scale draw, container and picker of the spectrogram panel.

#include <QVector>
#include <QWidget>
#include <qwt_plot_curve.h>
#include "plots/UserPlotItem.h"
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>

class QVBoxLayout;
class QwtPlot;

namespace PlotKit {

// The overlay of the image: beam centre, sigma ellipse, origin cross,
// displacement arrow and the below-threshold mark. Positions are in image
// pixels, origins in millimetres.
class Ellipse : public UserPlotItem
{
public:
    Ellipse() : UserPlotItem(1.0) {}

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

    double rotation = 0;   // degrees
    double a = 0;          // half axis along x before rotation
    double b = 0;          // half axis along y before rotation
    double centreX = 0;
    double centreY = 0;
    bool ellipseShown = false;
    bool arrowShown = false;
    int arrowFactor = 1;
    double xOrigin = 0;
    double yOrigin = 0;
    bool belowThreshold = false;
    int gridSize = 12;
    double mmPerPixel = 3.8;
};

// The mean X and mean Y curves over time: a step back in time or a pause of
// more than half a second breaks the curve; runs of one or two points are
// drawn as dots.
class MeanCurve : public QwtPlotCurve
{
public:
    explicit MeanCurve(const QString& title = QString());

protected:
    void drawCurve(QPainter* painter, int style, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect, int from, int to) const override;
};

// Image axis labels in millimetres from the detector centre.
class SpectrogramScaleDraw : public QwtScaleDraw
{
public:
    SpectrogramScaleDraw() = default;

    QwtText label(double value) const override;

    // Each setter drops the labels drawn so far.
    void setInvertX(bool on);
    void setInvertY(bool on);
    void setGrid(double mmPerPixel, int gridSize);
    bool invertX() const { return m_invertX; }
    bool invertY() const { return m_invertY; }
    double mmPerPixel() const { return m_mmPerPixel; }
    int gridSize() const { return m_gridSize; }

private:
    bool m_invertX = false;
    bool m_invertY = false;
    double m_mmPerPixel = 3.0;
    int m_gridSize = 12;
};

// Holds the image plot and keeps its canvas square.
class SquarePlot : public QWidget
{
    Q_OBJECT
public:
    explicit SquarePlot(QwtPlot* plot, QWidget* parent = nullptr);

    QwtPlot* plot;
    QVBoxLayout* layout;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
};

// The tracker text over the image: the pad's channel and value in pad-map
// mode, the pixel's indices and value in strip-image mode.
class ChannelHover : public QwtPlotPicker
{
    Q_OBJECT
public:
    explicit ChannelHover(QWidget* canvas);

    QwtText trackerTextF(const QPointF& pos) const override;

    QVector<double> values; // the displayed image, row-major
    int gridSize = 12;
    bool padMap = true;
};

} // namespace PlotKit
