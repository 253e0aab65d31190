/*
 * Ties an item view to a QwtPlot and three sibling plot widgets, of which the current mode shows
 * one. Channels are the model's columns from 1 and samples its rows from 1; column 0 and row 0 are
 * not channel data. Model signals and setters mostly don't draw: they correct row counters and
 * caches, set m_replotRequested and schedule a canvas repaint. runPass later serves the request
 * once, through the pass of the strip, scope or histogram mode. setModel has to come before
 * SetPlotMode, which does nothing without a plottable model.
 */
#include "plots/VRXScopePlotView.h"

#include "models/VRXAbstractPlotDataModel.h"
#include "plots/ChannelNameDraw.h"
#include "plots/ChannelNumberDraw.h"
#include "plots/VRXDiscontinuousPlotCurve.h"
#include "plots/VRXPositionPlot.h"
#include "plots/VRXScopePlotViewPrivate.h"
#include "plots/VRXSpectrogram.h"
#include "plots/VRXSplitPlot.h"
#include "plots/VRX_CoGHistogramItem.h"
#include "plots/VRX_GaussabolaHistogramItem.h"
#include "plots/VRX_HistogramItemAxisWidget.h"
#include "plots/VRX_PrecalculatedFitHistogramItem.h"
#include "plots/VRX_RegressionHistogramItem.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <algorithm>

// The view's model, its requests to redraw, its modes, Y scales and
// statistics items. The passes and item-view operations have files of their
// own: VRXScopePlotViewStrip.cpp (strip and scope, with the reduction),
// VRXScopePlotViewMarkers.cpp (markers and histogram) and
// VRXScopePlotViewItemView.cpp.

namespace PlotKit {

using namespace ScopeView;

namespace {

// The share of the set range that each fixed Y scale shows, from mode 2 on.
const double kScaleFactors[13] = {1.0,   0.5,   0.2,   0.1,    0.05,   0.02,  0.01,
                                  0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001};

} // namespace

void VRXScopePlotViewForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("VRXScopePlotView"));
    form->resize(400, 300);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    qwtPlot = new QwtPlot(form);
    qwtPlot->setObjectName(QStringLiteral("qwtPlot"));
    verticalLayout->addWidget(qwtPlot);
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void VRXScopePlotViewForm::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("VRXScopePlotView", "Plot"));
}

// Computes the curves just before the canvas paints them.


