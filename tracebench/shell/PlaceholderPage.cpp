/*
 * Shows a device's identity, running state, latest status and recent events when it has no page of
 * its own. StartWorker puts a sink on the device if nothing else listens, and starts a timer. The
 * sink turns each delivery into text on the delivering thread and queues it to the page, which
 * alone touches the widgets. The timer polls the running state and, for DeviceNX devices, has a
 * worker thread ask for events once per run. StopWorker takes this down in order: timer, pending
 * request, event subscription, sink.
 */
#include "shell/PlaceholderPage.h"

#include "shell/AddressText.h"
#include "shell/DeviceEventSubscription.h"
#include "shell/HardwareFacts.h"

#include "core/VRXApplication.h"
#include "hardware/VRXHardware.h"
#include "system/VRXSystem.h"

#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>

namespace Tracebench {

using HwLink::VRXHardware;
namespace Facts = HardwareFacts;

namespace {

constexpr int kStatePeriodMs = 500;
constexpr int kEventLines = 200;
// Longest status text taken from a block.
constexpr size_t kStatusTextBytes = 512;

QLabel* PlainLabel(const QString& text, const char* objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    // Names and status texts come from the device; with automatic format detection, markup in them
    // would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString AddressTextOf(const VRXHardware* device)
{
    const VRXHardware* holder = device->parent();
    if (holder && Facts::KindOf(holder) == Facts::Kind::Loop) {
        return QStringLiteral("Loop %1, address %2")
            .arg(Facts::LoopNumberOf(holder))
            .arg(Facts::AddressOnLoopOf(device));
    }
    return DottedText(Facts::IPAddressOf(device));
}

} // namespace

// Takes the device's deliveries on their threads and hands copies to the
// page on the GUI thread.
class PlaceholderPage::Sink : public HwLink::VRXApplication {
public:
    explicit Sink(PlaceholderPage* page) : _page(page) {}

    bool ProcessStatus(HwLink::DeviceStatus status) override
    {
        QString text;
        if (status.text && status.textLength > 0) {
            // The text need not end in a zero: its given length and the 512-byte limit both bound
            // the scan, so a 2000-byte block yields at most 512 characters.
            const size_t limit = std::min<size_t>(status.textLength, kStatusTextBytes);
            text = QString::fromLatin1(status.text, int(strnlen(status.text, limit)));
        }
        const QString shown = StatusText(status.status, status.state, status.word2, status.word3, text);
        // The queued call captures the page, not the sink. The page is also its context object, so
        // Qt drops calls still queued when the page is destroyed.
        PlaceholderPage* page = _page;
        QMetaObject::invokeMethod(page, [page, shown] { page->ShowStatus(shown); }, Qt::QueuedConnection);
        return VRXApplication::ProcessStatus(status);
    }

    bool ProcessDeviceEvent(HwLink::DeviceEvent* event) override
    {
        if (!event)
            return false;
        const QString text =
            QString::fromLatin1(event->text, int(strnlen(event->text, sizeof event->text)));
        const QString shown =
            (event->type == HwLink::DEVICE_EVENT_ERROR ? QStringLiteral("Error: ") : QString()) + text;
        PlaceholderPage* page = _page;
        QMetaObject::invokeMethod(page, [page, shown] { page->ShowEvent(shown); }, Qt::QueuedConnection);
        return VRXApplication::ProcessDeviceEvent(event);
    }

private:
    PlaceholderPage* _page;
};

PlaceholderPage::PlaceholderPage(VRXHardware* device, QWidget* parent)
    : DevicePage(device, parent), _sink(new Sink(this))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    const QString type = QString::fromLatin1(VRXHardware::deviceTypeString(device->deviceType())).trimmed();
    auto* layout = new QVBoxLayout(this);
    // CreateDevicePage finds this label by its object name to put a failure reason in it, so the
    // name must match there.
    QLabel* notice = PlainLabel(tr("The page for %1 devices is not built yet.").arg(type), "PlaceholderText");
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    notice->setWordWrap(true);
    layout->addWidget(notice);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), PlainLabel(QString::fromLocal8Bit(device->deviceName()), "NameValue"));
    form->addRow(tr("Type:"), PlainLabel(type, "TypeValue"));
    form->addRow(tr("Address:"), PlainLabel(AddressTextOf(device), "AddressValue"));
    _state = PlainLabel(QString(), "StateValue");
    form->addRow(tr("State:"), _state);
    _status = PlainLabel(tr("No status received yet."), "StatusValue");
    _status->setWordWrap(true);
    form->addRow(tr("Status:"), _status);
    // Only these devices get the label; elsewhere a null _subscription keeps RefreshState and
    // StopWorker from asking for events or cancelling them.
    if (Facts::KindOf(device) == Facts::Kind::DeviceNX) {
        _subscription = PlainLabel(QString(), "SubscriptionValue");
        _subscription->setWordWrap(true);
        form->addRow(tr("Events:"), _subscription);
    }
    layout->addLayout(form);

    _events = new QPlainTextEdit;
    _events->setObjectName(QStringLiteral("EventLog"));
    _events->setReadOnly(true);
    // Past 200 lines the log drops its oldest, so a page left open does not grow without bound.
    _events->setMaximumBlockCount(kEventLines);
    layout->addWidget(_events, 1);

    _stateTimer.setInterval(kStatePeriodMs);
    connect(&_stateTimer, &QTimer::timeout, this, &PlaceholderPage::RefreshState);
    RefreshState();
}

