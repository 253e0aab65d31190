/*
 * Shows the latest X-Y position as a cross over a short trail of dots in a square plot. Each
 * setData() call updates the trail and the cross, but replots only when updatePending is set; the
 * timer sets that flag through update() and setData() clears it again. The range and mode setters
 * store their values and meet in updateScale(), which gives both axes either auto scaling or the
 * stored ranges times scaleFactor.
 */
#include "plots/VRXPositionPlot.h"

#include "plots/Background.h"
#include "plots/PlotStyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_map.h>

namespace PlotKit {

PositionPlot::PositionPlot(QWidget* parent) : QwtPlot(parent) {}

// Shrinks the longer side to the shorter: 300 x 200 becomes 200 x 200, while 201 x 200 stays as it
// is. The inner resize brings a resize event of its own, whose equal sides take neither branch, so
// the recursion ends there.
void PositionPlot::resizeEvent(QResizeEvent* event)
{
    const int w = width();
    const int h = height();
    if (w < h)
        resize(w, w);
    else if (w > h + 1)
        resize(h, h);
    QwtPlot::resizeEvent(event);
}

void PlotItem::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                    const QRectF& canvasRect) const
{
    const QPointF p(xMap.transform(x), yMap.transform(y));
    const QPointF o(xMap.transform(0.0), yMap.transform(0.0));
    // Each arm is a tenth of the canvas width, vertical arms too: a canvas 500 pixels wide gives
    // arms of 50 pixels.
    const double r = canvasRect.width() / 10;
    painter->setPen(roundPen(Qt::cyan));
    painter->drawLine(QLineF(p.x() + r, p.y(), p.x() - r, p.y()));
    painter->drawLine(QLineF(p.x(), p.y() - r, p.x(), p.y() + r));
    painter->setPen(roundPen(Qt::white));
    // These lines pass through model value 0, so they leave the middle of the canvas when a range
    // is not symmetric.
    painter->drawLine(QLineF(o.x(), 0, o.x(), canvasRect.height()));
    painter->drawLine(QLineF(0, o.y(), canvasRect.width(), o.y()));
}

void VRXPositionPlotForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("VRXPositionPlot"));
    form->resize(663, 640);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(form->sizePolicy().hasHeightForWidth());
    form->setSizePolicy(policy);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    frame = new QFrame(form);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumSize(QSize(200, 200));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(0);
    horizontalLayout_2 = new QHBoxLayout(frame);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout->addWidget(frame);
    retranslateUi(form);
}

void VRXPositionPlotForm::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("VRXPositionPlot", "Form"));
}

VRXPositionPlot::VRXPositionPlot(QWidget* parent)
    : QWidget(parent)
    , ui(new VRXPositionPlotForm)
{
    ui->setupUi(this);
    plot = new PositionPlot(this);
    curve = new QwtPlotCurve(QString());
    curve->setStyle(QwtPlotCurve::Dots);
    curve->setPen(roundPen(Qt::blue));
    item = new PlotItem;
    timer = new QTimer(this);

    ui->horizontalLayout_2->addWidget(plot);
    // With ImmediatePaint a replot paints at once instead of waiting for a paint event.
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas()))
        canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);

    plot->setAxisAutoScale(QwtPlot::yLeft, true);
    plot->setAxisTitle(QwtPlot::yLeft, tr("Y Position"));
    plot->setAxisTitle(QwtPlot::xBottom, tr("X Position"));
    plot->enableAxis(QwtPlot::yLeft, true);
    plot->enableAxis(QwtPlot::xBottom, true);
    plot->plotLayout()->setAlignCanvasToScales(true);

    // Needs the plot made above; autoScale starts true, so both axes begin with auto scaling.
    updateScale();

    (new Background)->attach(plot);
    auto* grid = new QwtPlotGrid;
    grid->enableXMin(false);
    grid->enableYMin(true);
    grid->setMajorPen(QPen(QBrush(QColor(88, 88, 88)), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    grid->setMinorPen(QPen(QBrush(QColor(48, 48, 48)), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    grid->attach(plot);
    curve->attach(plot);
    item->attach(plot);

    connect(timer, &QTimer::timeout, this, &VRXPositionPlot::update);
    timer->start(100);
}

VRXPositionPlot::~VRXPositionPlot()
{
    // Frees the struct of pointers; the widgets and layouts it names belong to their Qt parents.
    delete ui;
}

void VRXPositionPlot::setData(double x, double y)
{
    // The oldest entry goes before the new one is added, from both lists together, so x and y stay
    // paired and the 21st position pushes out the first.
    if (xHistory.size() >= kTrailLength) {
        xHistory.removeFirst();
        yHistory.removeFirst();
    }
    xHistory.append(x);
    yHistory.append(y);
    curve->setSamples(xHistory, yHistory);
    item->x = float(x);
    item->y = float(y);
    // Positions that come between ticks are kept in the curve and appear with the next replot. A
    // tick alone draws nothing: it takes a later data call.
    if (updatePending) {
        plot->replot();
        updatePending = false;
    }
}

void VRXPositionPlot::setXScale(double min, double max)
{
    xMin = min;
    xMax = max;
    updateScale();
}

void VRXPositionPlot::setYScale(double min, double max)
{
    yMin = min;
    yMax = max;
    updateScale();
}

void VRXPositionPlot::setScale(int mode)
{
    applyScaleMode(mode, &autoScale, &scaleFactor);
    updateScale();
}

void VRXPositionPlot::updateScale()
{
    // The stored ranges are left alone here and apply again once auto scaling is off.
    if (autoScale) {
        plot->setAxisAutoScale(QwtPlot::xBottom, true);
        plot->setAxisAutoScale(QwtPlot::yLeft, true);
        return;
    }
    const double f = scaleFactor;
    plot->setAxisAutoScale(QwtPlot::xBottom, false);
    plot->setAxisAutoScale(QwtPlot::yLeft, false);
    // The last argument is the major step, a tenth of the range: -1 to 1 with factor 0.5 gives
    // -0.5 to 0.5 in steps of 0.1.
    plot->setAxisScale(QwtPlot::xBottom, f * xMin, f * xMax, (f * xMax - f * xMin) / 10);
    plot->setAxisScale(QwtPlot::yLeft, f * yMin, f * yMax, (f * yMax - f * yMin) / 10);
}

void VRXPositionPlot::update()
{
    updatePending = true;
}

void VRXPositionPlot::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

} // namespace PlotKit
