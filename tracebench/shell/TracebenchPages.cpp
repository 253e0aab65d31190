// The main window's device pages: made by the page registry, shown in the
// MDI area, wired to the tree and to Initiate All, and closed before the
// devices they show go away.
#include "shell/Tracebench.h"

#include "ui_Tracebench.h"

#include "shell/DevicePage.h"
#include "shell/PageRegistry.h"
#include "shell/VRXSystemModel.h"

#include "hardware/VRXHardware.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>
#include <mutex>

namespace Tracebench {

using HwLink::VRXHardware;

namespace {

// 9-bit loops report this code as their type.
constexpr int kLoopType = 192;

DevicePage* PageIn(QWidget* window)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window))
        return qobject_cast<DevicePage*>(sub->widget());
    return qobject_cast<DevicePage*>(window);
}

std::mutex& BusyQuestionLock()
{
    static std::mutex lock;
    return lock;
}

Tracebench::BusyQuestion& BusyQuestionHook()
{
    static Tracebench::BusyQuestion question = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    return question;
}

} // namespace

Tracebench::BusyQuestion Tracebench::SetBusyQuestion(BusyQuestion question)
{
    std::lock_guard<std::mutex> hold(BusyQuestionLock());
    BusyQuestion previous = BusyQuestionHook();
    BusyQuestionHook() = std::move(question);
    return previous;
}

bool Tracebench::ConfirmStopOfBusyPages()
{
    QStringList texts;
    for (QWidget* window : deviceWindows) {
        DevicePage* page = window ? PageIn(window) : nullptr;
        if (page && page->IsBusy())
            texts << page->BusyText();
    }
    if (texts.isEmpty())
        return true;
    texts << tr("Stop anyway?");
    BusyQuestion question;
    {
        std::lock_guard<std::mutex> hold(BusyQuestionLock());
        question = BusyQuestionHook();
    }
    return question(this, texts.join(QStringLiteral("\n\n")));
}

DevicePage* Tracebench::devicePage(VRXHardware* device) const
{
    QWidget* window = deviceWindows.value(device);
    return window ? PageIn(window) : nullptr;
}

void Tracebench::ShowDevice(const QModelIndex& index)
{
    if (!_system || !_model)
        return;
    VRXHardware* device = VRXSystemModel::hardwareAt(index);
    if (!device || !device->isEnabled())
        return;

    if (!deviceWindows.contains(device)) {
        const CreatedPage created = CreateDevicePage(device, _factoryMode);
        if (!created.page)
            return;
        deviceWindows.insert(device, created.page);
        // Connected before its worker runs: a sub-device change it begins at
        // once must reach the tree before the old sub-devices go.
        if (!created.recovery) {
            ConnectPage(created.page);
            // A board's page follows the page of the device hosting its loop.
            VRXHardware* holder = device->parent();
            if (holder && holder->parent())
                created.page->SetParentManager(devicePage(holder->parent()));
        }
        created.page->Start();
    }

    QWidget* window = deviceWindows.value(device);
    auto* sub = qobject_cast<QMdiSubWindow*>(window);
    if (sub && sub->isVisible()) {
        if (_mdiArea->activeSubWindow() != sub) {
            _mdiArea->setActiveSubWindow(sub);
        } else {
            // Activating the page in front takes it away; it goes on running.
            _mdiArea->removeSubWindow(sub);
            sub->hide();
        }
        return;
    }
    bool place = false;
    if (!sub || sub->mdiArea() != _mdiArea) {
        // A page shown again keeps its place while that is still inside.
        place = !sub || !_mdiArea->viewport()->rect().contains(sub->geometry());
        sub = _mdiArea->addSubWindow(window);
        // Maximised or tiled, a page keeps the room its controls need: the
        // area scrolls instead of squeezing them over one another.
        sub->ensurePolished();
        sub->setMinimumSize(sub->minimumSizeHint());
        // Closing the window hides it like activating its item does: the
        // page lives until its device goes.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        deviceWindows[device] = sub;
        connect(sub, &QObject::destroyed, this, [this, device, sub] {
            if (deviceWindows.value(device) == sub)
                deviceWindows.remove(device);
        });
    }
    sub->setWindowTitle(PageTitleOf(device));
    if (place)
        PlaceSubWindow(sub);
    sub->show();
    _mdiArea->setActiveSubWindow(sub);
}