PlaceholderPage::~PlaceholderPage()
{
    // Stopped here while the sink and timer still exist; from the base destructor a virtual call
    // would no longer reach this class.
    if (_started)
        Stop();
}

QString PlaceholderPage::StatusText(uint32_t status, int32_t state, uint32_t word2, int32_t word3,
                                    const QString& text)
{
    // Status 255, state 1, words 7 and -2 with the text "ready" give "status 0x000000ff, state 1,
    // words 7 -2: ready".
    QString shown = QStringLiteral("status 0x%1, state %2, words %3 %4")
                        .arg(status, 8, 16, QLatin1Char('0'))
                        .arg(state)
                        .arg(word2)
                        .arg(word3);
    if (!text.isEmpty())
        shown += QStringLiteral(": ") + text;
    return shown;
}

bool PlaceholderPage::StartWorker()
{
    if (_started)
        return false;
    _started = true;
    // The page hears the device only when nothing else does.
    if (!device()->applicationSubscriber())
        _subscriber = device()->setApplicationSubscriber(_sink.get());
    _stateTimer.start();
    RefreshState();
    return true;
}

bool PlaceholderPage::StopWorker()
{
    if (!_started)
        return false;
    // Cleared first, so a request whose finished signal arrives later leaves the labels alone.
    _started = false;
    _stateTimer.stop();
    // Blocks until the worker is done with the device pointer; otherwise a late request could
    // subscribe again after the cancellation below.
    _request.waitForFinished();
    // A stopped device is only told in its table; a running one that took
    // the subscription is told now.
    if (_subscription && (_eventsSubscribed || !device()->isRunning()))
        SetDeviceEventSubscription(device(), 0, nullptr);
    _eventsAsked = false;
    _eventsSubscribed = false;
    if (_subscriber) {
        // Updates are handed over under the system lock: once it is ours,
        // no delivery is inside the sink.
        HwLink::VRXSystem::GetLock();
        // Another subscriber may have taken the place since the start, so only the page's own sink
        // is removed.
        if (device()->applicationSubscriber() == _sink.get())
            device()->setApplicationSubscriber(nullptr);
        HwLink::VRXSystem::ReleaseLock();
        _subscriber = false;
    }
    return true;
}

void PlaceholderPage::RefreshState()
{
    const bool running = device()->isRunning();
    _state->setText(running ? tr("Running") : tr("Stopped"));
    if (!_subscription || !_started)
        return;
    // A device forgets its hosts when it stops: each run is asked anew,
    // once.
    if (!running) {
        _eventsAsked = false;
        _eventsSubscribed = false;
    }
    // After a quick restart the request of the earlier run may still be pending; the new one then
    // waits for a later tick, so _request covers all outstanding work.
    if (!_eventsAsked && !_request.isRunning())
        AskForEvents();
}

void PlaceholderPage::AskForEvents()
{
    HwLink::VRXHardware* target = device();
    if (!target->isRunning()) {
        // No call goes out: the answer is at hand.
        QString why;
        // _eventsAsked stays false on this path, so the first tick that finds the device running
        // sends the real request.
        SetDeviceEventSubscription(target, kEventPeriodMs, &why);
        _subscription->setText(why);
        return;
    }
    // Stays set when the request fails, so a refusal is not repeated every 500 ms but only after
    // the device has been seen stopped.
    _eventsAsked = true;
    // Shared because the worker writes the reason and the finished handler reads it later, after
    // this function has returned.
    auto why = std::make_shared<QString>();
    _request = QtConcurrent::run([target, why] { return SetDeviceEventSubscription(target, kEventPeriodMs, why.get()); });
    auto* watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture, so a request that finishes at once is still reported.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, why] {
        watcher->deleteLater();
        if (!_started)
            return;
        _eventsSubscribed = watcher->result();
        _subscription->setText(_eventsSubscribed ? tr("every %1 ms").arg(kEventPeriodMs) : *why);
    });
    watcher->setFuture(_request);
}

void PlaceholderPage::ShowStatus(const QString& text)
{
    _status->setText(text);
}

void PlaceholderPage::ShowEvent(const QString& text)
{
    _events->appendPlainText(text);
}

} // namespace Tracebench
