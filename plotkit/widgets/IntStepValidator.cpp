#include "widgets/IntStepValidator.h"

namespace PlotKit {

IntStepValidator::IntStepValidator(int minimum, int maximum, int step, QObject* parent)
    : QIntValidator(minimum, maximum, parent), m_step(step)
{
}

void IntStepValidator::setSingleStep(int step)
{
    m_step = step;
}

QValidator::State IntStepValidator::validate(QString& input, int& pos) const
{
    const State state = QIntValidator::validate(input, pos);
    if (state != Acceptable)
        return state;
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok, 10);
    if (!ok)
        return Invalid;
    // Without a positive step there are no multiples to keep to: the range
    // alone decides. A negative step counts in the same multiples.
    if (m_step == 0)
        return Acceptable;
    const qlonglong step = m_step < 0 ? -qlonglong(m_step) : qlonglong(m_step);
    // Not a multiple yet, but more digits may make one ("3" on the way to
    // "35"): refusing the keystroke would turn the typed 35 into 5.
    return value % step == 0 ? Acceptable : Intermediate;
}

} // namespace PlotKit
