#pragma once

#include <QVector>
#include <QWidget>
#include <qwt_plot.h>
#include "plots/UserPlotItem.h"

class QFrame;
class QHBoxLayout;
class QTimer;
class QwtPlotCurve;

namespace PlotKit {

// A QwtPlot that keeps itself square (a width one pixel above the height
// is accepted).
class PositionPlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit PositionPlot(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The cross at the latest position and the white centre lines.
class PlotItem : public UserPlotItem
{
public:
    PlotItem() : UserPlotItem(1.0) {}

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

    float x = 0;
    float y = 0;
};

struct VRXPositionPlotForm
{
    QHBoxLayout* horizontalLayout;
    QFrame* frame;
    QHBoxLayout* horizontalLayout_2;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// A beam position in the X-Y plane: a cyan cross at the latest position and
// the last 20 positions as blue dots. Data may come at any rate; the plot
// redraws on the first data call after each tick of its 100 ms timer.
class VRXPositionPlot : public QWidget
{
    Q_OBJECT
public:
    explicit VRXPositionPlot(QWidget* parent = nullptr);
    ~VRXPositionPlot() override;

    void setXScale(double min, double max);
    void setYScale(double min, double max);
    // A Y-scale mode of the scope view, applied to both axes.
    void setScale(int mode);
    void updateScale();

    static const int kTrailLength = 20;

public slots:
    void setData(double x, double y);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void update();

private:
    VRXPositionPlotForm* ui;
    PositionPlot* plot;
    QwtPlotCurve* curve;
    PlotItem* item;
    double scaleFactor = 1.0;
    double xMin = -1, xMax = 1, yMin = -1, yMax = 1;
    QVector<double> xHistory;
    QVector<double> yHistory;
    bool autoScale = true;
    bool updatePending = false;
    QTimer* timer;
};

} // namespace PlotKit
