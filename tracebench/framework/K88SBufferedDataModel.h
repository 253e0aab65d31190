#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the K88S electrometer's page: its device callback emits
// DataAdded(K88SData), queued to AddData on the GUI thread.
class K88SBufferedDataModel : public VRXDeviceDataModel<K88SData, 32>
{
    Q_OBJECT

public:
    explicit K88SBufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const K88SData& sample);
};

} // namespace Tracebench
