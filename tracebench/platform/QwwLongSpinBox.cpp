/*
 * Provides a spin box over 64-bit integers on top of QAbstractSpinBox, which handles only the
 * editing and the buttons. Typed text passes validate and then interpretText, while steps go
 * through stepBy; both end in setValue, the one place that bounds the value, rewrites the text and
 * emits valueChanged. textFromValue and valueFromText are inverses, with the special text standing
 * for the minimum.
 */
#include "platform/QwwLongSpinBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

QwwLongSpinBox::QwwLongSpinBox(QWidget* parent)
    : QAbstractSpinBox(parent)
{
    // The base knows nothing of the value: the text is read back here when
    // editing ends, and on every keystroke while keyboard tracking is on.
    connect(this, &QAbstractSpinBox::editingFinished, this, &QwwLongSpinBox::interpretText);
    // textEdited comes only from the user's typing, so the setText in showValue does not lead back
    // here.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (keyboardTracking())
            interpretText();
    });
    showValue();
}

void QwwLongSpinBox::setMinimum(qlonglong minimum)
{
    // A minimum above the maximum pulls the maximum up: 20 set on a range of 0 to 10 gives 20 to
    // 20. setMaximum mirrors this.
    setRange(minimum, qMax(minimum, _maximum));
}

void QwwLongSpinBox::setMaximum(qlonglong maximum)
{
    setRange(qMin(_minimum, maximum), maximum);
}

void QwwLongSpinBox::setRange(qlonglong minimum, qlonglong maximum)
{
    _minimum = minimum;
    _maximum = qMax(minimum, maximum);
    // sizeHint measures the limits, so new limits can need another width.
    updateGeometry();
    // Bounds the old value by the new limits, and redraws it because the special text follows the
    // minimum. Must come after both limits are set.
    setValue(_value);
}

void QwwLongSpinBox::setSingleStep(qlonglong step)
{
    // A negative step is ignored and the previous one kept; zero is allowed and makes stepping
    // leave the value alone.
    if (step >= 0)
        _singleStep = step;
}

void QwwLongSpinBox::setValue(qlonglong value)
{
    const qlonglong bounded = qBound(_minimum, value, _maximum);
    const bool changed = bounded != _value;
    // Stored and shown before the signal, so receivers already find the new value and text.
    _value = bounded;
    showValue();
    if (changed)
        emit valueChanged(_value);
}

void QwwLongSpinBox::showValue()
{
    const QString text = textFromValue(_value);
    // Setting the text moves the cursor to the end, so equal text is left alone while the user
    // types.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

QString QwwLongSpinBox::textFromValue(qlonglong value) const
{
    if (value == _minimum && !specialValueText().isEmpty())
        return specialValueText();
    return QString::number(value);
}

qlonglong QwwLongSpinBox::valueFromText(const QString& text, bool* ok) const
{
    const QString trimmed = text.trimmed();
    if (!specialValueText().isEmpty() && trimmed == specialValueText().trimmed()) {
        *ok = true;
        return _minimum;
    }
    return trimmed.toLongLong(ok);
}

void QwwLongSpinBox::interpretText()
{
    bool ok = false;
    const qlonglong v = valueFromText(lineEdit()->text(), &ok);
    // A number out of range is refused, not bounded: 500 typed against a maximum of 100 does not
    // become 100. While the user is typing with tracking on, the refused text stays so it can be
    // completed; otherwise the last value is shown again.
    if (ok && v >= _minimum && v <= _maximum)
        setValue(v);
    else if (!hasFocus() || !keyboardTracking())
        showValue();
}

QValidator::State QwwLongSpinBox::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    const QString trimmed = input.trimmed();
    if (!specialValueText().isEmpty() && trimmed == specialValueText().trimmed())
        return QValidator::Acceptable;
    if (trimmed.isEmpty() || (trimmed == QLatin1String("-") && _minimum < 0)
        || (trimmed == QLatin1String("+") && _maximum > 0))
        return QValidator::Intermediate;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (!c.isDigit() && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return QValidator::Invalid;
    }
    bool ok = false;
    const qlonglong v = trimmed.toLongLong(&ok);
    // Also catches a lone sign that the range does not allow, such as "-" with a minimum of 0.
    if (!ok)
        return QValidator::Invalid;  // beyond 64 bits
    if (v > _maximum && v > 0)
        return QValidator::Invalid;  // more digits only move it further out
    if (v < _minimum && v < 0)
        return QValidator::Invalid;
    // Further digits can still bring these into range: 5 with a minimum of 100, or -5 with a
    // maximum of -10.
    if (v < _minimum || v > _maximum)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void QwwLongSpinBox::fixup(QString& input) const
{
    // Text left unfinished falls back to the last value, not to the nearest limit.
    input = textFromValue(_value);
}

void QwwLongSpinBox::stepBy(int steps)
{
    // Steps near the ends of the 64-bit range stop at the limits instead of
    // wrapping.
    const long double target = static_cast<long double>(_value)
        + static_cast<long double>(steps) * static_cast<long double>(_singleStep);
    qlonglong next;
    // From 95 with a step of 10 and a maximum of 100, one step up aims at 105 and lands on 100.
    if (target >= static_cast<long double>(_maximum))
        next = _maximum;
    else if (target <= static_cast<long double>(_minimum))
        next = _minimum;
    else
        next = _value + qlonglong(steps) * _singleStep;
    setValue(next);
    // Selected so that typing after a step replaces the number.
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled QwwLongSpinBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (wrapping() || _value < _maximum)
        enabled |= StepUpEnabled;
    if (wrapping() || _value > _minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

QSize QwwLongSpinBox::sizeHint() const
{
    // The base measures texts it cannot make for this box: measure the
    // limits here, as a spin box over ints does.
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    const QString fixed = QStringLiteral(" ");
    int w = 0;
    for (const qlonglong v : {_minimum, _maximum}) {
        QString s = textFromValue(v);
        // A 64-bit number has at most 20 characters with its sign, so only a long special text is
        // cut here; it is measured whole below.
        s.truncate(24);
        w = qMax(w, fm.horizontalAdvance(s + fixed));
    }
    if (!specialValueText().isEmpty())
        w = qMax(w, fm.horizontalAdvance(specialValueText()));
    w += 2;  // room for the cursor
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize hint(w, lineEdit()->sizeHint().height());
    // The style adds the room for the frame and the buttons around the measured text.
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, hint, this).expandedTo(QApplication::globalStrut());
}

QSize QwwLongSpinBox::minimumSizeHint() const
{
    // The limits must show whole: a count cut short reads as another number.
    return sizeHint();
}
