#include "plots/VRXScopePlotView.h"

#include "models/VRXAbstractPlotDataModel.h"
#include "models/VRXPlotColors.h"
#include "plots/ChannelNameDraw.h"
#include "plots/ChannelNumberDraw.h"
#include "plots/MarkerStatistics.h"
#include "plots/OptionValues.h"
#include "plots/VRXDiscontinuousPlotCurve.h"
#include "plots/VRXPositionPlot.h"
#include "plots/VRXReducedSeries.h"
#include "plots/VRXSpectrogram.h"
#include "plots/VRXSplitPlot.h"
#include "plots/VRX_CoGHistogramItem.h"
#include "plots/VRX_GaussabolaHistogramItem.h"
#include "plots/VRX_HistogramItemAxisWidget.h"
#include "plots/VRX_PrecalculatedFitHistogramItem.h"
#include "plots/VRX_RegressionHistogramItem.h"
#include "units/MeasurementUnit.h"
#include "units/Units.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

namespace PlotKit {

namespace {

const int kTimeRole = Qt::UserRole + 1;
const int kDeviceValueColumn = 2000;

// The share of the set range that each fixed Y scale shows, from mode 2 on.
const double kScaleFactors[13] = {1.0,   0.5,   0.2,   0.1,    0.05,   0.02,  0.01,
                                  0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001};

QwtText boldTitle(const QString& text, int pointSize)
{
    QwtText title(text);
    title.setFont(QFont(QStringLiteral("Arial"), pointSize, QFont::Bold));
    return title;
}

int toScrollSteps(double value)
{
    if (!(value > 0))
        return 0;
    return value >= double(INT_MAX) ? INT_MAX : qRound(value);
}

const int kSecondsUnitType = 96;

// Marker readouts are tables in a fixed-width font on a dark, half
// transparent ground.
QwtText markerLabel(const QString& text)
{
    QwtText label(text, QwtText::PlainText);
    label.setFont(QFont(QStringLiteral("Monospace"), 9));
    label.setColor(VRXPlotColors::labelTextColor());
    label.setBackgroundBrush(QBrush(VRXPlotColors::labelBackgroundColor()));
    return label;
}

// A number of the readout between the markers, right-aligned in 12
// characters.
QString field(double value)
{
    return QStringLiteral("%1").arg(value, 12, 'g', -1, QLatin1Char(' '));
}

QString field(const QString& text)
{
    return QStringLiteral("%1").arg(text, 12, QLatin1Char(' '));
}

QString statisticsText(const QString& markerText, const MarkerStatistics& s)
{
    return QStringLiteral("%1\n      Sum: %2\n     Mean: %3\n      RMS: %4\n Std. Dev: %5")
        .arg(markerText, field(s.sum), field(s.mean()), field(s.rms()), field(s.standardDeviation()));
}

// A window Qwt can map: finite, and wider than nothing.
void usableWindow(double* start, double* end)
{
    if (!std::isfinite(*start))
        *start = std::isfinite(*end) ? *end - 1 : 0;
    if (!std::isfinite(*end) || !(*end > *start))
        *end = *start + 1;
}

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
class VRXScopePlotViewEventFilter : public QObject
{
public:
    explicit VRXScopePlotViewEventFilter(VRXScopePlotView* view) : QObject(view), m_view(view)
    {
        setObjectName(QStringLiteral("VRXScopePlotViewEventFilter"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            m_view->m_replotRequested = true;
            // A pass changes what the canvas shows: the picture it keeps
            // from the last paint is stale.
            if (m_view->runPass())
                if (auto* canvas = qobject_cast<QwtPlotCanvas*>(watched))
                    canvas->invalidateBackingStore();
        }
        return false;
    }

private:
    VRXScopePlotView* m_view;
};

class VRXScopePlotViewPrivate
{
public:
    explicit VRXScopePlotViewPrivate(VRXScopePlotView* view) : view(view)
    {
        for (int k = 0; k < 2; ++k) {
            QSharedPointer<QwtPlotMarker> marker(new QwtPlotMarker);
            marker->setLineStyle(QwtPlotMarker::VLine);
            marker->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
            marker->setLinePen(QPen(QBrush(Qt::green), 0, Qt::DashDotLine, Qt::SquareCap, Qt::BevelJoin));
            marker->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(Qt::yellow), QPen(Qt::yellow), QSize(5, 5)));
            markers << marker;
        }
    }

