#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the K27 electrometer's page: its device callback emits
// DataAdded(K27Data), queued to AddData on the GUI thread. The table and
// the plots show the compensated currents or, switched off, the sensor's
// own.
class K27BufferedDataModel : public VRXDeviceDataModel<K27Data, 4>
{
    Q_OBJECT

public:
    explicit K27BufferedDataModel(QObject* parent = nullptr);

    bool useCompensated() const { return m_useCompensated; }

public slots:
    void AddData(const K27Data& sample);
    void setUseCompensated(bool on);

private:
    bool m_useCompensated = true;
};

} // namespace Tracebench
