// What the main window holds of a device page: a widget with a worker that
// it starts and stops, a link to the page of the device that hosts it, an
// Initiate slot for Initiate All, and the signals a page gives around a
// change of its device's sub-devices. The page bases derive from it.
#pragma once

#include "shell/HardwareMetaType.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Tracebench {

class DevicePage : public QWidget {
    Q_OBJECT
public:
    explicit DevicePage(HwLink::VRXHardware* device, QWidget* parent = nullptr);
    ~DevicePage() override;

    HwLink::VRXHardware* device() const { return _device; }

    // Starts the page's worker; false when it does not start.
    bool Start();
    // Stops the worker. A worker waiting in RunOnGuiThread is let go first,
    // and what it asked for runs here before Stop returns, so stopping can
    // never wait on a worker that waits on the GUI thread.
    bool Stop();

    // Runs call on the GUI thread and returns when it has run; on the GUI
    // thread it runs at once. While the page stops, the call is left to
    // Stop and this returns at once.
    void RunOnGuiThread(std::function<void()> call);

    // Whether stopping the page now would cut work that must not be cut
    // (a firmware upload), and what to tell the user then.
    virtual bool IsBusy() const { return false; }
    virtual QString BusyText() const { return QString(); }

public slots:
    // Queues the device's Initiate command.
    virtual void SendInitiate();
    // The page of the device that hosts this page's loop, or null.
    virtual void SetParentManager(DevicePage* parentPage);

signals:
    // From a GUI slot, before the device's sub-devices are cleared.
    void SubDevicesBeginClear(HwLink::VRXHardware* device);
    // From the worker, before and after the sub-devices are rebuilt.
    void SubDevicesBeginChange(HwLink::VRXHardware* device);
    void SubDevicesChanged(HwLink::VRXHardware* device);

protected:
    virtual bool StartWorker() = 0;
    virtual bool StopWorker() = 0;

private:
    struct GuiCalls;
    static void RunPending(const std::shared_ptr<GuiCalls>& calls);

    HwLink::VRXHardware* _device;
    std::shared_ptr<GuiCalls> _calls;
};

} // namespace Tracebench
