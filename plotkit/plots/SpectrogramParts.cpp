/*
 * Draws the overlay, mean curves, axis labels and hover text of an image plot, and sizes that plot
 * so that its canvas stays square. The overlay and the axis labels each convert between pixels and
 * millimetres around half the grid size, so they agree only when given the same grid and scale.
 * The parts hold separate state and work from the fields or setters their owner fills in.
 */
#include "plots/SpectrogramParts.h"

#include "fit/SpotAnalysis.h"
#include "plots/PlotStyle.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <qwt_plot.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <cmath>

namespace PlotKit {

void Ellipse::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect) const
{
    painter->save();
    if (belowThreshold) {
        // A crossed box in the top-right corner, whatever the grid size.
        const double s = canvasRect.width() / 12;
        // A canvas 480 wide gives s = 40, so the box runs from x 440 to 474 and from y 8 to 40.
        const QPointF tl(11 * s, 8), tr(12 * s - 6, 8), bl(11 * s, s), br(12 * s - 6, s);
        painter->setPen(roundPen(Qt::yellow));
        painter->drawLine(QLineF(tl, tr));
        painter->drawLine(QLineF(bl, br));
        painter->drawLine(QLineF(tl, br));
        painter->drawLine(QLineF(bl, tr));
    }

    const QPointF centre(xMap.transform(centreX), yMap.transform(centreY));
    // A point drawn with a round cap comes out as a filled disc as wide as the pen, here 24.
    painter->setPen(roundPen(Qt::blue, 24));
    painter->drawPoint(centre);

    painter->setPen(roundPen(Qt::blue));
    if (ellipseShown) {
        // The corners are mapped first and then normalized, since an axis may run backwards and
        // give a negative width or height. The ellipse is drawn about the painter's origin after
        // the translation, so the rotation turns it about its own centre.
        const QRectF box = QRectF(QPointF(xMap.transform(centreX - a), yMap.transform(centreY - b)),
                                  QPointF(xMap.transform(centreX + a), yMap.transform(centreY + b)))
                               .normalized();
        painter->save();
        painter->translate(box.center());
        painter->rotate(rotation);
        painter->drawEllipse(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()));
        painter->restore();
    }

    const int g = gridSize / 2;
    const double ox = xOrigin / mmPerPixel;
    const double oy = yOrigin / mmPerPixel;
    // Millimetres become pixels counted from the grid's middle, with y subtracted. At 3.8 mm per
    // pixel and a grid of 12, an origin of (7.6, 3.8) mm falls on pixel (8, 5). mmPerPixel must
    // not be 0.
    const QPointF origin(xMap.transform(ox + g), yMap.transform(g - oy));
    painter->drawLine(QLineF(origin.x(), 0, origin.x(), canvasRect.height()));
    painter->drawLine(QLineF(0, origin.y(), canvasRect.width(), origin.y()));

    if (arrowShown) {
        // With a factor of 1 the arrow ends on the beam centre; a larger factor lengthens it past
        // the centre in the same direction.
        const QPointF shaft = (centre - origin) * arrowFactor;
        const QPointF tip = origin + shaft;
        const double angle = std::atan2(shaft.y(), shaft.x());
        const double head = canvasRect.width() / 48;
        // 210 degrees is a half turn plus 30, so both strokes of the head point back from the tip
        // at 30 degrees to the shaft.
        const double spread = 210.0 * M_PI / 180.0;
        painter->setPen(roundPen(Qt::green, 4));
        painter->drawLine(QLineF(origin, tip));
        for (double side : {-spread, spread})
            painter->drawLine(QLineF(tip, tip + head * QPointF(std::cos(angle + side), std::sin(angle + side))));
    }
    painter->restore();
}

MeanCurve::MeanCurve(const QString& title) : QwtPlotCurve(title)
{
    setRenderHint(QwtPlotItem::RenderAntialiased, true);
    setStyle(QwtPlotCurve::Lines);
}

// Cuts the samples into runs and draws each on its own. Times 0, 0.2, 0.4 and 2.0 give a line
// through the first three and a dot for the last.
void MeanCurve::drawCurve(QPainter* painter, int, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                          const QRectF& canvasRect, int from, int to) const
{
    const QwtSeriesData<QPointF>* series = data();
    if (!series)
        return;
    // to is the last sample included. An empty series makes it -1, and the loop below does not
    // run.
    to = std::min(to, int(series->size()) - 1);
    int start = std::max(from, 0);
    while (start <= to) {
        int i = start;
        double x = series->sample(size_t(i)).x();
        while (i < to) {
            const double next = series->sample(size_t(i) + 1).x();
            // Written as a negated range so that a time that is not a number also ends the run.
            if (!(next - x >= 0 && next - x <= 0.5))
                break;
            x = next;
            ++i;
        }
        // i - start counts steps, not points, so 2 means three points.
        if (i - start >= 2)
            drawLines(painter, xMap, yMap, canvasRect, start, i);
        else
            drawDots(painter, xMap, yMap, canvasRect, start, i);
        start = i + 1;
    }
}

