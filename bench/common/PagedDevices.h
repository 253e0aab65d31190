// What the page benchmarks share: played devices of one model in a system
// of this process (served on 127.0.0.1, with this computer's update host
// there), a subscriber that times each delivery it passes on, a bare
// mailbox subscriber with its own refresh (the reference of a page), the
// CPU time of the calling thread, and the page's data folder kept out of
// the user's.
#pragma once

#include "core/VRXApplication.h"
#include "core/VRXRecords.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QReadWriteLock>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace BenchCommon {

// CPU seconds the calling thread has used.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The GUI thread's event loop for that long, sleeping while nothing is due.
inline void RunFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The organisation, application and data folder of a scratch home, so that
// the pages' log files go there. Make it before the QApplication.
class ScratchDataFolder {
public:
    ScratchDataFolder()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Orrelin"));
        QCoreApplication::setApplicationName(QStringLiteral("Tracebench"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
    }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

// count played devices of the model ("R58", "K88S", ...) named
// "<prefix>-<n>" with serial numbers base + n, in one system with the
// update host at 127.0.0.1.
class PlayedDevices {
public:
    PlayedDevices(const char* model, int count, uint32_t serialBase, const QString& folder)
    {
        std::string text = "<system><hosts><host ip='127.0.0.1' name='bench-pc' localhost='true'/></hosts>"
                           "<loopcontrollers>";
        for (int i = 0; i < count; ++i) {
            text += std::string("<loopcontroller type='") + model + "' name='bench-" + model + "-" +
                    std::to_string(i + 1) + "' ip='127.0.0.1' sn='" + std::to_string(serialBase + uint32_t(i)) +
                    "' localhost='true'/>";
        }
        text += "</loopcontrollers></system>";
        const QString file = folder + QStringLiteral("/bench-system.xml");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(text.c_str());
        out.close();
        _loaded = _system.LoadSystem(QFile::encodeName(file).constData());
        for (int i = 0; _loaded && i < count; ++i) {
            const std::string name = std::string("bench-") + model + "-" + std::to_string(i + 1);
            if (auto* device = dynamic_cast<HwLink::VRXDeviceNX*>(_system.GetHardware(name.c_str())))
                devices.push_back(device);
        }
    }
    ~PlayedDevices() { _system.StopSystem(); }

    // False, with a line on the standard error, when they do not run.
    bool Start()
    {
        if (_loaded && devices.size() > 0 && _system.StartSystem())
            return true;
        std::fprintf(stderr, "the played devices did not start: %s\n", _system.lastLoadError());
        return false;
    }

    std::vector<HwLink::VRXDeviceNX*> devices;

private:
    HwLink::VRXSystem _system;
    bool _loaded = false;
};

// Passes each delivery on to another subscriber and adds up the time it
// took there.
class TimedSubscriber : public HwLink::VRXApplication {
public:
    explicit TimedSubscriber(HwLink::VRXApplication* target) : _target(target) {}

    bool ProcessStatus(HwLink::DeviceStatus status) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool taken = _target->ProcessStatus(status);
        _statusNs += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
        ++_statuses;
        return taken;
    }
    bool ProcessUpdates(HwLink::VRX_Return* result) override { return _target->ProcessUpdates(result); }
    bool ProcessSingleUpdate(const HwLink::VRX_Return* result) override
    {
        return _target->ProcessSingleUpdate(result);
    }

    void Reset()
    {
        _statusNs = 0;
        _statuses = 0;
    }
    uint64_t statuses() const { return _statuses.load(); }
    double nanosecondsPerStatus() const
    {
        return _statuses.load() ? double(_statusNs.load()) / double(_statuses.load()) : 0.0;
    }

private:
    HwLink::VRXApplication* _target;
    std::atomic<uint64_t> _statusNs{0};
    std::atomic<uint64_t> _statuses{0};
};

// The least a page could do with a status: copy it, its text too, into a
// mailbox under a lock; its refresh copies the mailbox out under the lock
// and makes the texts a page would show, without widgets.
class BareStatusMailbox : public HwLink::VRXApplication {
public:
    bool ProcessStatus(HwLink::DeviceStatus status) override
    {
        QWriteLocker hold(&_lock);
        _status = status;
        _text = status.text && status.textLength ? QString::fromLatin1(status.text, int(strnlen(status.text, status.textLength)))
                                                 : QString();
        _status.text = nullptr;
        _new = true;
        updateProcessed();
        return true;
    }
    // The texts of one refresh, when a status came since the last.
    QString Refresh()
    {
        HwLink::DeviceStatus status{};
        QString text;
        {
            QWriteLocker hold(&_lock);
            if (!_new)
                return QString();
            _new = false;
            status = _status;
            text = _text;
        }
        return QStringLiteral("%1 %2 %3").arg(status.state).arg(status.status, 8, 16, QLatin1Char('0')).arg(text);
    }

private:
    QReadWriteLock _lock;
    HwLink::DeviceStatus _status{};
    QString _text;
    bool _new = false;
};

} // namespace BenchCommon
