/*
 * Turns an editable combo box into a sender of single, checked values. Picking an item and
 * finishing an edit both lead to Act, which drops repeats of the same text and lets Chosen decide
 * whether valueChosen is emitted. Show runs the other way, from board to field, and also lifts the
 * repeat block.
 */
#include "pages/boards/common/ValueCombo.h"

#include "pages/boards/common/FuzzyFloat.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>

namespace Tracebench {

ValueCombo::ValueCombo(QComboBox* combo, const QList<double>& items, BoardValue boardValue, QObject* parent)
    : QObject(parent), _combo(combo), _boardValue(std::move(boardValue))
{
    _combo->setEditable(true);
    // A typed value is sent, not kept as an item of its own.
    _combo->setInsertPolicy(QComboBox::NoInsert);
    _combo->lineEdit()->setAlignment(Qt::AlignRight);
    for (double item : items)
        _combo->addItem(Text(float(item)));
    _combo->setCurrentIndex(0);
    _combo->setValidator(new QDoubleValidator(0.0, 1.0, 3, _combo));
    connect(_combo, QOverload<int>::of(&QComboBox::activated), this, &ValueCombo::Act);
    connect(_combo->lineEdit(), &QLineEdit::editingFinished, this, &ValueCombo::Act);
}

QString ValueCombo::Text(double value)
{
    return QString::number(value, 'e', 3);
}

void ValueCombo::Show(double boardValue)
{
    // Cleared before the focus check, so a refresh lets the same text act again even while the
    // user has the field.
    _acted = false;
    if (_combo->hasFocus())
        return;
    const QSignalBlocker quiet(_combo);
    _combo->setEditText(Text(boardValue));
}

bool ValueCombo::Chosen(const QString& text, float* value) const
{
    bool number = false;
    const float typed = text.trimmed().toFloat(&number);
    if (!number || !std::isfinite(typed) || !Accepts(typed))
        return false;
    // Without a board value function there is nothing to compare, and every accepted number counts
    // as chosen.
    if (_boardValue && FuzzyFloat::Equal(typed, float(_boardValue())))
        return false;
    *value = typed;
    return true;
}

void ValueCombo::Act()
{
    const QString text = _combo->currentText();
    if (_acted && text == _actedOn)
        return;
    // Recorded before the check, so a rejected text is not tried again either.
    _acted = true;
    _actedOn = text;
    float value = 0.0f;
    if (Chosen(text, &value))
        emit valueChosen(value);
}

} // namespace Tracebench
