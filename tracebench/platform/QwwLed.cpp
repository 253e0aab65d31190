#include "platform/QwwLed.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

QwwLed::QwwLed(QWidget* parent)
    : QwwLed(defaultColor(), parent)
{
}

QwwLed::QwwLed(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , _color(color)
{
    // A lamp keeps its size: squeezed by a long text beside it, it would
    // shrink to a dot. A form that wants it larger says so itself.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor QwwLed::defaultColor()
{
    return QColor(255, 0, 0);
}

QSize QwwLed::sizeHint() const
{
    return QSize(16, 16);
}

QSize QwwLed::minimumSizeHint() const
{
    return QSize(6, 6);
}

void QwwLed::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void QwwLed::setChecked(bool on)
{
    if (on == _checked)
        return;
    _checked = on;
    update();
    emit toggled(on);
}

void QwwLed::setCheckable(bool on)
{
    _checkable = on;
}

void QwwLed::setShape(int shape)
{
    if (shape == _shape)
        return;
    _shape = shape;
    update();
}

void QwwLed::toggle()
{
    setChecked(!_checked);
}

void QwwLed::mousePressEvent(QMouseEvent* event)
{
    // A lamp only shows a state; it changes on a click only when made
    // checkable, which no form does.
    if (_checkable && event->button() == Qt::LeftButton)
        toggle();
    QWidget::mousePressEvent(event);
}

void QwwLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor lit = isEnabled() ? _color : QColor(160, 160, 160);
    const QColor face = _checked ? lit : lit.darker(350);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    if (_shape == Rectangular) {
        QLinearGradient gradient(area.topLeft(), area.topRight());
        gradient.setColorAt(0, face.lighter(130));
        gradient.setColorAt(1, face);
        painter.setBrush(gradient);
        painter.drawRoundedRect(area, 1.5, 1.5);
        return;
    }
    const qreal side = qMin(area.width(), area.height());
    QRectF round(0, 0, side, side);
    round.moveCenter(area.center());
    QRadialGradient gradient(round.center() - QPointF(side / 6, side / 6), side / 1.6);
    gradient.setColorAt(0, face.lighter(_checked ? 170 : 130));
    gradient.setColorAt(1, face);
    painter.setBrush(gradient);
    painter.drawEllipse(round);
}
