#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the Q45 charge board's page: its device callback emits
// DataAdded(Q45::VRX_DataQ45), queued to AddData on the GUI thread.
class Q45BufferedDataModel : public VRXDeviceDataModel<Q45::VRX_DataQ45, 4>
{
    Q_OBJECT

public:
    explicit Q45BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const Q45::VRX_DataQ45& sample);
};

} // namespace Tracebench
