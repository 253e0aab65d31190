// The bundled simulated installation in a main window, as start-up makes
// it: a copy of demo/simulated-system.xml in a scratch home, the window
// loaded with it and the discover dialog that opens by itself closed. The
// model page tests open their pages on it (by the device's name in the
// tree), start and stop the system as the user does, and walk the pages.
#pragma once

#include "support/EventLoopAndFiles.h"
#include "support/ScratchHome.h"

#include "shell/DevicePage.h"
#include "shell/DiscoverDialog.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "hardware/VRXHardware.h"
#include "system/VRXSystem.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeView>

#include <memory>

namespace TestSupport {

class DemoSession {
public:
    static constexpr int kGuardMs = 60000;

    DemoSession()
    {
        _systemFile = home.path(QStringLiteral("simulated-system.xml"));
        QFile::copy(QStringLiteral(TB_SOURCE_DIR "/demo/simulated-system.xml"), _systemFile);
    }
    ~DemoSession() { Close(); }
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Empty when the window stands with the file loaded and the dialog
    // closed; otherwise what went wrong.
    QString Open(bool factory = false)
    {
        Close();
        _window = std::make_unique<Tracebench::Tracebench>();
        _window->setFactoryMode(factory);
        if (!_window->LoadSystemFile(_systemFile))
            return QStringLiteral("the bundled system file did not load");
        if (!_window->lastLoadWarning().isEmpty())
            return _window->lastLoadWarning();
        _window->setGeometry(20, 20, 1240, 760);
        _window->show();
        if (!WaitFor([&] { return _window->discoverDialog() && _window->discoverDialog()->isVisible(); }, kGuardMs))
            return QStringLiteral("the discover dialog did not open");
        _window->discoverDialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        if (!WaitFor([&] { return _window->discoverDialog() == nullptr; }, kGuardMs, true))
            return QStringLiteral("the discover dialog did not close");
        return QString();
    }

    void Close()
    {
        if (!_window)
            return;
        _window->close();
        _window.reset();
        HwLink::VRXSystem::SetRPCHost(nullptr);
    }

    Tracebench::Tracebench* window() const { return _window.get(); }

    bool StartSystem() { return Run("actionStart_System", true); }
    bool StopSystem() { return Run("actionStop_System", false); }

    // The tree item of the device of that name, searched depth first.
    QModelIndex Item(const QString& name, const QModelIndex& parent = QModelIndex()) const
    {
        Tracebench::VRXSystemModel* model = _window->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            HwLink::VRXHardware* hardware = Tracebench::VRXSystemModel::hardwareAt(index);
            if (hardware && QString::fromLocal8Bit(hardware->deviceName()) == name)
                return index;
            const QModelIndex below = Item(name, index);
            if (below.isValid())
                return below;
        }
        return QModelIndex();
    }
    HwLink::VRXHardware* Device(const QString& name) const
    {
        return Tracebench::VRXSystemModel::hardwareAt(Item(name));
    }

    // Opens the device's page as a double click on its item does and
    // maximises its window; null when it has none.
    Tracebench::DevicePage* ShowPage(const QString& name)
    {
        HwLink::VRXHardware* device = Device(name);
        if (!device)
            return nullptr;
        if (!_window->devicePage(device))
            _window->ShowDevice(Item(name));
        Tracebench::DevicePage* page = _window->devicePage(device);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(_window->deviceWindow(device)))
            sub->showMaximized();
        return page;
    }

    ScratchHome home;

private:
    bool Run(const char* actionName, bool running)
    {
        auto* action = _window->findChild<QAction*>(QLatin1String(actionName));
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return WaitFor(
            [&] {
                if (!action->isEnabled())
                    return false;
                for (HwLink::VRXHardware* top : _window->system()->GetLoops()) {
                    if (top && top->isRunning() != running)
                        return false;
                }
                return true;
            },
            kGuardMs);
    }

    QString _systemFile;
    std::unique_ptr<Tracebench::Tracebench> _window;
};

} // namespace TestSupport
