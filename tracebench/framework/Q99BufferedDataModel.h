#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the Q99 electrometer's page: its device callback emits
// DataAdded(Q99Data), queued to AddData on the GUI thread.
class Q99BufferedDataModel : public VRXDeviceDataModel<Q99Data, 64>
{
    Q_OBJECT

public:
    explicit Q99BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const Q99Data& sample);
};

} // namespace Tracebench
