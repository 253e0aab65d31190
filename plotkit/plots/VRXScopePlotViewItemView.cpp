/*
 * Fulfils the abstract item-view interface for a widget that paints curves instead of cells.
 * Questions about cell geometry get empty or neutral answers, while scrollTo does real work: it
 * turns a model row into its sample time and moves the horizontal scroll bar, whose value
 * horizontalOffset reports in strip mode. The bar counts time steps from the sample in row 1, not
 * pixels.
 */
#include "plots/VRXScopePlotView.h"

#include "models/VRXAbstractPlotDataModel.h"
#include "plots/VRXScopePlotViewPrivate.h"

#include <QDebug>
#include <QScrollBar>
#include <qwt_plot.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>

// The item-view side of VRXScopePlotView: it draws no cells, so most of
// these answer that there is nothing there.

namespace PlotKit {

using namespace ScopeView;

void VRXScopePlotView::doItemsLayout() {}


QRect VRXScopePlotView::visualRect(const QModelIndex&) const
{
    return QRect();
}

// Acts in strip mode only, and not while m_plotting is set, so a cell selected during a pass can't
// shift the time axis under it.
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
    // Any other hint scrolls just far enough: an earlier sample lands on the left edge, a later
    // one on the right edge.
    default:
        if (t >= lower && t <= upper)
            return;
        start = t < lower ? t : t - span;
        break;
    }
    // With row 1 at 10 s, a span of 5 s and 100000 steps per second, a sample at 30 s placed at
    // the bottom gives start 25 and 1500000 steps.
    QScrollBar* bar = horizontalScrollBar();
    const double t0 = d->plotModel->doubleData(1, 0);
    bar->setValue(std::min(bar->maximum(), toScrollSteps((start - t0) * m_scrollStepsPerSecond)));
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

// Changes no selection: a dragged rectangle covers no cells here.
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
