#pragma once

#include <QIntValidator>

namespace PlotKit {

// Integers within a range that are multiples of a step (counted from 0).
class IntStepValidator : public QIntValidator
{
    Q_OBJECT
public:
    IntStepValidator(int minimum, int maximum, int step, QObject* parent = nullptr);

    void setSingleStep(int step);
    int singleStep() const { return m_step; }

    State validate(QString& input, int& pos) const override;

private:
    int m_step;
};

} // namespace PlotKit
