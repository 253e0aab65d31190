#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the J31 field-probe board's page: its device callback emits
// DataAdded(J31::VRX_DataJ31), queued to AddData on the GUI thread.
class J31BufferedDataModel : public VRXDeviceDataModel<J31::VRX_DataJ31, 8>
{
    Q_OBJECT

public:
    explicit J31BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const J31::VRX_DataJ31& sample);
};

} // namespace Tracebench
