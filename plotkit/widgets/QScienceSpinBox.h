/*
 * Replaces the text conversion, validation and stepping of QDoubleSpinBox through virtual
 * overrides that the base class calls: typed text passes through validate and fixup and becomes a
 * number in valueFromText, and a number goes back to text through textFromValue. The two mode
 * flags are given at construction and can be changed later as properties.
 */
#pragma once

#include <QDoubleSpinBox>

#include <memory>

class QLineEdit;

namespace PlotKit {

class QScienceSpinBoxPrivate;

// A double spin box that can show and take numbers as mantissa and exponent
// and can step by decades.
class QScienceSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
    Q_PROPERTY(bool standardOperation READ standardOperation WRITE setStandardOperation)
    Q_PROPERTY(bool additiveStepStyle READ additiveStepStyle WRITE setAdditiveStepStyle)
public:
    explicit QScienceSpinBox(QWidget* parent = nullptr, bool standardOperation = true,
                             bool additiveStepStyle = true);
    // Must be defined where QScienceSpinBoxPrivate is complete, since unique_ptr deletes it there.
    ~QScienceSpinBox() override;

    bool standardOperation() const;
    void setStandardOperation(bool on);
    bool additiveStepStyle() const;
    void setAdditiveStepStyle(bool on);

    // Display decimals: the mantissa's in scientific operation.
    int decimals() const;
    // This pair hides the base's functions, which are not virtual, so a call through a
    // QDoubleSpinBox pointer gets the base's decimals.
    void setDecimals(int decimals);

    QLineEdit* theLineEdit() const;

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void stepBy(int steps) override;

    QChar decimalDelimiter() const;
    QChar groupSeparator() const;

signals:
    void returnKeyPressed();

public slots:
    // Also hides a base slot that is not virtual; stepBy is the override that the base's own
    // stepping reaches.
    void stepUp();
    void stepDown();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    double interpret(const QString& text, int& pos, QValidator::State& state) const;
    bool isIntermediateValue(const QString& text) const;
    std::unique_ptr<QScienceSpinBoxPrivate> d;
};

} // namespace PlotKit
