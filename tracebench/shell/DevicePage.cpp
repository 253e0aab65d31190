#include "shell/DevicePage.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Tracebench {

struct DevicePage::GuiCalls {
    struct Call {
        std::function<void()> run;
        bool done = false;
    };
    std::mutex lock;
    std::condition_variable ran;
    std::deque<std::shared_ptr<Call>> pending;
    bool stopping = false;
};

DevicePage::DevicePage(HwLink::VRXHardware* device, QWidget* parent)
    : QWidget(parent), _device(device), _calls(std::make_shared<GuiCalls>())
{
    RegisterHardwareMetaType();
}

DevicePage::~DevicePage()
{
    // A derived page has stopped its worker by now; nothing asked of the
    // GUI thread may be left undone.
    {
        std::lock_guard<std::mutex> hold(_calls->lock);
        _calls->stopping = true;
    }
    RunPending(_calls);
}

bool DevicePage::Start()
{
    {
        std::lock_guard<std::mutex> hold(_calls->lock);
        _calls->stopping = false;
    }
    return StartWorker();
}

bool DevicePage::Stop()
{
    {
        std::lock_guard<std::mutex> hold(_calls->lock);
        _calls->stopping = true;
    }
    // What the worker waits for runs now; what it asks for while it stops
    // runs once it has stopped, with this thread still away from the tree.
    RunPending(_calls);
    const bool stopped = StopWorker();
    RunPending(_calls);
    return stopped;
}

void DevicePage::RunPending(const std::shared_ptr<GuiCalls>& calls)
{
    std::unique_lock<std::mutex> hold(calls->lock);
    while (!calls->pending.empty()) {
        std::shared_ptr<GuiCalls::Call> call = calls->pending.front();
        calls->pending.pop_front();
        hold.unlock();
        call->run();
        hold.lock();
        call->done = true;
        calls->ran.notify_all();
    }
}

void DevicePage::RunOnGuiThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    auto entry = std::make_shared<GuiCalls::Call>();
    entry->run = std::move(call);
    std::unique_lock<std::mutex> hold(_calls->lock);
    _calls->pending.push_back(entry);
    if (_calls->stopping)
        return;
    hold.unlock();
    std::shared_ptr<GuiCalls> calls = _calls;
    QMetaObject::invokeMethod(this, [calls] { RunPending(calls); }, Qt::QueuedConnection);
    hold.lock();
    // Stop runs what is pending before it waits for the worker, so this
    // wait always ends.
    _calls->ran.wait(hold, [&] { return entry->done; });
}

void DevicePage::SendInitiate()
{
}

void DevicePage::SetParentManager(DevicePage*)
{
}

} // namespace Tracebench
