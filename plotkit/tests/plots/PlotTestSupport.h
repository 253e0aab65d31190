#pragma once

// Helpers of the plot tests: counting canvas paints, ticking a widget's own
// timer and reading rendered pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* target) { target->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Stops the widget's redraw timer, so that the test decides when it ticks.
inline QTimer* holdTimer(QObject* owner)
{
    QTimer* timer = owner->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    if (timer)
        timer->stop();
    return timer;
}

inline void tick(QTimer* timer)
{
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

inline QString screenshotPath(const char* name)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/plots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}

// The width at which a spectrogram panel leaves its plots the room they have
// at `width` beside a sidebar 350 px wide, however wide the sidebar's fonts
// make it.
inline int widthForPlots(const QWidget& panel, int width)
{
    const QWidget* sidebar = panel.findChild<QWidget*>(QStringLiteral("QFrame_calculations"));
    if (!sidebar || sidebar->isHidden())
        return width;
    return width + std::max(0, sidebar->sizeHint().width() - 350);
}

// The canvas as drawn now, and where plot coordinates land on it.
inline QImage canvasImage(QwtPlot* plot)
{
    return plot->canvas()->grab().toImage();
}

inline QPoint canvasPoint(const QwtPlot* plot, double x, double y, int xAxis = QwtPlot::xBottom,
                          int yAxis = QwtPlot::yLeft)
{
    return QPoint(qRound(plot->canvasMap(xAxis).transform(x)), qRound(plot->canvasMap(yAxis).transform(y)));
}

inline bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// True when a pixel of this colour lies within radius pixels of p.
inline bool colourAround(const QImage& image, QPoint p, QColor colour, int radius = 1, int tolerance = 8)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) && near(image.pixelColor(q), colour, tolerance))
                return true;
        }
    return false;
}

// Records which runs a curve hands to the line and dot drawers, as
// "L<from>-<to> " and "D<from>-<to> ".
template <typename Curve>
class RecordingCurve : public Curve
{
public:
    mutable std::string runs;

protected:
    void drawLines(QPainter* p, const QwtScaleMap& x, const QwtScaleMap& y, const QRectF& r, int from,
                   int to) const override
    {
        runs += "L" + std::to_string(from) + "-" + std::to_string(to) + " ";
        Curve::drawLines(p, x, y, r, from, to);
    }
    void drawDots(QPainter* p, const QwtScaleMap& x, const QwtScaleMap& y, const QRectF& r, int from,
                  int to) const override
    {
        runs += "D" + std::to_string(from) + "-" + std::to_string(to) + " ";
        Curve::drawDots(p, x, y, r, from, to);
    }
};
