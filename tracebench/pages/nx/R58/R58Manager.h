// The page of the R58 real-time controller: the NX page with an
// "Interlocks" page for the interlock board the R58 carries (its lamps
// follow the board's status word in the auxiliary readbacks) and the
// board's auxiliary relay. No data model and no model commands of its own
// besides the relay.
#pragma once

#include "framework/VRXDeviceNXManager.h"

#include "nx/R58/R58Application.h"

namespace HwLink {
class R58;
}

namespace Tracebench {

class VRXInterlockBoardUI;

class R58Manager : public VRXDeviceNXPage<HwLink::R58Application> {
    Q_OBJECT
public:
    // The page's own command: the relay, switched on the worker so that
    // its result reaches the log.
    enum ModelCommand : uint32_t { SetAuxRelayCommand = 1 };

    R58Manager(HwLink::R58* device, bool factory, QWidget* parent = nullptr);
    ~R58Manager() override;

    VRXInterlockBoardUI* interlockPanel() const { return _panel; }

    void AddSubscriptions() override;
    void ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;
    QString DeviceSpecificCommandName(uint32_t command) const override;

    bool ProcessHardwareConfiguration(HwLink::R58HardwareConfiguration* configuration) override;
    bool ProcessAuxiliaryReadbacks(HwLink::R58AuxiliaryReadbacks* readbacks) override;

public slots:
    void ProcessGUIUpdates() override;
    void ClearData() override;
    void ProcessGUIConfigurationChange();
    void SendRelayCommand(bool on);

private:
    HwLink::R58* _r58;
    VRXInterlockBoardUI* _panel;
};

} // namespace Tracebench