QwtText SpectrogramScaleDraw::label(double value) const
{
    // By default millimetres grow to the right and towards smaller y values. With a grid of 12 and
    // 3 mm per pixel, the value 8 reads 6mm on a horizontal axis and -6mm on a vertical one.
    const int h = m_gridSize / 2;
    const bool vertical = alignment() == LeftScale || alignment() == RightScale;
    double mm;
    if (vertical)
        mm = m_invertY ? (value - h) * m_mmPerPixel : (h - value) * m_mmPerPixel;
    else
        mm = m_invertX ? (h - value) * m_mmPerPixel : (value - h) * m_mmPerPixel;
    return QwtText(QString::number(mm, 'g', 6) + QStringLiteral("mm"));
}

void SpectrogramScaleDraw::setInvertX(bool on)
{
    m_invertX = on;
    // Qwt caches the label of each tick value, so without this the axis would go on showing the
    // old text.
    invalidateCache();
}

void SpectrogramScaleDraw::setInvertY(bool on)
{
    m_invertY = on;
    invalidateCache();
}

void SpectrogramScaleDraw::setGrid(double mmPerPixel, int gridSize)
{
    m_mmPerPixel = mmPerPixel;
    m_gridSize = gridSize;
    invalidateCache();
}

SquarePlot::SquarePlot(QwtPlot* plot, QWidget* parent)
    : QWidget(parent), plot(plot), layout(new QVBoxLayout(this))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The plot's fixed size must not become the container's minimum, or the
    // panel could never shrink again.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(plot);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    fit();
}

void SquarePlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

// The canvas is square when the plot is as much wider than high as its
// side scales are wider than its bottom scale is high.
void SquarePlot::fit()
{
    const QFont font;
    const int w = width();
    const int h = height();
    const double left = plot->axisScaleDraw(QwtPlot::yLeft)->extent(font);
    const double right = plot->axisScaleDraw(QwtPlot::yRight)->extent(font);
    const double bottom = plot->axisScaleDraw(QwtPlot::xBottom)->extent(font);
    // Side scales of 40 and 20 and a bottom scale of 25 give d = 35. A container of 500 x 400 then
    // gets a plot of 435 x 400, and its spare width stays empty.
    const int d = int(left + right) - int(bottom);
    if (h + d < w) {
        plot->setFixedSize(h + d, h);
    } else if (w - d < h) {
        plot->setFixedSize(w, std::max(0, w - d));
    }
}

ChannelHover::ChannelHover(QWidget* canvas)
    : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOn, canvas)
{
}

QwtText ChannelHover::trackerTextF(const QPointF& pos) const
{
    QString text = QStringLiteral("NULL");
    // The limits are checked before the conversion to int, which is undefined for values out of
    // its range. Positions between -1 and 0 pass and truncate to pixel 0.
    if (std::isfinite(pos.x()) && std::isfinite(pos.y()) && pos.x() > -1 && pos.y() > -1
        && pos.x() < 1e6 && pos.y() < 1e6 && gridSize > 0) {
        // A position at or past the far edge counts as the last pixel: 12.4 on a grid of 12 gives
        // 11.
        const int x = std::min(int(pos.x()), gridSize - 1);
        const int y = std::min(int(pos.y()), gridSize - 1);
        const long long index = x + (long long)gridSize * y;
        // When values holds fewer entries than the grid needs, the text stays NULL instead of
        // reading past the end.
        if (index < values.size()) {
            const QString value = QString::number(values[int(index)], 'g', 6);
            if (!padMap) {
                text = QStringLiteral("Index [%1][%2]: %3").arg(x).arg(y).arg(value);
            } else {
                // A negative entry marks a place without a pad. Channels count from 0 in the table
                // and from 1 in the text.
                const int channel = x < kSpotGridSize && y < kSpotGridSize ? kSpotPadGrid[y][x] : -1;
                text = channel < 0 ? QStringLiteral("Out of bounds")
                                   : QStringLiteral("Channel %1: %2").arg(channel + 1).arg(value);
            }
        }
    }
    QwtText tracker(text);
    tracker.setBackgroundBrush(QBrush(Qt::white));
    QFont font = tracker.font();
    font.setPointSize(14);
    tracker.setFont(font);
    return tracker;
}

} // namespace PlotKit
