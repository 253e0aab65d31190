/*
 * Registers and runs the R47 page almost entirely on the shared NX page. The constructor builds
 * the pages with GUI updating switched on, subscribes to nothing itself, and leaves the data types
 * to AddSubscriptions.
 */
#include "pages/nx/R47/R47Manager.h"

#include "shell/PageRegistry.h"

#include "core/VRXQueueMessage.h"
#include "nx/R47/R47.h"

TB_REGISTER_PAGE(R47_DEVICE, Tracebench::R47Manager, HwLink::R47)

namespace Tracebench {

R47Manager::R47Manager(HwLink::R47* device, bool factory, QWidget* parent)
    : VRXDeviceNXPage(device, QString::fromLatin1(device->deviceDescription()), factory, parent), _r47(device)
{
    setGUIUpdating(true);
    if (factory)
        PrepareModelPage();
    else
        AddOwnRTPPage();
    ShowFirstPage();
    ShowRTPPage();
    setGUIUpdating(false);
}

R47Manager::~R47Manager()
{
    // Stopped here, while the object is still an R47Manager: after this body virtual calls no
    // longer reach its overrides.
    StopPage();
}

void R47Manager::AddSubscriptions()
{
    SubscribeRealTimeUpdates(
        {HwLink::VRX_DEVICE_DIAGNOSTICS, HwLink::VRX_RT_DATABASE, HwLink::VRX_RT_TIMESLICE_DATABASE});
}

void R47Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // The page has no commands of its own, so a message is released without being read.
    ReleaseMessage(message);
}

bool R47Manager::ProcessHardwareConfiguration(HwLink::R47HardwareConfiguration*)
{
    return true;
}

void R47Manager::ProcessGUIUpdates()
{
    setGUIUpdating(true);
    UpdateGUI();
    setGUIUpdating(false);
}

void R47Manager::ClearData()
{
    VRXDeviceNXPage::ClearData();
}

void R47Manager::ProcessGUIConfigurationChange()
{
}

} // namespace Tracebench
