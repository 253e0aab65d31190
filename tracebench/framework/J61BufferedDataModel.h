#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the J61 board's page: its device callback emits
// DataAdded(J61::VRX_DataJ61), queued to AddData on the GUI thread.
class J61BufferedDataModel : public VRXDeviceDataModel<J61::VRX_DataJ61, 2>
{
    Q_OBJECT

public:
    explicit J61BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const J61::VRX_DataJ61& sample);
};

} // namespace Tracebench