    bool attached(int k) const { return markers[k]->plot() != nullptr; }
    void attach(int k) const
    {
        if (!attached(k))
            markers[k]->attach(view->qwtPlot());
    }
    void detachMarkers() const
    {
        for (const QSharedPointer<QwtPlotMarker>& marker : markers)
            marker->detach();
    }

    VRXScopePlotView* view;
    QVector<QSharedPointer<QwtPlotMarker>> markers;
    QVector<int> markerChannels{-1, -1};
    bool markersEnabled = true;
    QAbstractItemModel* baseModel = nullptr;
    VRXAbstractPlotDataModel* plotModel = nullptr;
    VRXScopePlotViewEventFilter* eventFilter = nullptr;
    QVector<QMetaObject::Connection> modelConnections;
    // The window of the pass now running, in model time.
    double passStart = 0;
    double passEnd = 1;
};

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
    qwtPlot()->canvas()->removeEventFilter(d->eventFilter);
    for (int type = 0; type < 4; ++type)
        enableHistogramItem(HistogramItemTypes(type), 0, QVector<double>(), true);
    clearCurves();
    delete m_histogram;
    delete m_grid;
    d->markers.clear();
    for (QMetaObject::Connection& c : d->modelConnections)
        disconnect(c);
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
    for (QMetaObject::Connection& c : d->modelConnections)
        disconnect(c);
    d->modelConnections.clear();
    clearCurves();
    d->plotModel = plotModel;
    QAbstractItemView::setModel(model);

    QAbstractItemModel* base = model;
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(base))
        base = proxy->sourceModel();
    d->baseModel = base;
    if (model) {
        // Changes that reach no slot of the view still change the rows.
        auto changed = [this]() { forgetTimes(); };
        d->modelConnections << connect(model, &QObject::destroyed, this, &VRXScopePlotView::modelGone)
                            << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                            << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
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
    createCurves();
    if (plotModel->PlotWidthHintPoints() > 0)
        m_plotWidthPoints = plotModel->PlotWidthHintPoints();
    m_scopeStart = 1;
    m_lastRow = std::max(0, model->rowCount() - 1);
    SetPlotMode(m_plotMode);
}

// The model went away without being replaced: nothing is left to read.
void VRXScopePlotView::modelGone()
{
    d->modelConnections.clear();
    clearCurves();
    d->plotModel = nullptr;
    d->baseModel = nullptr;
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
    const int n = model()->rowCount() - 1;
    if (n < m_lastRow + inserted) {
        // The model's ring is full: it dropped as many rows at its head.
        const int shift = m_lastRow + inserted - n;
        if (m_scopeStart > shift)
            m_scopeStart -= shift;
    }
    m_lastRow = n;
    const int hint = d->plotModel ? d->plotModel->PlotWidthHintPoints() : 0;
    if (hint > 0)
        m_plotWidthPoints = hint;
    else
        m_plotWidthPoints = inserted >= 6 ? inserted : 256;
    if (first == 1)
        m_scopeStart = 1;
    // Rows after those held are read by the next pass.
    if (first <= m_times.count())
        m_times.invalidate();
    QAbstractItemView::rowsInserted(parent, first, last);
    ++m_modelGeneration;
    RequestReplot();
}

void VRXScopePlotView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    ++m_modelGeneration;
    if (!parent.isValid()) {
        if (first == 1)
            m_times.dropHead(last);
        else if (first <= m_times.count())
            m_times.invalidate();
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void VRXScopePlotView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    ++m_modelGeneration;
    if (topLeft.column() <= 0 && bottomRight.row() >= 1)
        m_times.invalidate();
    RequestReplot();
}

