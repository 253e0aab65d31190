#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the V17 analog I/O board's page: its device callback emits
// DataAdded(V17::VRX_DataV17), queued to AddData on the GUI thread.
class V17BufferedDataModel : public VRXDeviceDataModel<V17::VRX_DataV17, 2>
{
    Q_OBJECT

public:
    explicit V17BufferedDataModel(QObject* parent = nullptr);

    // Seconds per sample as the page's sample-period rule sets it; the plot
    // width hint is that many seconds times its points.
    double SamplePeriod() const { return m_samplePeriod; }
    double PlotWidthHint() const override { return PlotWidthHintPoints() * m_samplePeriod; }

public slots:
    void AddData(const V17::VRX_DataV17& sample);
    void SetPeriod(double seconds) { m_samplePeriod = seconds; }

private:
    double m_samplePeriod = 0.0;
};

} // namespace Tracebench
