#pragma once

#include <QSpinBox>

namespace PlotKit {

class IntStepValidator;

// A spin box whose values must be multiples of its single step.
class IntStepSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit IntStepSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& text, int& pos) const override;

private:
    IntStepValidator* m_validator;
};

} // namespace PlotKit
