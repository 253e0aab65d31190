// scripts/run.sh itself, on the X server the test run starts and in a
// network of its own where no port mapper answers: it starts one when it
// may (and says what to run when it may not), the GUI comes up with the
// bundled installation and stays up, and SIGTERM ends it with nothing it
// started left behind.
#include "StartupTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace StartupTest;

namespace {

// The children of a process, as the kernel lists them.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray text = ReadFile(tasks.filePath(task) + QStringLiteral("/children"));
        for (const QByteArray& entry : text.split(' ')) {
            if (!entry.trimmed().isEmpty())
                children << entry.trimmed().toLongLong();
        }
    }
    return children;
}

// The program a process runs, empty once it is gone.
QString CommandOf(qint64 pid)
{
    return QString::fromLocal8Bit(ReadFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
}

template <typename Condition>
bool Within(int milliseconds, Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        ::usleep(50000);
    }
    return true;
}

} // namespace

TEST_F(Startup, RunScriptStaysUpAndLeavesNothingBehind)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (qEnvironmentVariableIsSet("TRACEBENCH_DISPLAY"))
            FAIL() << "the test run gave an X server, but DISPLAY is not set";
        GTEST_SKIP() << "needs an X server: run under Xvfb with DISPLAY set (scripts/test.sh starts one)";
    }
    if (!CanIsolate())
        GTEST_SKIP() << "needs a private network namespace, where no port mapper answers (unshare needs root)";
    struct Case {
        const char* label;
        // Run as this user instead of root.
        const char* user;
        QStringList said;
        bool startsPortMapper;
    } cases[] = {
        {"with the rights to start a port mapper", nullptr, {"run: started a port mapper for this session (pid "}, true},
        {"without them", "65534",
         {"run: no port mapper answers on 127.0.0.1, and starting one needs root.",
          "sudo sh -c 'mkdir -p /run/rpcbind && rpcbind -f &'"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A build folder of its own: the program, and the demo's data and
        // settings, which the script keeps there.
        QTemporaryDir build;
        ASSERT_TRUE(build.isValid());
        QFile::setPermissions(build.path(), QFileDevice::Permissions(0x7777));
        ASSERT_TRUE(QDir(build.path()).mkpath(QStringLiteral("tracebench")));
        ASSERT_TRUE(QFile::link(Program(), build.filePath(QStringLiteral("tracebench/tracebench"))));
        QProcessEnvironment environment = _environment;
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("TRACEBENCH_NETWORKS"));
        environment.insert(QStringLiteral("TB_BUILD_DIR"), build.path());
        environment.insert(QStringLiteral("TB_RUN_PREBUILT"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), build.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), build.path());
        QStringList command{QStringLiteral("bash"), QStringLiteral(TB_SOURCE_DIR "/scripts/run.sh")};
        if (c.user) {
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(c.user)),
                                  QStringLiteral("--regid=%1").arg(QLatin1String(c.user)), QStringLiteral("--clear-groups")} +
                      command;
        }
        const QString program = command.takeFirst();
        Copy run(environment, QStringLiteral("unshare"), Isolated(program, command));

        ASSERT_TRUE(run.WaitForOutput(QStringLiteral("myAddr: 127.0.0.1"))) << run.errors().toStdString();
        for (const QString& text : c.said)
            EXPECT_TRUE(run.errors().contains(text) || run.output().contains(text)) << text.toStdString();
        // The processes it runs: the script under unshare, the GUI under it.
        qint64 script = 0;
        ASSERT_TRUE(Within(kGuardMs, [&] {
            const QList<qint64> under = ChildrenOf(run.pid());
            script = under.isEmpty() ? 0 : under.first();
            return script != 0 && !ChildrenOf(script).isEmpty();
        }));
        QList<qint64> started = ChildrenOf(script);
        QStringList commands;
        for (qint64 pid : started)
            commands << CommandOf(pid);
        EXPECT_TRUE(commands.contains(QStringLiteral("tracebench"))) << commands.join(' ').toStdString();
        EXPECT_EQ(commands.contains(QStringLiteral("rpcbind")), c.startsPortMapper) << commands.join(' ').toStdString();

        // It stays up.
        ::sleep(2);
        EXPECT_EQ(run.state(), QProcess::Running);
        for (qint64 pid : started)
            EXPECT_FALSE(CommandOf(pid).isEmpty()) << pid;

        ::kill(pid_t(script), SIGTERM);
        EXPECT_EQ(run.WaitForExit(), 0) << run.errors().toStdString();
        for (qint64 pid : started)
            EXPECT_TRUE(Within(5000, [&] { return CommandOf(pid).isEmpty(); })) << pid << " " << CommandOf(pid).toStdString();
        // The demo's data and settings stayed in the build folder.
        EXPECT_TRUE(QFileInfo::exists(build.filePath(QStringLiteral("demo/simulated-system.xml"))));
        EXPECT_TRUE(QFileInfo::exists(build.filePath(QStringLiteral("demo/config/Orrelin/Tracebench.conf"))));
        EXPECT_TRUE(QDir(path("data")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}
