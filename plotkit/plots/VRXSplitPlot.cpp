/*
 * Shows a row of values as stacked one-axis plots, each with a cyan cross that moves along x over
 * grey zero lines. setNumberPlots builds the plots and must come before data or labels, which are
 * ignored for an index that has no plot. plots and items run in parallel, so one index addresses a
 * plot and its marker. A 100 ms timer limits how often the two-value setData redraws, while the
 * indexed one redraws at once.
 */
#include "plots/VRXSplitPlot.h"

#include "plots/Background.h"
#include "plots/PlotStyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <qwt_scale_map.h>

namespace PlotKit {

SplitPlot::SplitPlot(QWidget* parent) : QwtPlot(parent) {}

void SplitItem::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                     const QRectF& canvasRect) const
{
    const QPointF p(xMap.transform(x), yMap.transform(0.0));
    const QPointF o(xMap.transform(0.0), yMap.transform(0.0));
    // Half the cross's span: on a canvas 400 px wide r is 20, so the cross measures 40 px. It is
    // drawn after the grey lines to stay on top at zero.
    const double r = canvasRect.width() / 20;
    painter->setPen(roundPen(Qt::gray));
    painter->drawLine(QLineF(o.x(), 0, o.x(), canvasRect.height()));
    painter->drawLine(QLineF(0, o.y(), canvasRect.width(), o.y()));
    painter->setPen(roundPen(Qt::cyan));
    painter->drawLine(QLineF(p.x() + r, p.y(), p.x() - r, p.y()));
    painter->drawLine(QLineF(p.x(), p.y() + r, p.x(), p.y() - r));
}

void VRXSplitPlotForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("VRXSplitPlot"));
    form->resize(400, 300);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    retranslateUi(form);
}

void VRXSplitPlotForm::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("VRXSplitPlot", "Form"));
}

VRXSplitPlot::VRXSplitPlot(QWidget* parent)
    : QWidget(parent)
    , ui(new VRXSplitPlotForm)
{
    ui->setupUi(this);
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VRXSplitPlot::update);
}

VRXSplitPlot::~VRXSplitPlot()
{
    // Frees only the struct; the layout, plots and timer are children of this widget.
    delete ui;
}

void VRXSplitPlot::setNumberPlots(int n)
{
    // A plot deletes the items attached to it.
    qDeleteAll(plots);
    plots.clear();
    // The items went with their plots, so the stale pointers are only dropped here.
    items.clear();
    for (int i = 0; i < n; ++i) {
        auto* plot = new SplitPlot(this);
        auto* item = new SplitItem;
        plots.append(plot);
        items.append(item);
        item->attach(plot);
        ui->verticalLayout->addWidget(plot);
        (new Background)->attach(plot);
        plot->enableAxis(QwtPlot::xBottom, true);
        plot->enableAxis(QwtPlot::yLeft, false);
        // The hidden y axis still needs a range symmetric about 0, which keeps the marker at
        // mid-height.
        plot->setAxisScale(QwtPlot::yLeft, -0.2, 0.2, 0.1);
        plot->setAxisScale(QwtPlot::xBottom, -1, 1, 0.1);
    }
    timer->start(100);
}

void VRXSplitPlot::setAxisLabel(QString text, int index)
{
    if (index >= 0 && index < plots.size())
        plots[index]->setAxisTitle(QwtPlot::xBottom, text);
}

void VRXSplitPlot::setData(double x, int index)
{
    if (index < 0 || index >= plots.size())
        return;
    items[index]->x = x;
    plots[index]->replot();
}

void VRXSplitPlot::setData(double a, double b)
{
    // Takes one pair per timer tick and drops the rest without queueing: with data every 10 ms,
    // about one pair in ten is drawn.
    if (!updatePending || plots.size() < 2)
        return;
    items[0]->x = a;
    plots[0]->replot();
    items[1]->x = b;
    plots[1]->replot();
    updatePending = false;
}

void VRXSplitPlot::setXScale(double min, double max)
{
    xMin = min;
    xMax = max;
    updateScale();
}

void VRXSplitPlot::setScale(int mode)
{
    applyScaleMode(mode, &autoScale, &scaleFactor);
    updateScale();
}

void VRXSplitPlot::updateScale()
{
    // With a factor of 0.5 and limits of -10 and 10 the axis runs from -5 to 5 in steps of 1.
    // Automatic mode ignores the limits and uses -1 to 1. Nothing is redrawn here, so the new
    // scale shows at the next replot.
    const double f = scaleFactor;
    for (SplitPlot* plot : plots) {
        if (autoScale)
            plot->setAxisScale(QwtPlot::xBottom, -1, 1, 0.1);
        else
            plot->setAxisScale(QwtPlot::xBottom, f * xMin, f * xMax, (f * xMax - f * xMin) / 10);
    }
}

void VRXSplitPlot::update()
{
    updatePending = true;
}

void VRXSplitPlot::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

} // namespace PlotKit
