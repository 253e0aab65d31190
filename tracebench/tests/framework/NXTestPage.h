// The smallest model page on the NX page base: the base's own callback
// interface, a refresh that is only the common part, the model commands it
// is handed recorded, and the subscriptions of a controller page.
#pragma once

#include "FrameworkTestSupport.h"

#include "framework/DeviceTopBanner.h"
#include "framework/VRXDeviceNXManager.h"

#include "core/VRXQueueMessage.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

#include <QByteArray>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace FrameworkTest {

class TestNXPage : public Tracebench::VRXDeviceNXPage<HwLink::VRXApplication> {
public:
    explicit TestNXPage(HwLink::VRXDeviceNX* device, bool factory = false)
        : VRXDeviceNXPage(device, QStringLiteral("Test NX Page"), factory, nullptr)
    {
    }
    ~TestNXPage() override { StopPage(); }

    void ProcessGUIUpdates() override
    {
        setGUIUpdating(true);
        UpdateGUI();
        setGUIUpdating(false);
        ++refreshes;
    }
    void ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override
    {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _modelCommands.push_back(message->GetCommand());
            _modelData.push_back(QByteArray(reinterpret_cast<const char*>(message->GetData()),
                                            int(message->GetDataLength())));
        }
        ReleaseMessage(message);
    }
    void AddSubscriptions() override
    {
        ++subscribed;
        SubscribeRealTimeUpdates({HwLink::VRX_DEVICE_DIAGNOSTICS});
    }

    std::vector<uint32_t> modelCommands() const
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _modelCommands;
    }
    std::vector<QByteArray> modelData() const
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _modelData;
    }

    using VRXHardwareManager::setCommsState;
    using VRXHardwareManager::PauseWorker;
    using VRXDeviceNXManager::rtConfiguration;

    std::atomic<int> subscribed{0};
    std::atomic<int> refreshes{0};

private:
    mutable std::mutex _lock;
    std::vector<uint32_t> _modelCommands;
    std::vector<QByteArray> _modelData;
};

// Both sides of a played model live in this process and are listed under
// one serial number: the page's device lists itself again from every
// device-information document it takes. The played device is put back, on
// the page's worker, before the start-up goes on.
inline void KeepPlayedDeviceListed(Tracebench::VRXHardwareManager* page, HwLink::VRXHardware* played,
                                   const char* serial)
{
    const uint32_t id = uint32_t(std::strtoul(serial, nullptr, 10));
    auto* device = dynamic_cast<HwLink::VRXDeviceNX*>(played);
    QObject::connect(
        page, &Tracebench::VRXHardwareManager::DeviceInformationUpdated, page,
        [device, id] {
            HwLink::VRXSystem::GetLock();
            HwLink::VRXSystem::GetAllHardwareIDs()[id] = device;
            HwLink::VRXSystem::ReleaseLock();
        },
        Qt::DirectConnection);
}

// A child of the page by its object name.
template <class Widget>
Widget* Child(QWidget* page, const char* name)
{
    return page->findChild<Widget*>(QLatin1String(name));
}

// The lines of a page's log file (the view keeps only the last 100).
inline QStringList LogFileLines(Tracebench::VRXHardwareManager* page)
{
    QStringList lines;
    for (const QByteArray& line : TestSupport::ReadFile(page->logFilePath()).split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

} // namespace FrameworkTest
