#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the K14 current board's page: its device callback emits
// DataAdded(K14::VRX_DataK14), queued to AddData on the GUI thread.
class K14BufferedDataModel : public VRXDeviceDataModel<K14::VRX_DataK14, 1>
{
    Q_OBJECT

public:
    explicit K14BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const K14::VRX_DataK14& sample);
};

} // namespace Tracebench
