#pragma once

// What the parts of VRXScopePlotView share: its private part, the filter
// that runs its passes in the canvas's paint cycle, and small helpers. Only
// the view's own sources include this.

#include "models/SourceConnections.h"
#include "plots/VRXScopePlotView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QPen>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <climits>
#include <cmath>

namespace PlotKit {

namespace ScopeView {

const int kTimeRole = Qt::UserRole + 1;
const int kDeviceValueColumn = 2000;
const int kSecondsUnitType = 96;

inline QwtText boldTitle(const QString& text, int pointSize)
{
    QwtText title(text);
    title.setFont(QFont(QStringLiteral("Arial"), pointSize, QFont::Bold));
    return title;
}

// A value as a scroll bar position: steps that fit an int.
inline int toScrollSteps(double value)
{
    if (!(value > 0))
        return 0;
    return value >= double(INT_MAX) ? INT_MAX : qRound(value);
}

} // namespace ScopeView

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
    SourceConnections modelConnections;
    // The window of the pass now running, in model time.
    double passStart = 0;
    double passEnd = 1;
    // A removal at the model's head that the view has followed already.
    bool headDropAnnounced = false;
};

} // namespace PlotKit
