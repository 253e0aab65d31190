#pragma once

#include <QWidget>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace PlotKit {

class SpotMapView;

struct SpotMapWidgetForm
{
    QVBoxLayout* verticalLayout;
    QHBoxLayout* titleRow;
    QLabel* titleLabel;
    QStackedWidget* buttonStack;
    QWidget* nobuttons;
    QWidget* buttons;
    QHBoxLayout* buttonsLayout;
    QToolButton* DiffOverlayButton;
    QToolButton* DifferenceButton;
    QToolButton* DataButton;
    QVBoxLayout* spotMapHolder;
    SpotMapView* spotMapView;
    QFrame* infoPane;
    QGridLayout* infoLayout;
    QLabel* x_label;
    QLabel* x_value;
    QLabel* y_label;
    QLabel* y_value;
    QLabel* dose_label;
    QLabel* dose_value;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// A spot map with its title, the buttons that switch it between its own
// spots, the difference from another map and that difference laid over it,
// and a pane for the values under the pointer. Page Up and Page Down ask
// the owner for the next or the previous layer.
class SpotMapWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SpotMapWidget(QWidget* parent = nullptr);
    ~SpotMapWidget() override;

    SpotMapView* spotMapView() const;
    void setTitle(const QString& title);
    void setXvalue(const QString& text);
    void setYvalue(const QString& text);
    void setDoseValue(const QString& text);
    // The panel whose map this one is compared with; null for none.
    void setDiffTarget(SpotMapWidget* other);

signals:
    void layerChange(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_DataButton_toggled(bool checked);
    void on_DifferenceButton_toggled(bool checked);
    void on_DiffOverlayButton_toggled(bool checked);

private:
    SpotMapWidgetForm* ui;
};

} // namespace PlotKit
