#pragma once

#include <QWidget>

class QLabel;
class QwtPlot;
class QwtScaleWidget;

namespace PlotKit {

// The strip of one statistics kind under the histogram: its title beside
// the plot's left axis and a scale as wide as the canvas, whose major tick
// labels are the items' texts.
class VRX_HistogramItemAxisWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VRX_HistogramItemAxisWidget(QwtPlot* plot, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QwtScaleWidget* scaleWidget() const { return m_scale; }
    // Measures the scale's labels again: the items' texts changed.
    void relayoutScale();

public slots:
    // Keeps the scale under the canvas.
    void updateLayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QwtPlot* m_plot;
    QLabel* m_label;
    QwtScaleWidget* m_scale;
};

} // namespace PlotKit
