#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the Q12 charge board's page: its device callback emits
// DataAdded(Q12::VRX_DataQ12), queued to AddData on the GUI thread.
class Q12BufferedDataModel : public VRXDeviceDataModel<Q12::VRX_DataQ12, 2>
{
    Q_OBJECT

public:
    explicit Q12BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const Q12::VRX_DataQ12& sample);
};

} // namespace Tracebench