VRXScopePlotView::VRXScopePlotView(QWidget* parent)
    : QAbstractItemView(parent)
    , ui(new VRXScopePlotViewForm)
    , d(new VRXScopePlotViewPrivate(this))
{
    ui->setupUi(viewport());
    viewport()->setBackgroundRole(backgroundRole());
    viewport()->setForegroundRole(foregroundRole());
    setContentsMargins(0, 0, 0, 0);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectColumns);
    setSelectionMode(QAbstractItemView::SingleSelection);

    QwtPlot* plot = ui->qwtPlot;
    plot->setCanvasBackground(QBrush(Qt::black));
    auto* canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas());
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    canvas->setPaintAttribute(QwtPlotCanvas::Opaque, true);
    // Without ImmediatePaint a canvas replot only posts a paint event, so many requests in a row
    // can end in one repaint.
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, false);
    canvas->setBorderRadius(0);
    canvas->setFrameStyle(QFrame::NoFrame);
    plot->axisWidget(QwtPlot::yLeft)->setMargin(0);
    plot->axisWidget(QwtPlot::xBottom)->setMargin(0);
    plot->axisWidget(QwtPlot::xBottom)->setMinBorderDist(90, 20);
    plot->plotLayout()->setAlignCanvasToScales(true);
    plot->plotLayout()->setSpacing(0);
    d->eventFilter = new VRXScopePlotViewEventFilter(this);
    canvas->installEventFilter(d->eventFilter);

    m_grid = new QwtPlotGrid;
    m_grid->enableX(true);
    m_grid->enableY(true);
    m_grid->enableXMin(false);
    m_grid->enableYMin(true);
    m_grid->setMajorPen(QPen(QBrush(QColor(88, 88, 88)), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_grid->setMinorPen(QPen(QBrush(QColor(48, 48, 48)), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_grid->attach(plot);

    m_histogram = new QwtPlotHistogram;
    m_histogram->setStyle(QwtPlotHistogram::Columns);
    m_histogram->setPen(QPen(QColor(Qt::yellow).darker(130)));
    m_histogram->setBrush(QBrush(Qt::yellow));

    // Two pickers on one canvas, told apart by button: the first keeps Qwt's default left button
    // and reports to SelectPoint1, the second answers to the right button and reports to
    // SelectPoint2.
    for (int k = 0; k < 2; ++k) {
        auto* picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand,
                                         QwtPicker::ActiveOnly, canvas);
        picker->setStateMachine(new QwtPickerClickPointMachine);
        picker->setTrackerPen(QPen(Qt::white));
        if (k == 1)
            picker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
        m_pickers[k] = picker;
    }
    connect(m_pickers[0], qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
            &VRXScopePlotView::SelectPoint1);
    connect(m_pickers[1], qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
            &VRXScopePlotView::SelectPoint2);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<int>(&VRXScopePlotView::scrollTo));

    // From the top: split, position, spectrogram, the strips of kinds 3 to
    // 0, the plot.
    for (int type = 0; type < 4; ++type) {
        m_axisWidgets[type] = new VRX_HistogramItemAxisWidget(plot, viewport());
        m_axisWidgets[type]->hide();
        ui->verticalLayout->insertWidget(0, m_axisWidgets[type]);
    }
    m_spectrogram = new VRXSpectrogram(viewport());
    m_spectrogram->scaleEnabled(false);
    m_positionPlot = new VRXPositionPlot(viewport());
    m_splitPlot = new VRXSplitPlot(viewport());
    for (QWidget* child : {static_cast<QWidget*>(m_spectrogram), static_cast<QWidget*>(m_positionPlot),
                           static_cast<QWidget*>(m_splitPlot)}) {
        child->hide();
        ui->verticalLayout->insertWidget(0, child);
    }
}

VRXScopePlotView::~VRXScopePlotView()
{
    // The canvas outlives this body, since the QWidget base deletes its children later. Its filter
    // goes first, so that no canvas event during the teardown reaches a view whose ui and d are
    // gone.
    qwtPlot()->canvas()->removeEventFilter(d->eventFilter);
    // A count of 0 only deletes the items. In histogram mode the call still asks for a replot
    // through ui, so it has to run before ui is deleted.
    for (int type = 0; type < 4; ++type)
        enableHistogramItem(HistogramItemTypes(type), 0, QVector<double>(), true);
    clearCurves();
    delete m_histogram;
    delete m_grid;
    d->markers.clear();
    // The connected lambdas use d, so they must be cut before d is deleted.
    d->modelConnections.disconnectAll();
    delete ui;
    delete d;
}

QwtPlot* VRXScopePlotView::qwtPlot() const
{
    return ui->qwtPlot;
}

QSharedPointer<QwtPlotMarker> VRXScopePlotView::plotMarker(int index) const
{
    return index >= 0 && index < d->markers.size() ? d->markers[index] : QSharedPointer<QwtPlotMarker>();
}

VRXDiscontinuousPlotCurve* VRXScopePlotView::curve(int index) const
{
    return index >= 0 && index < m_curveCount ? m_curves[index] : nullptr;
}

VRX_HistogramItemAxisWidget* VRXScopePlotView::axisWidget(int type) const
{
    return type >= 0 && type < 4 ? m_axisWidgets[type] : nullptr;
}

const QVector<VRX_HistogramItem*>& VRXScopePlotView::histogramItems(int type) const
{
    static const QVector<VRX_HistogramItem*> none;
    return type >= 0 && type < 4 ? m_items[type] : none;
}

void VRXScopePlotView::setModel(QAbstractItemModel* model)
{
    auto* plotModel = model ? dynamic_cast<VRXAbstractPlotDataModel*>(model) : nullptr;
    // A model that cannot be plotted is no model at all.
    if (!plotModel)
        model = nullptr;
    d->modelConnections.disconnectAll();
    clearCurves();
    // Set before the base call because QAbstractItemView::setModel calls reset(), which reads
    // d->plotModel to decide whether to build curves.
    d->plotModel = plotModel;
    QAbstractItemView::setModel(model);

    QAbstractItemModel* base = model;
    // Walks down the proxy chain to the model that holds the data; with two proxies stacked on it
    // the loop runs twice. runPass counts this model's rows for the sample label.
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(base))
        base = proxy->sourceModel();
    d->baseModel = base;
    if (model) {
        // Changes that reach no slot of the view still change the rows.
        auto changed = [this]() { forgetTimes(); };
        // A removal at the head was followed as it was announced.
        auto removed = [this]() {
            // rowsAboutToBeRemoved has already shifted the held times for a drop at the head, and
            // forgetting them here would throw that work away. The flag is good for one removal.
            if (!d->headDropAnnounced)
                forgetTimes();
            d->headDropAnnounced = false;
        };
        d->modelConnections << connect(model, &QObject::destroyed, this, &VRXScopePlotView::modelGone)
                            << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                            << connect(model, &QAbstractItemModel::rowsRemoved, this, removed)
                            << connect(model, &QAbstractItemModel::rowsMoved, this, changed)
                            << connect(model, &QAbstractItemModel::columnsInserted, this, changed)
                            << connect(model, &QAbstractItemModel::columnsRemoved, this, changed)
                            << connect(model, &QAbstractItemModel::columnsMoved, this, changed);
        if (base && base != model)
            d->modelConnections << connect(base, &QObject::destroyed, this, [this]() { d->baseModel = nullptr; });
    }
    forgetTimes();
    if (!model)
        return;
    // The base's setModel has reset the view, which made curves already.
    clearCurves();
    createCurves();
    if (plotModel->PlotWidthHintPoints() > 0)
        m_plotWidthPoints = plotModel->PlotWidthHintPoints();
    m_scopeStart = 1;
    m_lastRow = std::max(0, model->rowCount() - 1);
    // Applies the mode again, because the histogram axis depends on the new model's channel count;
    // it also requests the first replot.
    SetPlotMode(m_plotMode);
}

