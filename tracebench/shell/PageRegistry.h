// Which page a device gets. The page classes register themselves by device
// type code; the recovery page of a device in boot-loader mode registers
// with a test of the device's class. A type of the page table whose class
// has not registered gets a placeholder page; every other object gets none.
#pragma once

#include "core/VRXTypes.h"

#include <QString>

#include <functional>
#include <type_traits>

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

// The creator of a page class for devices of class Device: the device is
// checked to be one, then the page made from it (and from the factory flag
// when the class takes one).
template <class Page, class Device>
PageCreator PageCreatorOf()
{
    return [](HwLink::VRXHardware* hardware, bool factoryMode) -> DevicePage* {
        auto* device = dynamic_cast<Device*>(hardware);
        if (!device)
            return nullptr;
        if constexpr (std::is_constructible<Page, Device*, bool>::value)
            return new Page(device, factoryMode);
        else
            return new Page(device);
    };
}

template <class Page, class Device>
bool RegisterPageClass(VRXDeviceTypes type)
{
    RegisterPage(type, PageCreatorOf<Page, Device>());
    return IsPageType(type);
}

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

// A page's source registers its class with one line at namespace scope:
//   TB_REGISTER_PAGE(Q91_BOARD, Tracebench::Q91Manager, HwLink::Q91)
#define TB_REGISTER_PAGE_NAME2(a, b) a##b
#define TB_REGISTER_PAGE_NAME(a, b) TB_REGISTER_PAGE_NAME2(a, b)
#define TB_REGISTER_PAGE(TYPE, PAGE, DEVICE)                                                                \
    namespace {                                                                                             \
    const bool TB_REGISTER_PAGE_NAME(tbPageRegistered_, __LINE__) =                                         \
        ::Tracebench::RegisterPageClass<PAGE, DEVICE>(TYPE);                                                \
    }
