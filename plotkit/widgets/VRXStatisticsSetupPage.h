#pragma once

#include <QFileInfo>
#include <QVector>
#include <QWidget>

#include <memory>

class QFormLayout;
class QVBoxLayout;

namespace PlotKit {

class VRXScopePlotViewInterface;
class VRXStatisticsSetupPagePrivate;

// The "Data Analysis" panel: which histogram statistics the registered scope
// views show per beam peak, kept in an INI settings file.
class VRXStatisticsSetupPage : public QWidget
{
    Q_OBJECT
public:
    explicit VRXStatisticsSetupPage(QWidget* parent = nullptr);
    ~VRXStatisticsSetupPage() override;

    // A view that is a QObject may be deleted before the page; any other
    // must outlive it.
    void addPlotView(VRXScopePlotViewInterface* view);
    void setApplicationSettings(const QFileInfo& file, bool factory, bool create);
    void set_peaks(int peaks);
    void enable_regression();

    QVBoxLayout* layout() const;
    QFormLayout* gaussianLayout() const;

signals:
    void CoGOptions(bool enabled, QVector<double> options, int peaks);
    void RegressionOptions(bool enabled, QVector<double> options, int peaks);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_CoGCBox_toggled(bool checked);
    void on_regressionCBox_toggled(bool checked);
    void on_fullStatsCBox_toggled(bool checked);
    void on_peaksEdit_currentIndexChanged(int index);
    void on_CoGThresholdEdit_valueChanged(int value);
    void on_CoGWindowEdit_valueChanged(int value);
    void on_RegressionThresholdEdit_valueChanged(int value);
    void on_RegressionWindowEdit_valueChanged(int value);
    void on_Chi2WindowEdit_valueChanged(int value);
    void on_CoGThresholdRadio_toggled(bool checked);
    void on_CoGWindowRadio_toggled(bool checked);
    void on_peakthreshold_valueChanged(double value);
    void on_factoryResetPushButton_clicked();

private:
    void applyCoGOptions(bool enabled);
    void applyRegressionOptions(bool enabled);
    void storeBool(bool value);
    void storeInt(int value);
    std::unique_ptr<VRXStatisticsSetupPagePrivate> d;
};

} // namespace PlotKit
