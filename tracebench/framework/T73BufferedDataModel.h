#pragma once

#include "framework/VRXDeviceDataModel.h"

namespace Tracebench {

// The samples of the T73 counter's page: its device callback emits
// DataAdded(T73Data), queued to AddData on the GUI thread.
class T73BufferedDataModel : public VRXDeviceDataModel<T73Data, 4>
{
    Q_OBJECT

public:
    explicit T73BufferedDataModel(QObject* parent = nullptr);

public slots:
    void AddData(const T73Data& sample);
};

} // namespace Tracebench
