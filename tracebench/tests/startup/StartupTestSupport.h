// The program run as its own process in scratch home, data, settings and
// runtime folders: a copy of it with its output, its exit code and the
// signals the user's desktop would send.
#pragma once

#include "support/EventLoopAndFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace StartupTest {

using TestSupport::ReadFile;
using TestSupport::WriteFile;

const int kGuardMs = 30000;

inline QString Program()
{
    return QStringLiteral(TB_BINARY_DIR "/tracebench/tracebench");
}

// The program with its user's steps scripted (TB_SCRIPT).
inline QString ScriptedProgram()
{
    return QStringLiteral(TB_BINARY_DIR "/tracebench/tracebench_scripted");
}

// In a network namespace of its own (loopback only) with a private /run,
// so that nothing it sends or serves meets another process, and no port
// mapper answers.
inline QStringList Isolated(const QString& program, const QStringList& arguments)
{
    return QStringList{QStringLiteral("--kill-child=SIGTERM"), QStringLiteral("--mount"), QStringLiteral("--net"),
                       QStringLiteral("--fork"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount -t tmpfs tmpfs /run && ip link set lo up && exec \"$0\" \"$@\""),
                       program} +
           arguments;
}

// Whether this machine lets a test make such a namespace.
inline bool CanIsolate()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), Isolated(QStringLiteral("true"), {}));
    return probe.waitForFinished(kGuardMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

class Copy {
public:
    Copy(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments)
    {
        _process.setProcessEnvironment(environment);
        _process.start(program, arguments);
    }
    ~Copy()
    {
        if (_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(_process.processId()), SIGCONT);
            _process.kill();
            _process.waitForFinished(kGuardMs);
        }
    }

    // True once the text appeared on the error output (the debug output).
    bool WaitForOutput(const QString& text, int milliseconds = kGuardMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!errors().contains(text)) {
            if (clock.elapsed() > milliseconds || _process.state() == QProcess::NotRunning)
                return errors().contains(text);
            _process.waitForReadyRead(100);
        }
        return true;
    }
    // The exit code, or -1000 when it did not end in time.
    int WaitForExit(int milliseconds = kGuardMs)
    {
        if (!_process.waitForFinished(milliseconds) || _process.exitStatus() != QProcess::NormalExit)
            return -1000;
        return _process.exitCode();
    }
    void Signal(int number) { ::kill(pid_t(_process.processId()), number); }
    QString errors()
    {
        _errors += QString::fromLocal8Bit(_process.readAllStandardError());
        return _errors;
    }
    QString output()
    {
        _output += QString::fromLocal8Bit(_process.readAllStandardOutput());
        return _output;
    }
    qint64 pid() const { return _process.processId(); }
    QProcess::ProcessState state() const { return _process.state(); }

private:
    QProcess _process;
    QString _errors;
    QString _output;
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        for (const char* folder : {"home", "config", "data", "cache", "run"})
            ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _environment = QProcessEnvironment::systemEnvironment();
        _environment.insert(QStringLiteral("HOME"), path("home"));
        _environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        _environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        _environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        _environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        _environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        _environment.insert(QStringLiteral("TRACEBENCH_NETWORKS"), QStringLiteral("127.0.0.1/8"));
    }

    QString path(const char* name) const { return _root.filePath(QLatin1String(name)); }
    QString path(const QString& name) const { return _root.filePath(name); }
    // Where the program keeps its default system file.
    QString dataFolder() const { return path("data") + QStringLiteral("/Orrelin/Tracebench"); }
    std::unique_ptr<Copy> Start(const QStringList& arguments = {})
    {
        return std::make_unique<Copy>(_environment, Program(), arguments);
    }
    // A copy that has built its window and loaded its system.
    std::unique_ptr<Copy> StartRunning(const QStringList& arguments = {})
    {
        auto copy = Start(arguments);
        EXPECT_TRUE(copy->WaitForOutput(QStringLiteral("myAddr: 127.0.0.1"))) << copy->errors().toStdString();
        return copy;
    }

    QTemporaryDir _root;
    QProcessEnvironment _environment;
};

} // namespace StartupTest