// The model went away without being replaced: nothing is left to read.
void VRXScopePlotView::modelGone()
{
    // When destroyed is sent, the derived parts of the model no longer exist, so the pointers are
    // cleared without a call through them.
    d->modelConnections.disconnectAll();
    clearCurves();
    d->plotModel = nullptr;
    d->baseModel = nullptr;
    // The statistics items are detached but kept, so the chosen ones are there for the next model.
    m_histogram->detach();
    for (int type = 0; type < 4; ++type)
        for (VRX_HistogramItem* item : qAsConst(m_items[type]))
            item->detach();
    forgetTimes();
}

void VRXScopePlotView::clearCurves()
{
    for (int i = 0; i < kMaxCurves; ++i) {
        delete m_curves[i];
        m_curves[i] = nullptr;
    }
    m_curveCount = 0;
    m_curvesGeneration = ~0u;
}

// Fills the table without freeing what is there, so clearCurves must come first. Five columns give
// four curves, as column 0 is no channel; a missing or one-column model gives none. The curves
// aren't attached to the plot here.
void VRXScopePlotView::createCurves()
{
    // Channels beyond the table are not drawn as curves.
    m_curveCount = std::clamp(model() ? model()->columnCount() - 1 : 0, 0, int(kMaxCurves));
    for (int i = 0; i < m_curveCount; ++i) {
        auto* c = new VRXDiscontinuousPlotCurve(QStringLiteral("Channel %1").arg(i));
        c->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
        c->setStyle(QwtPlotCurve::Lines);
        m_curves[i] = c;
    }
}

void VRXScopePlotView::reset()
{
    QAbstractItemView::reset();
    forgetTimes();
    if (!d->plotModel) {
        clearCurves();
        return;
    }
    const int wanted = std::clamp(model()->columnCount() - 1, 0, int(kMaxCurves));
    if (wanted != m_curveCount) {
        clearCurves();
        createCurves();
    }
    if (d->plotModel->PlotWidthHintPoints() > 0)
        m_plotWidthPoints = d->plotModel->PlotWidthHintPoints();
    m_scopeStart = 1;
    m_lastRow = std::max(0, model()->rowCount() - 1);
    RequestReplot();
}

