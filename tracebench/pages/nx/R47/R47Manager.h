// The page of the R47 real-time controller: the NX page as it is, with
// no data model and no model commands.
#pragma once

#include "framework/VRXDeviceNXManager.h"

#include "nx/R47/R47Application.h"

namespace HwLink {
class R47;
}

namespace Tracebench {

class R47Manager : public VRXDeviceNXPage<HwLink::R47Application> {
    Q_OBJECT
public:
    R47Manager(HwLink::R47* device, bool factory, QWidget* parent = nullptr);
    ~R47Manager() override;

    void AddSubscriptions() override;
    void ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;

    bool ProcessHardwareConfiguration(HwLink::R47HardwareConfiguration* configuration) override;

public slots:
    void ProcessGUIUpdates() override;
    void ClearData() override;
    void ProcessGUIConfigurationChange();

private:
    HwLink::R47* _r47;
};

} // namespace Tracebench
