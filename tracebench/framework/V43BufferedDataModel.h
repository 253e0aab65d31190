#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the V43 analog I/O board's page: its device callback emits
// DataAdded(V43::VRX_DataV43), queued to AddData on the GUI thread.
class V43BufferedDataModel : public VRXDeviceDataModel<V43::VRX_DataV43, 8>
{
    Q_OBJECT

public:
    explicit V43BufferedDataModel(QObject* parent = nullptr);

    // Seconds per sample as the page's sample-period rule sets it; the plot
    // width hint is that many seconds times its points.
    double SamplePeriod() const { return m_samplePeriod; }
    double PlotWidthHint() const override { return PlotWidthHintPoints() * m_samplePeriod; }
    // No date, name or address lines; the digital inputs as a last column.
    bool SaveDataToFile(const QString& fileName) const override;

public slots:
    void AddData(const V43::VRX_DataV43& sample);
    void SetPeriod(double seconds) { m_samplePeriod = seconds; }

private:
    double m_samplePeriod = 0.0;
};

} // namespace Tracebench
