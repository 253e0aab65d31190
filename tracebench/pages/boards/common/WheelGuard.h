// Keeps the mouse wheel off settings the user is not editing: a wheel
// turned over a spin box or combo box without the keyboard focus neither
// changes it nor gives it the focus.
#pragma once

#include <QObject>

class QWidget;

namespace Tracebench {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards the widget; the guard is a child of it.
    static void Guard(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace Tracebench
