#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the Q91 charge board's page: its device callback emits
// DataAdded(Q91::VRX_DataQ91), queued to AddData on the GUI thread.
class Q91BufferedDataModel : public VRXDeviceDataModel<Q91::VRX_DataQ91, 32>
{
    Q_OBJECT

public:
    explicit Q91BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const Q91::VRX_DataQ91& sample);
};

} // namespace Tracebench
