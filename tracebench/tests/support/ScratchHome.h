// Settings and the data folder of one test in a temporary folder of their
// own, under the program's organisation and application names, so that
// nothing of the user's is read or written.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace TestSupport {

class ScratchHome {
public:
    ScratchHome()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Orrelin"));
        QCoreApplication::setApplicationName(QStringLiteral("Tracebench"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.filePath(QStringLiteral("data"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _dir.filePath(QStringLiteral("config")));
        QSettings().clear();
        // Start-up makes it before the window exists.
        QDir().mkpath(dataFolder());
    }
    QString path(const QString& name) const { return _dir.filePath(name); }
    QString dataFolder() const { return _dir.filePath(QStringLiteral("data/Orrelin/Tracebench")); }

private:
    QTemporaryDir _dir;
};

} // namespace TestSupport
