/*
 * Runs the R58 page: the shared NX page plus a panel for the interlock board. A relay click
 * travels from the panel through SendRelayCommand into the command queue, and comes back in
 * ProcessDeviceSpecificMessage, which switches the relay and logs the result. Status goes the
 * other way: auxiliary readbacks hand the panel its status word, and the next GUI update displays
 * it.
 */
#include "pages/nx/R58/R58Manager.h"

#include "platform/QwwNavigationBar.h"
#include "shell/PageRegistry.h"
#include "tools/VRXInterlockBoardUI.h"

#include "core/VRXQueueMessage.h"
#include "nx/R58/R58.h"

TB_REGISTER_PAGE(R58_DEVICE, Tracebench::R58Manager, HwLink::R58)

namespace Tracebench {

R58Manager::R58Manager(HwLink::R58* device, bool factory, QWidget* parent)
    : VRXDeviceNXPage(device, QString::fromLatin1(device->deviceDescription()), factory, parent),
      _r58(device),
      _panel(new VRXInterlockBoardUI(this))
{
    // The panel gets its board before it is inserted and before its signals are connected.
    _panel->SetInterlockBoard(_r58->interlockBoard());
    navigationBar()->insertWidget(0, _panel, tr("Interlocks"));

    setGUIUpdating(true);
    if (factory)
        PrepareModelPage();
    else
        AddOwnRTPPage();
    // The R58 keeps samples in its non-volatile memory.
    ShowNVRTab();
    connect(_panel, &VRXInterlockBoardUI::RelayCommandClicked, this, &R58Manager::SendRelayCommand);
    connect(_panel, &VRXInterlockBoardUI::CommandCompleted, this,
            [this](const QString& name, const HwLink::VRX_Return& result) {
                // The UTF-8 bytes are a temporary that lives until the end of this call, so the
                // pointer must not be kept beyond it.
                LogCommandResult(result, name.toUtf8().constData());
            });
    // The panel's buttons send only while the page talks to its device.
    connect(this, &VRXHardwareManager::SetGlobalError, _panel,
            [this](bool error) { _panel->SetCommunicationRunning(!error); }, Qt::QueuedConnection);
    ShowFirstPage();
    ShowRTPPage();
    setGUIUpdating(false);
}

R58Manager::~R58Manager()
{
    // Stopped in this destructor, while the overrides and members of R58Manager still exist.
    StopPage();
}

void R58Manager::AddSubscriptions()
{
    SubscribeRealTimeUpdates({HwLink::VRX_R58_AUXILIARY_READBACKS, HwLink::VRX_DEVICE_DIAGNOSTICS,
                                HwLink::VRX_RT_DATABASE, HwLink::VRX_RT_TIMESLICE_DATABASE});
}

QString R58Manager::DeviceSpecificCommandName(uint32_t command) const
{
    if (command == SetAuxRelayCommand)
        return QStringLiteral("SetAuxRelay");
    return VRXDeviceNXPage::DeviceSpecificCommandName(command);
}

void R58Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // The length must match the single byte that SendRelayCommand queues; a message that does not
    // fit is released without touching the relay.
    if (message->GetCommand() == SetAuxRelayCommand && message->GetDataLength() == 1) {
        HwLink::VRX_Return result;
        _r58->interlockBoard()->SetAuxRelay(message->GetData()[0] != 0, &result);
        LogCommandResult(result, "SetAuxRelay");
    }
    // Reached on both paths, so the message is released whether or not it was a relay command.
    ReleaseMessage(message);
}

void R58Manager::SendRelayCommand(bool on)
{
    // A change made while the page updates its own widgets is not a user's click and must not
    // switch the relay.
    if (isGUIUpdating())
        return;
    const unsigned char state = on ? 1 : 0;
    QueueCommand(SetAuxRelayCommand, &state, sizeof state);
}

bool R58Manager::ProcessHardwareConfiguration(HwLink::R58HardwareConfiguration*)
{
    return true;
}

bool R58Manager::ProcessAuxiliaryReadbacks(HwLink::R58AuxiliaryReadbacks* readbacks)
{
    if (!readbacks)
        return false;
    // Only stores the status with the panel; ProcessGUIUpdates asks for the display.
    _panel->SetStatus(readbacks->interlockStatus);
    return true;
}

void R58Manager::ProcessGUIUpdates()
{
    setGUIUpdating(true);
    UpdateGUI();
    _panel->UpdateStatusDisplay();
    setGUIUpdating(false);
}

void R58Manager::ClearData()
{
    VRXDeviceNXPage::ClearData();
}

void R58Manager::ProcessGUIConfigurationChange()
{
}

} // namespace Tracebench
