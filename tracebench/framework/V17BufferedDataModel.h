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

public slots:
    void AddData(const V17::VRX_DataV17& sample);
};

} // namespace Tracebench