void VRXScopePlotView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // The ranges, not indexes(): a selected column of a full ring would
    // be listed cell by cell.
    const auto range = std::find_if(selected.cbegin(), selected.cend(),
                                    [](const QItemSelectionRange& r) { return !r.isEmpty(); });
    if (range == selected.cend()) {
        d->detachMarkers();
        return;
    }
    if (!d->markersEnabled)
        return;
    const int column = range->left();
    d->markerChannels[0] = column;
    // The pass's own selection comes after it placed the marker on its bar.
    if (m_plotMode == HistogramMode && !m_plotting)
        d->markers[0]->setValue(column, 0);
    d->attach(0);
    d->attach(1);
    if (sender() != this && !m_plotting)
        RequestReplotRefresh();
}

void VRXScopePlotView::doItemsLayout() {}

void VRXScopePlotView::RequestReplot()
{
    m_replotRequested = true;
    viewport()->update();
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(qwtPlot()->canvas()))
        canvas->replot();
    if (m_plotMode >= TwoDMode)
        Plot();
}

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
    if (m_plotting)
        return;
    RequestReplot();
}

void VRXScopePlotView::Plot()
{
    runPass();
}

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
    const double g = m_positiveOnly ? 0.1 : 1.0;
    QwtPlot* plot = qwtPlot();
    if (mode <= AutoScale || mode > Scale0_01) {
        plot->setAxisAutoScale(QwtPlot::yLeft, true);
    } else if (mode == NormalizedScale) {
        plot->setAxisScale(QwtPlot::yLeft, -g, 1, 0);
    } else {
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

void VRXScopePlotView::enablePlotMarker(bool on)
{
    d->markersEnabled = on;
    if (!on)
        d->detachMarkers();
}

void VRXScopePlotView::SelectPoint1(const QPointF& point)
{
    placeMarker(0, point);
}

void VRXScopePlotView::SelectPoint2(const QPointF& point)
{
    placeMarker(1, point);
}

// A marker the user places takes the nearest curve in the next pass.
void VRXScopePlotView::placeMarker(int index, const QPointF& point)
{
    if (!d->markersEnabled)
        return;
    d->markers[index]->detach();
    d->markers[index]->setValue(point);
    d->attach(index);
    d->markerChannels[index] = -1;
    RequestReplotRefresh();
}

QString VRXScopePlotView::markerText(double x, int channel, double value) const
{
    const Units::MeasurementUnit* xUnits = d->plotModel->xUnits();
    const QString name = model()->data(model()->index(0, channel), Qt::DisplayRole).toString();
    return QStringLiteral("%1: %2\nChannel %3\n%4")
        .arg(xUnits ? xUnits->description() : tr("Number"), xUnits ? xUnits->format(x) : QString::number(x),
             name, QString::number(value, 'g', 6));
}

void VRXScopePlotView::styleMarker(int index, const QString& text, int channel, bool labelLeft)
{
    QwtPlotMarker* marker = d->markers[index].data();
    marker->setLabel(markerLabel(text));
    const QBrush colour = model()->data(model()->index(0, channel), Qt::BackgroundRole).value<QBrush>();
    marker->setLinePen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    marker->setLabelAlignment((labelLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
}

void VRXScopePlotView::selectMarkerCell(int row, int channel)
{
    // Only a marker the user sees moves the table, and only to a sample
    // of a channel: an unplaced marker would pull the page's table to it
    // on every pass, and a marker that found no channel would tie itself
    // to the time column.
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !d->attached(0) || row < 1 || channel < 1)
        return;
    const QModelIndex cell = model()->index(row, channel);
    if (!cell.isValid())
        return;
    const auto flags = QItemSelectionModel::Clear | QItemSelectionModel::Select | QItemSelectionModel::Current
        | QItemSelectionModel::Columns;
    selection->select(cell, flags);
    selection->setCurrentIndex(cell, flags);
}

void VRXScopePlotView::setStripMarker(const MarkerData& marker, int index, const std::pair<int, int>& rows,
                                      const std::pair<double, double>& range)
{
    QwtPlotMarker* m = d->markers[index].data();
    m->setValue(marker.time, marker.value);
    const QString text = markerText(marker.time, marker.channel, marker.rawValue);
    const double width = range.second - range.first;
    styleMarker(index, text, marker.channel, marker.time >= range.first + 0.75 * width);
    if (index == 0) {
        selectMarkerCell(marker.row, marker.channel);
        return;
    }
    if (!d->attached(0) || !d->attached(1) || rows.first < 0 || rows.second < 0)
        return;
    QwtPlotMarker* first = d->markers[0].data();
    const double dt = std::fabs(first->xValue() - m->xValue());
    const Units::MeasurementUnit* xUnits = d->plotModel->xUnits();
    if (xUnits && xUnits->type() == kSecondsUnitType && marker.channel >= 1) {
        MarkerStatistics s;
        for (int r = std::min(rows.first, rows.second); r <= std::max(rows.first, rows.second); ++r)
            s.add(d->plotModel->doubleData(r, marker.channel));
        const Units::Hz hz(1.0);
        m->setLabel(markerLabel(
            QStringLiteral("%1\n   Period: %2\nFrequency: %3\n      Sum: %4\n     Mean: %5\n      RMS: %6\n Std. Dev: %7")
                .arg(text, field(xUnits->formatSuffix(dt)), field(hz.formatSuffix(1.0 / dt)), field(s.sum),
                     field(s.mean()), field(s.rms()), field(s.standardDeviation()))));
    }
    // Two close labels face away from each other.
    if (0.25 * width > dt)
        (m->xValue() < first->xValue() ? m : first)->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
}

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

void VRXScopePlotView::toggleDRWB(bool on)
{
    for (int t : {HistogramGaussabolaFit, HistogramGaussianRegression, HistogramPrecalculatedDeviceFit})
        for (VRX_HistogramItem* item : qAsConst(m_items[t]))
            item->toggleDRWB(on);
}

void VRXScopePlotView::upload_DRWB_calibration_table(std::vector<double>* table)
{
    for (int t : {HistogramGaussabolaFit, HistogramGaussianRegression, HistogramPrecalculatedDeviceFit})
        for (VRX_HistogramItem* item : qAsConst(m_items[t]))
            item->upload_DRWB_calibration_table(table);
}

void VRXScopePlotView::detachCurves()
{
    for (int i = 0; i < m_curveCount; ++i)
        m_curves[i]->detach();
}

void VRXScopePlotView::readTimes(int rows)
{
    m_times.sync(d->plotModel, rows);
}

void VRXScopePlotView::forgetTimes()
{
    ++m_modelGeneration;
    m_times.invalidate();
}

std::pair<int, double> VRXScopePlotView::findStripMarkerTime(double time) const
{
    const int row = m_times.firstFrom(time);
    return row > 0 ? std::pair<int, double>(row, m_times.at(row)) : std::pair<int, double>(-1, time);
}

void VRXScopePlotView::plotCurves(int first, int last, QVector<MarkerData>& markers)
{
    QAbstractItemModel* m = model();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    const int channels = std::min(m_curveCount, m->columnCount() - 1);
    const bool clip = m_plotMode > HistogramMode;
    const bool normalised = m_yScaleMode == NormalizedScale;
    // The map the canvas draws with: the axes as this pass leaves them.
    qwtPlot()->updateAxes();
    QwtScaleMap xMap = qwtPlot()->canvasMap(QwtPlot::xBottom);
    xMap.setScaleInterval(d->passStart, d->passEnd);

    // The curves keep what the last pass made of the same rows when nothing
    // changed since.
    bool reuse = m_curvesGeneration == m_modelGeneration;
    struct Shown
    {
        int column;
        VRXDiscontinuousPlotCurve* curve;
        CurveReducer reducer;
    };
    std::vector<Shown> shown;
    for (int c = 1; c <= channels; ++c) {
        VRXDiscontinuousPlotCurve* curve = m_curves[c - 1];
        const QModelIndex header = m->index(0, c);
        const QVariant check = m->data(header, Qt::CheckStateRole);
        if (check.isValid() && check.toInt() == Qt::Unchecked) {
            curve->detach();
            continue;
        }
        const auto* current = dynamic_cast<const VRXReducedSeries*>(curve->data());
        if (!current || current->firstRow() != first || current->lastRow() != last || !current->reducedFor(xMap)
            || (current->divisor() != 1.0) != normalised)
            reuse = false;
        shown.push_back(Shown{c, curve, CurveReducer()});
        curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, clip);
        curve->setPen(QPen(m->data(header, Qt::BackgroundRole).value<QBrush>(), 1, Qt::SolidLine,
                           Qt::SquareCap, Qt::BevelJoin));
        curve->attach(qwtPlot());
    }
    for (int c = channels + 1; c <= m_curveCount; ++c)
        m_curves[c - 1]->detach();

    if (!reuse) {
        // One walk over the rows for every curve: each sample time is
        // mapped once.
        ReductionAxis& axis = m_axis;
        axis.build(xMap, first, last, [this](int row) { return m_times.at(row); });
        for (int i = 0; i < axis.size(); ++i) {
            const int r = first + i;
            for (Shown& s : shown)
                s.reducer.add(axis, i, pm->doubleData(r, s.column));
        }
        for (Shown& s : shown) {
            s.reducer.finish(m_times.at(first), m_times.at(last));
            double divisor = 1.0;
            if (normalised) {
                const QRectF rect = s.reducer.boundingRect;
                const double largest = std::max(std::fabs(rect.top()), std::fabs(rect.top() + rect.height()));
                if (largest > 0) {
                    divisor = largest;
                    s.reducer.divide(divisor);
                }
            }
            auto* series = new VRXReducedSeries(pm, s.column, first, last, divisor);
            series->setReduction(xMap, std::move(s.reducer));
            s.curve->setData(series);
        }
        m_curvesGeneration = m_modelGeneration;
    }

    const int size = last - first + 1;
    for (const Shown& s : shown) {
        const auto* series = static_cast<const VRXReducedSeries*>(s.curve->data());
        for (int k = 0; k < 2; ++k) {
            MarkerData& marker = markers[k];
            if (marker.row >= first && marker.row - first < size) {
                const double raw = pm->doubleData(marker.row, s.column);
                const double y = raw / series->divisor();
                const double own = d->markers[k]->yValue();
                const bool take = d->markerChannels[k] < 0
                    ? std::fabs(y - own) < std::fabs(marker.value - own)
                    : s.column == d->markerChannels[k];
                if (take) {
                    marker.value = y;
                    marker.rawValue = raw;
                    marker.channel = s.column;
                }
                if (k == 0)
                    d->markerChannels[1] = marker.channel;
            }
        }
    }
}

void VRXScopePlotView::PlotStripMode()
{
    QwtPlot* plot = qwtPlot();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    const int n = model()->rowCount() - 1;
    QVector<MarkerData> markers(2);
    for (int k = 0; k < 2; ++k)
        markers[k].time = d->markers[k]->xValue();
    if (n < 2) {
        detachCurves();
        d->detachMarkers();
        showHorizontalScrollBar(false);
        plot->updateAxes();
        return;
    }
    readTimes(n);
    const double t0 = m_times.at(1);
    const double tN = m_times.at(n);
    const int w = m_plotWidthPoints;
    const double h = pm->PlotWidthHint();
    const double s = SCROLLBAR_FACTOR;
    QScrollBar* bar = horizontalScrollBar();
    const bool scrolledBack = bar->value() < bar->maximum();
    for (MarkerData& marker : markers)
        std::tie(marker.row, marker.time) = findStripMarkerTime(marker.time);

    double start, end;
    if (scrolledBack) {
        start = bar->value() / s + t0;
        end = h != 0 ? start + h : start + (tN - t0) / n * w;
    } else {
        end = tN;
        if (n > w)
            start = h == 0 ? m_times.at(n + 1 - w) : tN - h;
        else
            start = h == 0 ? t0 - (tN - t0) / n * (w - n) : tN - h;
    }
    usableWindow(&start, &end);

    const int first = m_times.lastBefore(start);
    const int last = m_times.firstAfter(end);

    d->passStart = start;
    d->passEnd = end;
    plot->setAxisScale(QwtPlot::xBottom, start, end);
    if (first <= last)
        plotCurves(first, last, markers);
    else
        detachCurves();
    showHorizontalScrollBar(t0 < start || scrolledBack);
    for (int k = 0; k < 2; ++k)
        setStripMarker(markers[k], k, {markers[0].row, markers[1].row}, {start, end});
    setStripAxisTitles();
    plot->updateAxes();

    const double span = end - start;
    bar->setRange(0, toScrollSteps((tN - t0 - span) * s));
    bar->setPageStep(toScrollSteps(span * s));
    bar->setSingleStep(std::max(1, toScrollSteps(span * s / w)));
    if (!scrolledBack)
        bar->setValue(bar->maximum());
}

void VRXScopePlotView::PlotScopeMode()
{
    QwtPlot* plot = qwtPlot();
    const int n = model()->rowCount() - 1;
    const int w = m_plotWidthPoints;
    QVector<MarkerData> markers(2);
    for (int k = 0; k < 2; ++k)
        markers[k].time = d->markers[k]->xValue();
    if (n - m_scopeStart + 1 < w) {
        if (n < 2) {
            detachCurves();
            for (const QSharedPointer<QwtPlotMarker>& marker : qAsConst(d->markers))
                marker->setLabel(QwtText());
            plot->updateAxes();
        }
        return;
    }
    readTimes(n);
    const int first = m_scopeStart;
    const int last = m_scopeStart + w - 1;
    double ts = m_times.at(first);
    double te = m_times.at(last);
    // Markers keep their offset from the start of the sweep.
    const double lower = plot->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    for (MarkerData& marker : markers)
        std::tie(marker.row, marker.time) = findStripMarkerTime(marker.time - lower + ts);
    usableWindow(&ts, &te);
    d->passStart = ts;
    d->passEnd = te;
    plot->setAxisScale(QwtPlot::xBottom, ts, te);
    plotCurves(first, last, markers);
    m_scopeStart += w;
    for (int k = 0; k < 2; ++k)
        setStripMarker(markers[k], k, {markers[0].row, markers[1].row}, {ts, te});
    setStripAxisTitles();
    plot->updateAxes();
    if (n - m_scopeStart + 1 >= w)
        RequestReplot();
}

void VRXScopePlotView::PlotHistogramMode()
{
    QwtPlot* plot = qwtPlot();
    QAbstractItemModel* m = model();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    const int q = m->columnCount() - 1;
    const int last = m->rowCount() - 1;
    if (q < 1 || last < 1) {
        m_histogram->detach();
        d->detachMarkers();
        plot->updateAxes();
        return;
    }
    QVector<double> values(q + 1, 0.0);
    QVector<QwtIntervalSample> bars;
    bars.reserve(q);
    for (int c = 1; c <= q; ++c) {
        const QVariant check = m->data(m->index(0, c), Qt::CheckStateRole);
        if (!(check.isValid() && check.toInt() == Qt::Unchecked))
            values[c] = pm->doubleData(last, c);
        bars << QwtIntervalSample(std::isfinite(values[c]) ? values[c] : 0.0, QwtInterval(c - 0.5, c + 0.5));
    }
    m_histogram->setSamples(bars);
    m_histogram->attach(plot);

    // The markers measure across channels in the newest sample.
    const double t = m->data(m->index(last, 0), kTimeRole).toDouble();
    int channels[2];
    QString texts[2];
    for (int k = 0; k < 2; ++k) {
        QwtPlotMarker* marker = d->markers[k].data();
        int c = d->markerChannels[k] >= 0 ? d->markerChannels[k] : roundedOption(marker->xValue(), 1);
        if (c < 1 || c > q)
            c = 1;
        channels[k] = c;
        marker->setValue(c, values[c]);
        texts[k] = markerText(t, c, values[c]);
        styleMarker(k, texts[k], c, c >= 0.75 * q);
    }
    selectMarkerCell(last, channels[0]);
    if (d->attached(0) && d->attached(1) && channels[0] != channels[1]) {
        const int lo = std::min(channels[0], channels[1]);
        const int hi = std::max(channels[0], channels[1]);
        MarkerStatistics s;
        for (int c = lo; c <= hi; ++c)
            s.add(values[c]);
        d->markers[1]->setLabel(markerLabel(statisticsText(texts[1], s)));
        if (0.25 * q > hi - lo)
            d->markers[channels[1] < channels[0] ? 1 : 0]->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    for (int t = 0; t < 4; ++t) {
        const QVector<VRX_HistogramItem*>& items = m_items[t];
        if (items.isEmpty())
            continue;
        const int per = q / items.size();
        for (int k = 0; k < items.size(); ++k) {
            VRX_HistogramItem* item = items[k];
            QVector<float> segment;
            for (int i = k * per; i < (k + 1) * per && i < q; ++i)
                segment << float(values[i + 1]);
            const int m5 = item->deviceValueCount();
            QVector<float> device;
            for (int j = 0; j < m5; ++j)
                device << float(pm->doubleData(last, kDeviceValueColumn + m5 * k + j));
            item->calculate(k * per, segment, q, device);
            item->attach(plot);
        }
    }
    const Units::MeasurementUnit* units = pm->units();
    plot->setAxisTitle(QwtPlot::yLeft, boldTitle(units ? units->description() : tr("Number"), 10));
    plot->updateAxes();
}

void VRXScopePlotView::setStripAxisTitles()
{
    QwtPlot* plot = qwtPlot();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    QString y;
    if (m_yScaleMode == NormalizedScale)
        y = tr("Relative Value");
    else
        y = pm->units() ? pm->units()->description() : tr("Number");
    plot->setAxisTitle(QwtPlot::yLeft, boldTitle(y, 10));
    plot->setAxisTitle(QwtPlot::xBottom, boldTitle(pm->xUnits() ? pm->xUnits()->description() : tr("Number"), 8));
}

QRect VRXScopePlotView::visualRect(const QModelIndex&) const
{
    return QRect();
}

void VRXScopePlotView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (m_plotMode != StripMode || m_plotting || !index.isValid() || !model() || !d->plotModel)
        return;
    const int row = index.row();
    const int n = model()->rowCount() - 1;
    if (row < 1 || row > n)
        return;
    bool ok = false;
    const double t = model()->data(model()->index(row, 0), kTimeRole).toDouble(&ok);
    if (!ok || !std::isfinite(t))
        return;
    const QwtScaleDiv& div = qwtPlot()->axisScaleDiv(QwtPlot::xBottom);
    const double lower = div.lowerBound();
    const double upper = div.upperBound();
    const double span = upper - lower;
    double start;
    switch (hint) {
    case PositionAtTop:
        start = t;
        break;
    case PositionAtBottom:
        start = t - span;
        break;
    case PositionAtCenter:
        start = t - span / 2;
        break;
    default:
        if (t >= lower && t <= upper)
            return;
        start = t < lower ? t : t - span;
        break;
    }
    QScrollBar* bar = horizontalScrollBar();
    const double t0 = d->plotModel->doubleData(1, 0);
    bar->setValue(std::min(bar->maximum(), toScrollSteps((start - t0) * SCROLLBAR_FACTOR)));
}

QModelIndex VRXScopePlotView::indexAt(const QPoint&) const
{
    return QModelIndex();
}

bool VRXScopePlotView::edit(const QModelIndex&, EditTrigger, QEvent*)
{
    return false;
}

QModelIndex VRXScopePlotView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return QModelIndex();
}

int VRXScopePlotView::horizontalOffset() const
{
    return m_plotMode == StripMode ? horizontalScrollBar()->value() : 0;
}

int VRXScopePlotView::verticalOffset() const
{
    return 0;
}

bool VRXScopePlotView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void VRXScopePlotView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags)
{
    qDebug() << "VRXScopePlotView::setSelection rect: " << rect;
}

QRegion VRXScopePlotView::visualRegionForSelection(const QItemSelection&) const
{
    // No cell has a rectangle of its own (visualRect is empty), so the
    // union is empty: not worth listing a selected column cell by cell.
    return QRegion();
}

} // namespace PlotKit
