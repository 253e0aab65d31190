/*
 * Draws one line of text, shortened to the width at hand. The size hints do the work towards the
 * layout: the full text is the preferred width, three dots are the least, and the fixed vertical
 * policy keeps the height at one line.
 */
#include "platform/QxtLabel.h"

#include <QFontMetrics>
#include <QPainter>

QxtLabel::QxtLabel(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QxtLabel::QxtLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QxtLabel(parent, flags)
{
    setText(text);
}

void QxtLabel::setText(const QString& text)
{
    // Setting the same text again emits nothing, so two objects bound to each other's text do not
    // loop.
    if (text == _text)
        return;
    _text = text;
    setToolTip(text);
    // The preferred width follows the text, so the layout has to ask again; alignment and elide
    // mode need only a repaint.
    updateGeometry();
    update();
    emit textChanged(text);
}

void QxtLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

void QxtLabel::setElideMode(Qt::TextElideMode mode)
{
    _elideMode = mode;
    update();
}

QString QxtLabel::shownText() const
{
    // One line: a path never breaks the row it sits in.
    QString line = _text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, _elideMode, contentsRect().width());
}

QSize QxtLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(_text) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

QSize QxtLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QStringLiteral("...")) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

void QxtLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), int(_alignment), shownText());
}
