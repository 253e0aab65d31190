#pragma once

#include "plots/VRXScopePlotView.h"

#include <QPointer>
#include <QWidget>

class QAbstractItemModel;
class QItemSelectionModel;
class QVBoxLayout;

namespace PlotKit {

class VRXAveragingProxyModel;
class VRXZeroingProxyModel;
struct VRXScopeForm;

// The panel a device page shows its data in: the scope plot view fed from
// the page's model through an averaging and a zeroing proxy, with the row
// of controls under it (Y scale, averaging, zero, the mode tabs, the
// collection period, the sample count, clear and save) and a frame beside
// it for the page's own widgets.
class VRXScope : public QWidget
{
    Q_OBJECT
public:
    using PlotMode = VRXScopePlotView::PlotMode;

    explicit VRXScope(QWidget* parent = nullptr);
    ~VRXScope() override;

    // The page's device model (not owned); it should also be a
    // VRXAbstractDeviceDataModel, whose sampling period the panel sets.
    void setModel(QAbstractItemModel* model);
    void setSelectionModel(QItemSelectionModel* selectionModel);
    QAbstractItemModel* baseModel() const;
    QAbstractItemModel* topLevelModel() const;
    VRXScopePlotView* plotView();

    void SetPlotMode(PlotMode mode);
    void SetRange(double minimum, double maximum);
    // Which list the Y-scale box holds: 1 "Auto" only, 2 full-scale values
    // around 0, 3 full-scale values from 0. The percentage list (0) is the
    // one the panel starts with.
    void SetYScaleMode(int mode);
    int yScaleListMode() const { return m_yScaleListMode; }
    void SetPositiveOnly(bool on);
    void hideConfig(bool hide);
    QVBoxLayout* getPositionLayout();
    void set2DEnabled(bool on);
    void setSpectrogramEnabled(bool on);
    void setPositionEnabled(bool on);
    void setSplitEnabled(bool on);

signals:
    void bufferedIntervalChanged(bool on, double seconds);
    void yScaleChanged(bool, int, int);

private slots:
    void SetYScale(int index);
    void SaveDataToFile();
    void Clear();
    void SetAveragingMode(int index);
    void SetPlotMode(int tabIndex);
    void ZeroNow();
    void ZeroClear();
    void on_buffered_interval_doubleSpinBox_valueChanged(double value);
    void on_checkBox_bufferedInterval_toggled(bool checked);
    void on_comboBox_period_currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fillYScaleList(const QStringList& entries);
    // Puts the mode tabs in the bottom row when every tab fits there whole,
    // else in a row of their own above it.
    void placeModeTabs();
    // Adds the tab of an optional mode or takes it away; its index is kept
    // in *tab (-1 while there is none).
    void setOptionalTab(bool on, int* tab, const QString& text, int mode);

    VRXScopeForm* ui;
    int m_yScaleListMode = 0;
    QPointer<QAbstractItemModel> m_baseModel;
    VRXAveragingProxyModel* m_averaging;
    VRXZeroingProxyModel* m_zeroing;
    bool m_2dEnabled = false;
    bool m_positionEnabled = false;
    bool m_splitEnabled = false;
    int m_2dTab = -1;
    int m_positionTab = -1;
    int m_splitTab = -1;
    QString m_lastDirectory;
};

} // namespace PlotKit
