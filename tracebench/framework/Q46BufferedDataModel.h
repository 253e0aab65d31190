#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the Q46 charge board's page: its device callback emits
// DataAdded(Q46::VRX_DataQ46), queued to AddData on the GUI thread.
class Q46BufferedDataModel : public VRXDeviceDataModel<Q46::VRX_DataQ46, 4>
{
    Q_OBJECT

public:
    explicit Q46BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const Q46::VRX_DataQ46& sample);
};

} // namespace Tracebench
