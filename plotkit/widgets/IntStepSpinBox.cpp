/*
 * Adds a multiple-of-step check to the normal spin box validation. The base class judges the full
 * text first; the bare number then goes to the step validator.
 */
#include "widgets/IntStepSpinBox.h"

#include "widgets/IntStepValidator.h"

#include <QLineEdit>

namespace PlotKit {

IntStepSpinBox::IntStepSpinBox(QWidget* parent)
    : QSpinBox(parent), m_validator(new IntStepValidator(minimum(), maximum(), singleStep(), this))
{
    lineEdit()->setValidator(m_validator);
}

QValidator::State IntStepSpinBox::validate(QString& text, int& pos) const
{
    // Range and step may have changed since the last validation.
    m_validator->setRange(minimum(), maximum());
    // Refreshed on each call, since the constructor only saw the initial settings.
    m_validator->setSingleStep(singleStep());
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Acceptable)
        return state;
    QString stripped = text;
    if (specialValueText().isEmpty() || stripped != specialValueText()) {
        if (!prefix().isEmpty() && stripped.startsWith(prefix()))
            stripped.remove(0, prefix().size());
        // With suffix " mm" and step 5, "12 mm" is reduced to "12", which is no multiple and so
        // Intermediate.
        if (!suffix().isEmpty() && stripped.endsWith(suffix()))
            stripped.chop(suffix().size());
    }
    const int before = stripped.size();
    stripped = stripped.trimmed();
    // A local copy, so the caller's cursor position is not moved by the trimming.
    int strippedPos = qMax(0, pos - (before - stripped.size()));
    return m_validator->validate(stripped, strippedPos);
}

} // namespace PlotKit
