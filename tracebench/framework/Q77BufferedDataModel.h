#pragma once

#include "framework/VRXDeviceDataModel.h"

#include <QVector>

namespace Tracebench {

// The samples of the Q77 ion-chamber electrometer's page: its device
// callback emits DataAdded(Q77Data), queued to AddData on the GUI thread.
// Also keeps the centre-of-gravity and regression options of the
// statistics page for the page's fit columns.
class Q77BufferedDataModel : public VRXDeviceDataModel<Q77Data, 128>
{
    Q_OBJECT

public:
    explicit Q77BufferedDataModel(QObject* parent = nullptr);

    bool cogEnabled() const { return m_cogEnabled; }
    bool regressionEnabled() const { return m_regressionEnabled; }
    QVector<double> cogOptions() const { return m_cogOptions; }
    QVector<double> regressionOptions() const { return m_regressionOptions; }
    int fitChannelSetting() const { return m_fitChannelSetting; }
    // 0: centre of gravity above a noise threshold; 1: within a window.
    int cogMode() const { return m_cogMode; }
    // The threshold (fraction of the peak) or the half window (channels).
    double cogValue() const { return m_cogValue; }

public slots:
    void AddData(const Q77Data& sample);
    // options as the statistics page sends them: {mode, threshold, window};
    // a shorter vector (no mode chosen, or the box unchecked) keeps the
    // mode and value in force.
    void SetCoGOptions(bool enabled, QVector<double> options, int n);
    void SetRegressionOptions(bool enabled, QVector<double> options, int n);

private:
    bool m_cogEnabled = false;
    bool m_regressionEnabled = false;
    QVector<double> m_cogOptions;
    QVector<double> m_regressionOptions;
    int m_fitChannelSetting = 0;
    int m_cogMode = 0;
    double m_cogValue = 0.0;
};

} // namespace Tracebench
