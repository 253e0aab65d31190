// What the tracebench test programs share: a bounded wait that keeps the
// event loop running, and whole-file reads and writes.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace TestSupport {

// Runs the event loop until the condition holds or the time is up. A wait
// inside a slot leaves deleteLater to the outer loop unless asked to do the
// deletions itself.
template <typename Condition>
inline bool WaitFor(Condition condition, int milliseconds = 10000, bool deferredDeletes = false)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (deferredDeletes)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace TestSupport