void Tracebench::PlaceSubWindow(QMdiSubWindow* sub)
{
    const QRect area = _mdiArea->viewport()->rect();
    sub->ensurePolished();
    const QSize least = sub->minimumSizeHint().expandedTo(sub->minimumSize());
    const QSize size = sub->sizeHint().boundedTo(area.size()).expandedTo(least);
    // Each new page a title bar further right and down than the one before,
    // starting again at the top left where the next would not fit whole.
    const int step = std::max(sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub), 8);
    int others = 0;
    for (QMdiSubWindow* other : _mdiArea->subWindowList()) {
        if (other != sub && other->isVisible() && !other->isMinimized())
            ++others;
    }
    const int room = std::min(area.width() - size.width(), area.height() - size.height());
    const int places = room >= 0 ? room / step + 1 : 1;
    const int offset = (others % places) * step;
    sub->setGeometry(QRect(area.topLeft() + QPoint(offset, offset), size));
}

void Tracebench::ConnectPage(DevicePage* page)
{
    // A worker waits until the tree has let go of the old sub-devices.
    connect(
        page, &DevicePage::SubDevicesBeginChange, page,
        [this, page](VRXHardware* device) {
            page->RunOnGuiThread([this, page, device] { BeginSubDeviceChange(page, device); });
        },
        Qt::DirectConnection);
    connect(
        page, &DevicePage::SubDevicesChanged, page, [this, page](VRXHardware*) { EndSubDeviceChange(page); },
        Qt::QueuedConnection);
    connect(page, &DevicePage::SubDevicesBeginClear, this, &Tracebench::CloseSubdeviceWindows,
            Qt::DirectConnection);
    connect(ui->actionInitiate_All, &QAction::triggered, page, &DevicePage::SendInitiate);
}

void Tracebench::BeginSubDeviceChange(DevicePage* page, VRXHardware* device)
{
    saveSystemTreeState();
    // The pages of the sub-devices about to go go first.
    CloseSubdeviceWindows(device);
    if (_model)
        _model->BeginSystemUpdate();
    ++_openSubDeviceChanges[page];
}

void Tracebench::EndSubDeviceChange(DevicePage* page)
{
    auto it = _openSubDeviceChanges.find(page);
    if (it == _openSubDeviceChanges.end())
        return;
    if (--it.value() == 0)
        _openSubDeviceChanges.erase(it);
    if (_model)
        _model->EndSystemUpdate();
    restoreSystemTreeState();
}

void Tracebench::maximizeSingleDevice()
{
    if (!_model)
        return;
    int count = 0;
    QModelIndex single;
    for (int row = 0; row < _model->rowCount() && count <= 1; ++row) {
        const QModelIndex top = _model->index(row, 0);
        if (!VRXSystemModel::hardwareAt(top)->isEnabled())
            continue;
        ++count;
        single = top;
        for (int childRow = 0; childRow < _model->rowCount(top) && count <= 1; ++childRow) {
            const QModelIndex child = _model->index(childRow, 0, top);
            const VRXHardware* hardware = VRXSystemModel::hardwareAt(child);
            if (!hardware->isEnabled())
                continue;
            if (hardware->deviceType() != kLoopType)
                ++count;
            if (_model->rowCount(child) > 0)
                ++count;
        }
    }
    if (count != 1 || !single.isValid())
        return;
    ShowDevice(single);
    if (QWidget* window = deviceWindows.value(VRXSystemModel::hardwareAt(single)))
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void Tracebench::ClosePageWindow(VRXHardware* device)
{
    QWidget* window = deviceWindows.take(device);
    if (!window)
        return;
    DevicePage* page = PageIn(window);
    if (page) {
        page->Stop();
        // A change it began and cannot end any more.
        for (int open = _openSubDeviceChanges.take(page); open > 0; --open) {
            if (_model)
                _model->EndSystemUpdate();
        }
    }
    auto* sub = qobject_cast<QMdiSubWindow*>(window);
    if (sub && sub->mdiArea() == _mdiArea)
        _mdiArea->removeSubWindow(sub);
    delete window;
}

void Tracebench::CloseSubdeviceWindows(VRXHardware* hardware)
{
    QList<VRXHardware*> closing;
    for (auto it = deviceWindows.cbegin(); it != deviceWindows.cend(); ++it) {
        const VRXHardware* holder = it.key()->parent();
        if (holder && it.value() && (holder == hardware || holder->parent() == hardware))
            closing << it.key();
    }
    for (VRXHardware* device : closing)
        ClosePageWindow(device);
}

void Tracebench::CloseAllDeviceWindows()
{
    for (VRXHardware* device : deviceWindows.keys())
        ClosePageWindow(device);
}

} // namespace Tracebench
