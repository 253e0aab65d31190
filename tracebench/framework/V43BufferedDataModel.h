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

public slots:
    void AddData(const V43::VRX_DataV43& sample);
};

} // namespace Tracebench
