// A spin box over 64-bit integers, for counts that outgrow an int (a 32-bit
// unsigned counter reaches 4,294,967,295). The forms name it QwwLongSpinBox
// and style sheets select on that class name, so the name stays.
#pragma once

#include <QAbstractSpinBox>
#include <QtGlobal>

class QwwLongSpinBox : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(qlonglong minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(qlonglong maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(qlonglong singleStep READ singleStep WRITE setSingleStep)
    Q_PROPERTY(qlonglong value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    // The range of a 32-bit unsigned counter unless a form sets another.
    explicit QwwLongSpinBox(QWidget* parent = nullptr);

    qlonglong value() const { return _value; }
    qlonglong minimum() const { return _minimum; }
    qlonglong maximum() const { return _maximum; }
    qlonglong singleStep() const { return _singleStep; }
    // A minimum above the maximum moves the maximum with it, and the other
    // way round; the value is kept inside the range.
    void setMinimum(qlonglong minimum);
    void setMaximum(qlonglong maximum);
    void setRange(qlonglong minimum, qlonglong maximum);
    void setSingleStep(qlonglong step);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Values outside the range show the nearest limit.
    void setValue(qlonglong value);

signals:
    void valueChanged(qlonglong value);

protected:
    StepEnabled stepEnabled() const override;
    virtual QString textFromValue(qlonglong value) const;
    virtual qlonglong valueFromText(const QString& text, bool* ok) const;

private:
    void interpretText();
    void showValue();

    qlonglong _minimum = 0;
    qlonglong _maximum = Q_INT64_C(4294967295);
    qlonglong _singleStep = 1;
    qlonglong _value = 0;
};