void VRXScopePlotView::rowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || !model())
        return;
    const int inserted = last - first + 1;
    // m_lastRow still holds the count from before the insertion, as removals don't touch it, so
    // the two show how many rows were dropped. With 1000 rows held, 10 inserted and still 1000
    // left, shift is 10 and a sweep start of 501 becomes 491. A start at or below the shift is
    // left alone, so it can't fall under 1.
    const int n = model()->rowCount() - 1;
    if (n < m_lastRow + inserted) {
        // The model's ring is full: it dropped as many rows at its head.
        const int shift = m_lastRow + inserted - n;
        if (m_scopeStart > shift)
            m_scopeStart -= shift;
    }
    m_lastRow = n;
    // The sweep width is the model's hint if it gives one. Otherwise a batch of 6 or more rows
    // counts as one sweep, so 400 rows give 400 points, while a trickle of 1 to 5 rows gets 256.
    const int hint = d->plotModel ? d->plotModel->PlotWidthHintPoints() : 0;
    if (hint > 0)
        m_plotWidthPoints = hint;
    else
        m_plotWidthPoints = inserted >= 6 ? inserted : 256;
    if (first == 1)
        m_scopeStart = 1;
    // Rows after those held are read by the next pass; rows among them
    // change what the reduction holds.
    if (first <= m_times.count())
        forgetRows();
    QAbstractItemView::rowsInserted(parent, first, last);
    ++m_modelGeneration;
    RequestReplot();
}

void VRXScopePlotView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    ++m_modelGeneration;
    if (!parent.isValid()) {
        if (first == 1) {
            // With first at 1, last is also the number of rows dropped: removing rows 1 to 10
            // takes 10 entries off the head of both caches and keeps the rest. A removal further
            // in can't be followed this way, so the held rows are forgotten; one past the held
            // rows needs nothing.
            m_times.dropHead(last);
            m_reduction.dropHead(last);
            d->headDropAnnounced = true;
        } else if (first <= m_times.count()) {
            forgetRows();
        }
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void VRXScopePlotView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    ++m_modelGeneration;
    // Times come from column 0 below row 0, so they stay valid when a change touches only channel
    // columns or only row 0.
    if (topLeft.column() <= 0 && bottomRight.row() >= 1)
        m_times.invalidate();
    // Values changed under the reduction.
    m_reduction.invalidate();
    RequestReplot();
}

void VRXScopePlotView::RequestReplot()
{
    m_replotRequested = true;
    viewport()->update();
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(qwtPlot()->canvas()))
        canvas->replot();
    // From TwoDMode up, runPass skips its drawing pass; the call only brings the sample count
    // label up to date.
    if (m_plotMode >= TwoDMode)
        Plot();
}

// Used when the picture must change but the data has not, as after a new Y scale. In scope mode
// the start goes back one sweep: 513 with a width of 256 becomes 257, and 100 stops at 1. With a
// request already pending, that pass will draw anyway and the start stays put.
void VRXScopePlotView::RequestReplotRefresh()
{
    // Draw the sweep on screen again rather than wait for the next.
    if (m_plotMode == ScopeMode && !m_replotRequested)
        m_scopeStart = std::max(m_scopeStart - m_plotWidthPoints, 1);
    m_replotRequested = true;
    viewport()->update();
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(qwtPlot()->canvas()))
        canvas->replot();
}

void VRXScopePlotView::scrollTo(int)
{
    // A scroll bar change that arrives while a pass runs must not request another, or passes could
    // keep triggering each other.
    if (m_plotting)
        return;
    RequestReplot();
}

void VRXScopePlotView::Plot()
{
    runPass();
}

