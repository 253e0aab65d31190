/*
 * Turns the user's clicks and finished edits on one high-voltage output into log lines and queued
 * commands, passed out through the callbacks in Acts. The last known set point and limit serve as
 * the baseline that edits are compared with. Board refreshes and the user's own acts both move
 * that baseline. A set point edited while the output is off waits in _kept until the next
 * switch-on takes it.
 */
#include "pages/boards/common/HighVoltageControl.h"

#include "pages/boards/common/FuzzyFloat.h"
#include "pages/boards/common/WheelGuard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QAbstractSpinBox>
#include <QVariant>
#include <QSignalBlocker>

namespace Tracebench {

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("Tracebench::HighVoltageControl", text);
}

QString Volts(double value)
{
    return QString::number(value, 'g', 6) + QStringLiteral(" V");
}

void Guard(QAbstractSpinBox* box)
{
    if (!box)
        return;
    box->setKeyboardTracking(false);
    WheelGuard::Guard(box);
}

// Integer and floating spin boxes both carry their number as "value".
double ValueOf(const QAbstractSpinBox* box)
{
    return box->property("value").toDouble();
}

// The spin box clamps the number to its own range, and a QSpinBox also turns it into an integer.
void SetValueOf(QAbstractSpinBox* box, double value)
{
    box->setProperty("value", value);
}

} // namespace

HighVoltageControl::HighVoltageControl(const QString& name, QAbstractButton* onOff, QAbstractSpinBox* setPoint,
                                       QAbstractSpinBox* limit, Acts acts, QObject* parent)
    : QObject(parent), _name(name), _onOff(onOff), _setPoint(setPoint), _limit(limit), _acts(std::move(acts))
{
    Guard(_setPoint);
    Guard(_limit);
    // clicked, not toggled: a refresh that sets the switch is no act.
    if (_onOff) {
        _onOff->setCheckable(true);
        connect(_onOff, &QAbstractButton::clicked, this, &HighVoltageControl::Clicked);
    }
    if (_setPoint)
        connect(_setPoint, &QAbstractSpinBox::editingFinished, this, &HighVoltageControl::SetPointEdited);
    if (_limit)
        connect(_limit, &QAbstractSpinBox::editingFinished, this, &HighVoltageControl::LimitEdited);
}

QString HighVoltageControl::OnLine(const QString& name, double setPoint)
{
    // Both arguments go into one arg call, so a "%2" inside the name is not replaced.
    return Tr("%1: switching high voltage on at %2").arg(name, Volts(setPoint));
}

QString HighVoltageControl::OffLine(const QString& name)
{
    return Tr("%1: switching high voltage off").arg(name);
}

QString HighVoltageControl::ChangeLine(const QString& what, double from, double to)
{
    return Tr("%1: %2 -> %3").arg(what, Volts(from), Volts(to));
}

QString HighVoltageControl::KeptLine(const QString& name, double from, double to)
{
    return Tr("%1 set point: %2 -> %3 kept while high voltage is off; it is sent with the next on")
        .arg(name, Volts(from), Volts(to));
}

double HighVoltageControl::nextSetPoint() const
{
    // A kept value wins over the field, and the board's value serves only when there is no field.
    if (_hasKept)
        return _kept;
    return _setPoint ? ValueOf(_setPoint) : _boardSetPoint;
}

void HighVoltageControl::ShowBoard(bool on, double setPoint)
{
    _on = on;
    _boardSetPoint = setPoint;
    if (_onOff) {
        const QSignalBlocker quiet(_onOff);
        _onOff->setChecked(on);
    }
    // What the user typed while the output is off stays in the field.
    if (_setPoint && !_setPoint->hasFocus() && !_hasKept) {
        const QSignalBlocker quiet(_setPoint);
        SetValueOf(_setPoint, setPoint);
    }
}

void HighVoltageControl::ShowLimit(double limit)
{
    _boardLimit = limit;
    if (_limit && !_limit->hasFocus()) {
        const QSignalBlocker quiet(_limit);
        SetValueOf(_limit, limit);
    }
}

void HighVoltageControl::SetReadback(QAbstractSpinBox* readback)
{
    _readback = readback;
    if (_readback) {
        _readback->setReadOnly(true);
        _readback->setVisible(false);
    }
}

void HighVoltageControl::ShowReadback(double volts)
{
    if (!_readback)
        return;
    SetValueOf(_readback, volts);
    _readback->setVisible(true);
}

// The set point is read before the kept value is dropped, otherwise the kept value would be lost.
// _on changes at once, so an edit made before the next refresh is already treated by the new
// state.
void HighVoltageControl::Clicked(bool checked)
{
    const double setPoint = nextSetPoint();
    if (_acts.log)
        _acts.log(checked ? OnLine(_name, setPoint) : OffLine(_name));
    _on = checked;
    if (checked) {
        _hasKept = false;
        _boardSetPoint = setPoint;
    }
    if (_acts.queueSwitch)
        _acts.queueSwitch(checked, setPoint);
}

void HighVoltageControl::SetPointEdited()
{
    const double value = ValueOf(_setPoint);
    // With the board at 500 V and the output off, typing 600 logs 500 -> 600; typing 700 next logs
    // 600 -> 700, and switching on sends 700.
    const double old = _hasKept ? _kept : _boardSetPoint;
    // editingFinished also fires when the field is left unchanged. At 1000 V, 1000.005 counts as
    // equal and 1000.02 as a change.
    if (FuzzyFloat::Equal(value, old))
        return;
    if (!_on) {
        _hasKept = true;
        _kept = value;
        if (_acts.log)
            _acts.log(KeptLine(_name, old, value));
        return;
    }
    if (_acts.log)
        _acts.log(ChangeLine(Tr("%1 set point").arg(_name), old, value));
    // Moving the baseline now keeps Return followed by leaving the field from sending the value
    // twice.
    _boardSetPoint = value;
    if (_acts.queueSetPoint)
        _acts.queueSetPoint(value);
}

// Unlike the set point, a changed limit is queued whether the output is on or off.
void HighVoltageControl::LimitEdited()
{
    const double value = ValueOf(_limit);
    if (FuzzyFloat::Equal(value, _boardLimit))
        return;
    if (_acts.log)
        _acts.log(ChangeLine(Tr("%1 limit").arg(_name), _boardLimit, value));
    _boardLimit = value;
    if (_acts.queueLimit)
        _acts.queueLimit(value);
}

} // namespace Tracebench
