/*
 * Turns a device into the page its window shows. Page sources register one creator per type code
 * while libraries load; CreateDevicePage later looks it up and runs it, falling back to a
 * placeholder when none is registered or the creator fails. One mutex guards both the type map and
 * the recovery page. It is not recursive, so a function holding it must not call another that
 * takes it. The recovery test comes before the type table, so a device it recognises does not get
 * the page of its type code.
 */
#include "shell/PageRegistry.h"

#include "shell/AddressText.h"
#include "shell/HardwareFacts.h"
#include "shell/PlaceholderPage.h"

#include "hardware/VRXHardware.h"

#include <QDebug>
#include <QLabel>

#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace Tracebench {

using HwLink::VRXHardware;
namespace Facts = HardwareFacts;

namespace {

// Gates registration and lookup alike: a type missing here is refused by RegisterPage and, unless
// recognised as a recovery device, gets no page, not even a placeholder.
const int kPageTypes[] = {Q45_BOARD,   V43_BOARD,   Q91_BOARD, K14_BOARD,   V17_BOARD, Q12_BOARD,
                          X84_BOARD,   J61_BOARD,   Q46_BOARD, QZ5_BOARD,   J31_BOARD, K88S_DEVICE,
                          Q77_DEVICE,  R58_DEVICE,  T73_DEVICE, R47_DEVICE, K27_DEVICE, Q99_DEVICE};

struct Registry {
    std::mutex lock;
    std::map<int, PageCreator> pages;
    RecoveryPage recovery;
};

// Pages register while the program's libraries load, in any order.
Registry& TheRegistry()
{
    // Built on the first call, so a registration from another source's static initialiser finds it
    // ready whatever the load order.
    static Registry registry;
    return registry;
}

bool IsBootLoaderObject(const VRXHardware* device, const RecoveryPage& recovery)
{
    // A registered test decides alone: its "no" is not followed by the type-code check. It runs
    // with the registry lock held, so it must not call back into the registry.
    if (recovery.recognises)
        return recovery.recognises(device);
    return Facts::KindOf(device) == Facts::Kind::BootLoader;
}

} // namespace

bool IsPageType(int type)
{
    for (int code : kPageTypes) {
        if (code == type)
            return true;
    }
    return false;
}

PageCreator RegisterPage(VRXDeviceTypes type, PageCreator creator)
{
    if (!IsPageType(type)) {
        qWarning() << "No page can be registered for device type" << int(type);
        return PageCreator();
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    // The lookup adds an empty entry for a new type, which is why an empty creator has to erase it
    // again below.
    PageCreator previous = std::move(registry.pages[type]);
    if (creator)
        registry.pages[type] = std::move(creator);
    else
        registry.pages.erase(type);
    return previous;
}

RecoveryPage RegisterRecoveryPage(RecoveryPage page)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    RecoveryPage previous = std::move(registry.recovery);
    registry.recovery = std::move(page);
    return previous;
}

CreatedPage CreateDevicePage(VRXHardware* device, bool factoryMode)
{
    CreatedPage created;
    if (!device)
        return created;
    // Copied under the lock but run after its release, so a page constructor can call PageTitleOf
    // or IsRecoveryDevice, which lock again.
    PageCreator create;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> hold(registry.lock);
        if (IsBootLoaderObject(device, registry.recovery)) {
            // Set even when no recovery creator is registered, so the placeholder made below
            // carries the flag too.
            created.recovery = true;
            create = registry.recovery.create;
        } else if (IsPageType(device->deviceType())) {
            auto it = registry.pages.find(device->deviceType());
            if (it != registry.pages.end())
                create = it->second;
        } else {
            return created;
        }
    }
    if (!create) {
        created.page = new PlaceholderPage(device);
        return created;
    }
    QString reason;
    try {
        created.page = create(device, factoryMode);
        // A null page, as PageCreatorOf returns for a device of another class, takes the same
        // route as an exception.
        if (!created.page)
            reason = QObject::tr("its page class made no page");
    } catch (const std::bad_alloc&) {
        reason = QObject::tr("not enough memory");
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    } catch (...) {
        reason = QObject::tr("its page class failed");
    }
    if (!created.page) {
        // The device still gets a window that says why its page is missing.
        qWarning().noquote() << "The page of" << PageTitleOf(device) << "could not be opened:" << reason;
        auto* placeholder = new PlaceholderPage(device);
        if (auto* notice = placeholder->findChild<QLabel*>(QStringLiteral("PlaceholderText")))
            notice->setText(QObject::tr("The page of this device could not be opened: %1.").arg(reason));
        created.page = placeholder;
    }
    return created;
}

bool IsRecoveryDevice(const VRXHardware* device)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return device && IsBootLoaderObject(device, registry.recovery);
}

QString PageTitleOf(const VRXHardware* device)
{
    const QString name = QString::fromLocal8Bit(device->deviceName());
    // The boot-loader device is no Ethernet device, whatever its code says.
    if (IsRecoveryDevice(device))
        return name;
    const VRXHardware* holder = device->parent();
    const bool onLoop = holder && Facts::KindOf(holder) == Facts::Kind::Loop;
    const QString onLoopTitle = QStringLiteral("%1 (Loop: %2, Address: %3)");
    switch (Facts::KindOf(device)) {
    case Facts::Kind::DeviceNX:
        if (onLoop)
            return onLoopTitle.arg(name).arg(Facts::LoopNumberOf(holder)).arg(Facts::AddressOnLoopOf(device));
        return name + QStringLiteral(" (") + DottedText(Facts::IPAddressOf(device)) + QStringLiteral(")");
    case Facts::Kind::Board:
        // A board with no loop above it shows loop 0; a board "Q91" at address 5 on loop 2 reads
        // "Q91 (Loop: 2, Address: 5)".
        return onLoopTitle.arg(name).arg(onLoop ? Facts::LoopNumberOf(holder) : 0u).arg(Facts::AddressOnLoopOf(device));
    default:
        return name;
    }
}

} // namespace Tracebench
