#pragma once

#include <QVector>
#include <QWidget>
#include <qwt_plot.h>
#include "plots/UserPlotItem.h"

class QTimer;
class QVBoxLayout;

namespace PlotKit {

class SplitPlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit SplitPlot(QWidget* parent = nullptr);
};

// The grey centre lines of one indicator and the cyan cross at its value.
class SplitItem : public UserPlotItem
{
public:
    SplitItem() : UserPlotItem(1.0) {}

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

    double x = 0;
};

struct VRXSplitPlotForm
{
    QVBoxLayout* verticalLayout;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// N one-dimensional indicators stacked vertically, each a strip with a cyan
// cross at its latest value on a scale of -1 to 1.
class VRXSplitPlot : public QWidget
{
    Q_OBJECT
public:
    explicit VRXSplitPlot(QWidget* parent = nullptr);
    ~VRXSplitPlot() override;

    // Replaces the indicators by n new ones and starts the redraw timer.
    void setNumberPlots(int n);
    int numberPlots() const { return plots.size(); }
    void setAxisLabel(QString text, int index);
    void setXScale(double min, double max);
    // A Y-scale mode of the scope view, applied to every indicator.
    void setScale(int mode);
    void updateScale();

public slots:
    // Moves one indicator and redraws it at once; an index without an
    // indicator is ignored.
    void setData(double x, int index);
    // Moves the first two indicators, at most once per timer period.
    void setData(double a, double b);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void update();

private:
    VRXSplitPlotForm* ui;
    QVector<SplitPlot*> plots;
    QVector<SplitItem*> items;
    double scaleFactor = 1.0;
    double xMin = -1, xMax = 1;
    bool autoScale = true;
    bool updatePending = false;
    QTimer* timer;
};

} // namespace PlotKit
