#include "pages/boards/common/WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace Tracebench {

void WheelGuard::Guard(QWidget* widget)
{
    if (!widget || widget->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // A wheel no longer takes the focus; a click or Tab does.
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(new WheelGuard(widget));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->hasFocus())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tracebench
