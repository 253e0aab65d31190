// Which page a device gets. The page classes register themselves by device
// type code; the recovery page of a device in boot-loader mode registers
// with a test of the device's class. A type of the page table whose class
// has not registered gets a placeholder page; every other object gets none.
#pragma once

#include "core/VRXTypes.h"

#include <QString>

#include <functional>

namespace HwLink {
class VRXHardware;
}

namespace Tracebench {

class DevicePage;

// Makes the page of a device (not started, no parent).
using PageCreator = std::function<DevicePage*(HwLink::VRXHardware* device, bool factoryMode)>;
using RecoveryTest = std::function<bool(const HwLink::VRXHardware* device)>;

struct RecoveryPage {
    RecoveryTest recognises;
    PageCreator create;
};

// Whether the type code is one of the page table (boards 1, 2, 5, 6, 8, 9,
// 11, 13 to 16 and the Ethernet devices but the boot loader).
bool IsPageType(int type);

// Registers the page class of a type of the page table and returns the
// creator it replaces (empty when there was none). A type outside the
// table is refused: an empty creator comes back and nothing changes.
PageCreator RegisterPage(VRXDeviceTypes type, PageCreator creator);
// Registers the recovery page; returns the one it replaces. Until one is
// registered, objects of the boot-loader type code get a placeholder.
RecoveryPage RegisterRecoveryPage(RecoveryPage page);

struct CreatedPage {
    DevicePage* page = nullptr;
    // The recovery page takes no part in sub-device changes or Initiate All.
    bool recovery = false;
};
CreatedPage CreateDevicePage(HwLink::VRXHardware* device, bool factoryMode);

// Whether the device is one in boot-loader mode, as the recovery page
// recognises it.
bool IsRecoveryDevice(const HwLink::VRXHardware* device);

// The title of a device's page window.
QString PageTitleOf(const HwLink::VRXHardware* device);

} // namespace Tracebench
