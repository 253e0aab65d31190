#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the QZ5 charge board's page: its device callback emits
// DataAdded(QZ5::VRX_DataQZ5), queued to AddData on the GUI thread.
class QZ5BufferedDataModel : public VRXDeviceDataModel<QZ5::VRX_DataQZ5, 1>
{
    Q_OBJECT

public:
    explicit QZ5BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const QZ5::VRX_DataQZ5& sample);
};

} // namespace Tracebench