// Returns true only if a pass ran. A refused pass returns early, before the sample label is
// updated.
bool VRXScopePlotView::runPass()
{
    bool ran = false;
    if (m_plotMode <= HistogramMode) {
        if (m_plotting || !d->plotModel || !m_replotRequested)
            return false;
        // A hidden strip or histogram keeps its request; the scope keeps
        // counting sweeps.
        if (m_plotMode != ScopeMode && !isVisible())
            return false;
        // Cleared before the pass, so a request raised while it runs is kept for the next one.
        // m_plotting blocks a nested pass.
        m_replotRequested = false;
        m_plotting = true;
        if (m_plotMode == StripMode)
            PlotStripMode();
        else if (m_plotMode == ScopeMode)
            PlotScopeMode();
        else
            PlotHistogramMode();
        m_plotting = false;
        ran = true;
    }
    if (m_bufferSizeLabel) {
        const int count = d->baseModel ? std::max(0, d->baseModel->rowCount() - 1) : 0;
        m_bufferSizeLabel->setText(QString::number(count) + QStringLiteral(" Samples"));
    }
    return ran;
}

void VRXScopePlotView::SetPlotMode(int mode)
{
    // A mode refused here isn't stored, so the view stays in its old mode and the caller gets no
    // sign of it.
    if (mode < StripMode || mode > SplitMode || !d->plotModel)
        return;
    m_plotMode = mode;
    QwtPlot* plot = qwtPlot();
    if (mode != HistogramMode) {
        m_histogram->detach();
        for (int type = 0; type < 4; ++type) {
            m_axisWidgets[type]->hide();
            for (VRX_HistogramItem* item : qAsConst(m_items[type]))
                item->detach();
        }
        // The room the strip titles took beside the histogram.
        QwtScaleDraw* left = plot->axisScaleDraw(QwtPlot::yLeft);
        if (left->minimumExtent() != 0) {
            left->setMinimumExtent(0);
            plot->updateLayout();
        }
    }
    plot->setVisible(mode <= HistogramMode);
    m_spectrogram->setVisible(mode == TwoDMode);
    m_positionPlot->setVisible(mode == PositionMode);
    m_splitPlot->setVisible(mode == SplitMode);
    showHorizontalScrollBar(mode == StripMode);
    if (mode == StripMode || mode == ScopeMode)
        applyStripAxis();
    if (mode == HistogramMode) {
        detachCurves();
        const int channels = std::max(1, model()->columnCount() - 1);
        plot->setAxisTitle(QwtPlot::xBottom, boldTitle(tr("Channel"), 8));
        if (channels <= 8)
            plot->setAxisScaleDraw(QwtPlot::xBottom, new ChannelNameDraw);
        else
            plot->setAxisScaleDraw(QwtPlot::xBottom, new ChannelNumberDraw(m_curveCount));
        plot->axisWidget(QwtPlot::xBottom)->setMinBorderDist(90, 5);
        // Channel k is centred on the number k with half a unit on either side: 4 channels give an
        // axis from 0.5 to 4.5. The top axis gets the same scale, so that whatever is drawn
        // against it lines up.
        for (int axis : {QwtPlot::xBottom, QwtPlot::xTop}) {
            plot->setAxisMaxMajor(axis, channels);
            plot->setAxisMaxMinor(axis, 0);
            plot->setAxisScale(axis, 0.5, channels + 0.5);
        }
    }
    RequestReplot();
}

void VRXScopePlotView::applyStripAxis()
{
    QwtPlot* plot = qwtPlot();
    // Undoes the channel labels and the border distance of histogram mode. The plot takes
    // ownership of the new scale draw and deletes the one before it.
    plot->setAxisScaleDraw(QwtPlot::xBottom, new QwtScaleDraw);
    plot->setAxisMaxMajor(QwtPlot::xBottom, 6);
    plot->setAxisMaxMinor(QwtPlot::xBottom, 10);
    plot->axisWidget(QwtPlot::xBottom)->setMinBorderDist(90, 20);
}

