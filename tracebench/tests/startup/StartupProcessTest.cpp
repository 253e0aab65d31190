// The program itself, run offscreen in scratch home, data, settings and
// runtime folders: options, exit codes, the single-instance hand-over and a
// system file that does not load.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const int kGuardMs = 30000;

class Copy {
public:
    Copy(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        _process.setProcessEnvironment(environment);
        _process.start(QStringLiteral(TB_BINARY_DIR "/tracebench/tracebench"), arguments);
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
    QString output() { return QString::fromLocal8Bit(_process.readAllStandardOutput()); }

private:
    QProcess _process;
    QString _errors;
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
    std::unique_ptr<Copy> Start(const QStringList& arguments = {})
    {
        return std::make_unique<Copy>(_environment, arguments);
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

} // namespace

TEST_F(Startup, HelpListsTheOptionsInOrder)
{
    auto copy = Start({QStringLiteral("--help")});
    ASSERT_EQ(copy->WaitForExit(), 0);
    const QString listing = copy->output();
    EXPECT_TRUE(listing.contains(QStringLiteral("Tracebench")));
    const int factory = listing.indexOf(QStringLiteral("-F, --factory"));
    const int system = listing.indexOf(QStringLiteral("--system <file>"));
    const int newInstance = listing.indexOf(QStringLiteral("-N, --new-instance"));
    const int help = listing.indexOf(QStringLiteral("-h, --help"));
    EXPECT_GE(factory, 0) << listing.toStdString();
    EXPECT_LT(factory, system);
    EXPECT_LT(system, newInstance);
    EXPECT_LT(newInstance, help);
    for (const char* text : {"Factory/Future mode", "XML System file", "Run a new instance of the application",
                             "Print this help."})
        EXPECT_TRUE(listing.contains(QLatin1String(text))) << text;
}

TEST_F(Startup, OptionErrorsEndWithMinusOne)
{
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'"},
        {{"--new-instance=yes"}, "Unexpected value after '--new-instance'"},
        {{"--system"}, "Missing value after '--system'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto copy = Start(c.arguments);
        EXPECT_EQ(copy->WaitForExit(), 255);
        EXPECT_TRUE(copy->errors().contains(QLatin1String(c.message))) << copy->errors().toStdString();
        EXPECT_FALSE(copy->errors().contains(QStringLiteral("System file:")));
    }
}

TEST_F(Startup, MissingSystemFileEndsBeforeAnyWindowShows)
{
    const QString missing = path("nowhere.xml");
    auto copy = Start({QStringLiteral("--system"), missing});
    EXPECT_EQ(copy->WaitForExit(), 255);
    EXPECT_TRUE(copy->errors().contains(QStringLiteral("Erorr loading system file: \"%1\"").arg(missing)))
        << copy->errors().toStdString();
    EXPECT_FALSE(copy->errors().contains(QStringLiteral("myAddr")));
}

TEST_F(Startup, SystemFileThatDoesNotLoadStartsEmptyAndIsKept)
{
    const QString broken = path("broken.xml");
    const QByteArray text("<system><loopcontrollers>");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    auto copy = StartRunning({QStringLiteral("--system"), broken});
    EXPECT_TRUE(copy->errors().contains(QStringLiteral("could not be loaded"))) << copy->errors().toStdString();
    // SIGTERM closes the window as the user would: the settings are written.
    copy->Signal(SIGTERM);
    EXPECT_EQ(copy->WaitForExit(), 0);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    QFile settings(path("config") + QStringLiteral("/Orrelin/Tracebench.conf"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("geometry"));
}

TEST_F(Startup, SecondCopyHandsOverUnlessAskedForANewOne)
{
    auto first = StartRunning();
    auto second = Start();
    EXPECT_EQ(second->WaitForExit(), 0) << second->errors().toStdString();
    EXPECT_TRUE(first->WaitForOutput(QStringLiteral("Brought to the front")));
    EXPECT_FALSE(second->errors().contains(QStringLiteral("myAddr")));

    auto another = StartRunning({QStringLiteral("-N"), QStringLiteral("-F")});
    EXPECT_TRUE(another->errors().contains(QStringLiteral("Factory Mode")));
    another->Signal(SIGTERM);
    EXPECT_EQ(another->WaitForExit(), 0);
    first->Signal(SIGINT);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(Startup, StoppedFirstCopyGetsNoMessage)
{
    auto first = StartRunning();
    first->Signal(SIGSTOP);
    auto second = Start();
    EXPECT_EQ(second->WaitForExit(), 1) << second->errors().toStdString();
    first->Signal(SIGCONT);
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(Startup, KilledFirstCopyLeavesNothingInTheWay)
{
    auto first = StartRunning();
    first->Signal(SIGKILL);
    first->WaitForExit();
    auto next = StartRunning();
    auto third = Start();
    EXPECT_EQ(third->WaitForExit(), 0) << third->errors().toStdString();
    EXPECT_TRUE(next->WaitForOutput(QStringLiteral("Brought to the front")));
    next->Signal(SIGTERM);
    EXPECT_EQ(next->WaitForExit(), 0);
}
