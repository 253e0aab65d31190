/*
 * Keeps a title and a scale lined up with a plot above them: the title takes the width left of the
 * canvas, the scale the width of the canvas. Changes of the left axis, canvas moves and resizes,
 * and showing the strip each queue updateLayout(), which reads the geometry afresh. That method
 * may also widen the plot's left axis, which moves the canvas for every strip that watches it.
 */
#include "plots/VRX_HistogramItemAxisWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <qwt_plot.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

namespace PlotKit {

namespace {

// Makes the protected layoutScale() callable for relayoutScale(), whose cast relies on m_scale
// being created as this type.
class StripScale : public QwtScaleWidget
{
public:
    using QwtScaleWidget::QwtScaleWidget;
    using QwtScaleWidget::layoutScale;
};

} // namespace

VRX_HistogramItemAxisWidget::VRX_HistogramItemAxisWidget(QwtPlot* plot, QWidget* parent)
    : QWidget(parent)
    , m_plot(plot)
    , m_label(new QLabel(this))
    , m_scale(new StripScale(QwtScaleDraw::TopScale, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setContentsMargins(0, 0, 0, 0);
    m_label->setMargin(0);
    const QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_label->setSizePolicy(policy);
    m_scale->setMargin(0);
    m_scale->setSizePolicy(policy);
    layout->addWidget(m_label);
    layout->addWidget(m_scale);
    // Takes the spare width, so that title and scale stay packed to the left.
    layout->addStretch(1);
    // Queued: the plot lays itself out again, which it must not do in the
    // middle of the paint that changed its scale.
    connect(plot->axisWidget(QwtPlot::yLeft), &QwtScaleWidget::scaleDivChanged, this,
            &VRX_HistogramItemAxisWidget::updateLayout, Qt::QueuedConnection);
    // A resized plot moves its canvas without changing a scale.
    plot->canvas()->installEventFilter(this);
    updateLayout();
}

bool VRX_HistogramItemAxisWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so that the layout runs after the canvas has handled the event. The event itself is
    // passed on.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        QMetaObject::invokeMethod(this, &VRX_HistogramItemAxisWidget::updateLayout, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void VRX_HistogramItemAxisWidget::setText(const QString& text)
{
    // The width of the new title is not measured until the next updateLayout().
    m_label->setText(text);
}

QString VRX_HistogramItemAxisWidget::text() const
{
    return m_label->text();
}

void VRX_HistogramItemAxisWidget::relayoutScale()
{
    static_cast<StripScale*>(m_scale)->layoutScale(true);
    m_scale->update();
}

void VRX_HistogramItemAxisWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // updateLayout() does not make room for the title of a hidden strip, so it has to run again
    // now.
    QMetaObject::invokeMethod(this, &VRX_HistogramItemAxisWidget::updateLayout, Qt::QueuedConnection);
}

void VRX_HistogramItemAxisWidget::updateLayout()
{
    m_plot->updateLayout();
    // The title wraps between its words but cannot break one: the plot's
    // left axis is widened until the longest word fits beside it.
    if (!isHidden()) {
        const QFontMetrics metrics = m_label->fontMetrics();
        int widest = 0;
        for (const QString& word : m_label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = qMax(widest, metrics.horizontalAdvance(word));
        // With a longest word of 70 pixels and the canvas starting at 60, 12 are missing and the
        // axis grows by that much. The minimum extent is only raised here, so the axis does not
        // shrink back for a shorter title.
        const int missing = widest + 2 - m_plot->canvas()->geometry().left();
        if (missing > 0) {
            QwtScaleDraw* draw = m_plot->axisScaleDraw(QwtPlot::yLeft);
            const QFont font = m_plot->axisWidget(QwtPlot::yLeft)->font();
            draw->setMinimumExtent(qMax(draw->minimumExtent(), draw->extent(font)) + missing);
            m_plot->updateAxes();
            m_plot->updateLayout();
        }
    }
    // Read after the possible widening, which moves the canvas. A canvas from 60 to 560 gives a
    // title 60 wide and a scale 500 wide.
    const QRect canvas = m_plot->canvas()->geometry();
    m_label->setFixedWidth(qMax(0, canvas.left()));
    m_scale->setFixedWidth(qMax(0, canvas.width()));
}

} // namespace PlotKit