void VRXScopePlotView::showHorizontalScrollBar(bool on)
{
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void VRXScopePlotView::SetYScaleMode(int mode)
{
    m_yScaleMode = mode;
    // With positive-only on, the lower end shrinks to a tenth rather than to 0, so a little room
    // stays below zero.
    const double g = m_positiveOnly ? 0.1 : 1.0;
    QwtPlot* plot = qwtPlot();
    if (mode <= AutoScale || mode > Scale0_01) {
        plot->setAxisAutoScale(QwtPlot::yLeft, true);
    } else if (mode == NormalizedScale) {
        plot->setAxisScale(QwtPlot::yLeft, -g, 1, 0);
    } else {
        // The modes from Scale100 on must stay in the order of kScaleFactors. For a range of -10
        // to 10 the entry 0.1 gives -1 to 1, or -0.1 to 1 with positive-only on. The last argument
        // of 0 leaves the step to Qwt.
        const double f = kScaleFactors[mode - Scale100];
        plot->setAxisScale(QwtPlot::yLeft, m_rangeMinimum * g * f, m_rangeMaximum * f, 0);
    }
    m_spectrogram->setScale(mode);
    m_positionPlot->setScale(mode);
    m_splitPlot->setScale(mode);
    RequestReplotRefresh();
}

void VRXScopePlotView::SetPositiveOnly(bool positiveOnly)
{
    m_positiveOnly = positiveOnly;
    SetYScaleMode(m_yScaleMode);
}

// Only stores the range; the axis keeps its old limits until the next SetYScaleMode, so a caller
// that gets true has to apply the scale.
bool VRXScopePlotView::SetRange(double minimum, double maximum)
{
    if (minimum == m_rangeMinimum && maximum == m_rangeMaximum)
        return false;
    m_rangeMinimum = minimum;
    m_rangeMaximum = maximum;
    return true;
}

void VRXScopePlotView::SetBufferSizeLabel(QLabel* label)
{
    m_bufferSizeLabel = label;
}

void VRXScopePlotView::setPixelated(bool on)
{
    m_spectrogram->setEnabled(on);
    m_pixelated = on;
}


// Replaces all items of one type, so item pointers taken from histogramItems before the call
// become invalid. A count of 0 removes the type's items, and a negative one is treated as 0.
void VRXScopePlotView::enableHistogramItem(HistogramItemTypes type, int count, const QVector<double>& options,
                                           bool flag)
{
    const int t = int(type);
    if (t < 0 || t > 3)
        return;
    for (VRX_HistogramItem* item : qAsConst(m_items[t])) {
        item->detach();
        delete item;
    }
    m_items[t].clear();
    m_axisWidgets[t]->hide();
    // One peak per channel at most.
    count = std::clamp(count, 0, int(kMaxCurves));
    m_itemCounts[t] = count;
    VRX_HistogramItemAxisWidget* strip = m_axisWidgets[t];
    for (int k = 0; k < count; ++k) {
        VRX_HistogramItem* item = nullptr;
        switch (t) {
        case HistogramGaussabolaFit:
            item = new VRX_GaussabolaHistogramItem(strip, options, flag);
            break;
        case HistogramCenterOfGravity:
            item = new VRX_CoGHistogramItem(strip, options, flag);
            break;
        case HistogramGaussianRegression:
            item = new VRX_RegressionHistogramItem(strip, options, flag);
            break;
        default:
            item = new VRX_PrecalculatedFitHistogramItem(strip, options, flag);
            break;
        }
        m_items[t].append(item);
    }
    if (m_plotMode == HistogramMode) {
        if (count > 0)
            strip->show();
        RequestReplot();
    }
}

// Reaches the items that exist now and leaves out the centre-of-gravity type; enableHistogramItem
// makes fresh items that have not had this call.
void VRXScopePlotView::toggleDRWB(bool on)
{
    for (int t : {HistogramGaussabolaFit, HistogramGaussianRegression, HistogramPrecalculatedDeviceFit})
        for (VRX_HistogramItem* item : qAsConst(m_items[t]))
            item->toggleDRWB(on);
}

// Hands the same table pointer to each existing item of the three fitting types; items made later
// need another call.
void VRXScopePlotView::upload_DRWB_calibration_table(std::vector<double>* table)
{
    for (int t : {HistogramGaussabolaFit, HistogramGaussianRegression, HistogramPrecalculatedDeviceFit})
        for (VRX_HistogramItem* item : qAsConst(m_items[t]))
            item->upload_DRWB_calibration_table(table);
}


} // namespace PlotKit
