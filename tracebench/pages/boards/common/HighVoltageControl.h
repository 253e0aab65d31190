// One high-voltage output on a page, driven only by the user's acts on the
// controls made for it:
// - on and off: a click on the switch (no question; the click is the act),
//   logged before the command is queued; the executor logs the result;
// - the set point (and the limit): sent when the user finishes editing it
//   (Return or leaving the field), never on a wheel over a field without
//   the focus, on the step buttons' auto-repeat, a refresh or another
//   field's edit; logged old -> new;
// - a set point edited while the output is off is kept, not sent, and goes
//   with the next "on".
// The refresh shows the board's state through ShowBoard, ShowLimit and
// ShowReadback, which never send. A read-back field stays hidden until the
// board has reported a value for it, so that it never shows a 0 V it did
// not measure.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QAbstractSpinBox;

namespace Tracebench {

class HighVoltageControl : public QObject {
    Q_OBJECT
public:
    struct Acts {
        // Queue the switch command; for "on" with the set point to apply.
        std::function<void(bool on, double setPoint)> queueSwitch;
        std::function<void(double setPoint)> queueSetPoint;
        // May be empty when the output has no limit field.
        std::function<void(double limit)> queueLimit;
        std::function<void(const QString& line)> log;
    };

    // The fields are QSpinBox or QDoubleSpinBox.
    HighVoltageControl(const QString& name, QAbstractButton* onOff, QAbstractSpinBox* setPoint,
                       QAbstractSpinBox* limit, Acts acts, QObject* parent = nullptr);

    void ShowBoard(bool on, double setPoint);
    void ShowLimit(double limit);
    // The field that shows the measured output; hidden until ShowReadback.
    void SetReadback(QAbstractSpinBox* readback);
    void ShowReadback(double volts);

    bool isOn() const { return _on; }
    bool hasKeptSetPoint() const { return _hasKept; }
    // What the next "on" sends.
    double nextSetPoint() const;

    // The log lines, for pages and tests.
    static QString OnLine(const QString& name, double setPoint);
    static QString OffLine(const QString& name);
    static QString ChangeLine(const QString& what, double from, double to);
    static QString KeptLine(const QString& name, double from, double to);

private:
    void Clicked(bool checked);
    void SetPointEdited();
    void LimitEdited();

    QString _name;
    QAbstractButton* _onOff;
    QAbstractSpinBox* _setPoint;
    QAbstractSpinBox* _limit;
    QAbstractSpinBox* _readback = nullptr;
    Acts _acts;
    bool _on = false;
    double _boardSetPoint = 0.0;
    double _boardLimit = 0.0;
    bool _hasKept = false;
    double _kept = 0.0;
};

} // namespace Tracebench
