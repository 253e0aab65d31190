// A lamp: a colour and an on or off state. The forms name it QwwLed and
// style sheets select on that class name, so the name stays.
#pragma once

#include <QColor>
#include <QWidget>

class QwwLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY toggled)
    Q_PROPERTY(bool checkable READ isCheckable WRITE setCheckable)
    Q_PROPERTY(int shape READ shape WRITE setShape)
public:
    // Shapes: a round lamp, or a rectangle that fills the widget (for
    // narrow lamps).
    enum Shape { Circular = 0, Rectangular = 1 };

    explicit QwwLed(QWidget* parent = nullptr);
    QwwLed(const QColor& color, QWidget* parent = nullptr);

    // The colour a lamp has unless a form gives it one.
    static QColor defaultColor();

    QColor color() const { return _color; }
    bool isChecked() const { return _checked; }
    bool isCheckable() const { return _checkable; }
    int shape() const { return _shape; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setColor(const QColor& color);
    void setChecked(bool on);
    void setCheckable(bool on);
    void setShape(int shape);
    void toggle();

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor _color;
    bool _checked = false;
    bool _checkable = false;
    int _shape = Circular;
};
