// An editable combo box of number settings (an averaging period, a range):
// items in 'e' format with three decimals, a validator from 0 to 1 with
// three decimals, the text right-aligned. It acts when the user picks an
// item or finishes typing (Return or leaving the field), never on each key,
// so a value typed key by key is sent once, whole. It asks for a send only
// for a number it accepts that is not the board's value (fuzzy compare).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QComboBox;

namespace Tracebench {

class ValueCombo : public QObject {
    Q_OBJECT
public:
    // The board's current value, read when the user acts.
    using BoardValue = std::function<double()>;

    ValueCombo(QComboBox* combo, const QList<double>& items, BoardValue boardValue, QObject* parent = nullptr);

    QComboBox* combo() const { return _combo; }
    // The refresh: the board's value as the field's text, unless the user
    // has the field. Sends nothing.
    void Show(double boardValue);
    // What the field's text asks for: the value when it is to be sent.
    bool Chosen(const QString& text, float* value) const;
    // 'e' format, three decimals ("1.000e-03").
    static QString Text(double value);

signals:
    void valueChosen(float value);

protected:
    virtual bool Accepts(float value) const = 0;

private:
    void Act();

    QComboBox* _combo;
    BoardValue _boardValue;
    // Return in the field both activates the combo and ends the edit: one
    // act per text until the field is written again.
    QString _actedOn;
    bool _acted = false;
};

} // namespace Tracebench
