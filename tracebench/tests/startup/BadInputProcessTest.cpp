// What bad input gets: the program run as its own process (with the user's
// steps scripted where the case needs them), one row per kind of bad input:
// what the user is told, and what is left as it was.
#include "StartupTestSupport.h"

#include "core/VRXTypes.h"
#include "nx/VRXDeviceNX.h"

#include <functional>
#include <utility>
#include <vector>

using namespace StartupTest;

namespace {

// Two real devices with nothing behind them.
const QByteArray kUnreachable(
    "<system><loopcontrollers>\n"
    "  <loopcontroller type='R58' name='lab-r58' ip='127.0.0.77' sn='1000005877'/>\n"
    "  <loopcontroller type='R22' name='lab-r22' ip='127.0.0.78' port='100'/>\n"
    "</loopcontrollers></system>\n");
// Not XML: it ends inside an element on line 2.
const QByteArray kMalformed("<system><loopcontrollers>\n  <loopcontroller name='x'");
const QByteArray kPlayed("<system><loopcontrollers>\n"
                         "  <loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' sn='1000005801' localhost='true'/>\n"
                         "</loopcontrollers></system>\n");
const QByteArray kEmpty("<system><loopcontrollers/></system>\n");

const char* const kDefault = "<default>";

class BadInput : public Startup {
public:
    // The rows' checks use these.
    using Startup::path;
    using Startup::Start;
    QString Resolve(const QString& name) const
    {
        if (name == QLatin1String(kDefault))
            return dataFolder() + QStringLiteral("/TracebenchSystem.xml");
        return path(name);
    }
    QStringList Resolve(const QStringList& arguments) const
    {
        QStringList resolved;
        for (const QString& argument : arguments)
            resolved << QString(argument).replace(QStringLiteral("%root"), _root.path());
        return resolved;
    }
    std::unique_ptr<Copy> Run(const QString& script, bool isolated, const QStringList& arguments)
    {
        QProcessEnvironment environment = _environment;
        if (!script.isEmpty())
            environment.insert(QStringLiteral("TB_SCRIPT"), QString(script).replace(QStringLiteral("%root"), _root.path()));
        const QString program = script.isEmpty() ? Program() : ScriptedProgram();
        if (isolated)
            return std::make_unique<Copy>(environment, QStringLiteral("unshare"), Isolated(program, arguments));
        return std::make_unique<Copy>(environment, program, arguments);
    }
    QStringList FilesIn(const QString& folder) const
    {
        QStringList files;
        QDir dir(folder);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                files += FilesIn(entry.filePath());
            else
                files << entry.filePath();
        }
        return files;
    }
};

} // namespace

TEST_F(BadInput, AClearMessageAndNothingLost)
{
    struct Case {
        const char* label;
        // Written before the start: a name in the scratch folder, or the
        // default system file.
        std::vector<std::pair<QString, QByteArray>> files;
        QStringList arguments;
        // The user's steps; none: the program itself.
        QString script;
        // Its own network: broadcasts and devices meet nothing else, and
        // no port mapper answers.
        bool isolated;
        // Needs devices this build can play.
        bool played;
        int exitCode;
        QStringList said;
        // While it runs, after its first "script: ready".
        std::function<void(BadInput*)> meanwhile;
        // What stays, after it ended.
        std::function<void(BadInput*)> stays;
    } cases[] = {
        {"--system naming a missing file",
         {},
         {"--system", "%root/nowhere.xml"},
         {},
         false,
         false,
         255,
         {"Erorr loading system file: \"%root/nowhere.xml\""},
         nullptr,
         [](BadInput* t) {
             EXPECT_FALSE(QFile::exists(t->path("nowhere.xml")));
             EXPECT_EQ(t->FilesIn(t->path("data")), QStringList());
             EXPECT_EQ(t->FilesIn(t->path("config")), QStringList());
         }},
        {"a malformed system file given",
         {{"broken.xml", kMalformed}},
         {"--system", "%root/broken.xml"},
         "report,close",
         false,
         false,
         0,
         {"box: Tracebench: The system file \"%root/broken.xml\" could not be loaded", "at line 2, column",
          "tree rows: 0"},
         nullptr,
         [](BadInput* t) {
             EXPECT_EQ(ReadFile(t->path("broken.xml")), kMalformed);
             EXPECT_FALSE(QFile::exists(t->path("broken.xml.bak")));
         }},
        {"a malformed default system file, saved over later",
         {{kDefault, kMalformed}, {"empty.xml", kEmpty}},
         {},
         "report,load:%root/empty.xml,idle,close",
         false,
         false,
         0,
         {"box: Tracebench: The system file \"%root/data/Orrelin/Tracebench/TracebenchSystem.xml\" could not be loaded",
          "at line 2, column", "tree rows: 0"},
         nullptr,
         [](BadInput* t) {
             EXPECT_EQ(ReadFile(t->Resolve(kDefault) + QStringLiteral(".bak")), kMalformed);
             EXPECT_TRUE(ReadFile(t->Resolve(kDefault)).contains("<loopcontrollers")) << ReadFile(t->Resolve(kDefault)).constData();
         }},
        {"a second tracebench",
         {{"system.xml", kUnreachable}},
         {"--system", "%root/system.xml"},
         "reject,ready,wait-line:Brought to the front,report,close",
         false,
         false,
         0,
         {"Brought to the front", "tree rows: 2"},
         [](BadInput* t) {
             auto second = t->Start();
             EXPECT_EQ(second->WaitForExit(), 0) << second->errors().toStdString();
             EXPECT_FALSE(second->errors().contains(QStringLiteral("myAddr")));
         },
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("system.xml")), kUnreachable); }},
        {"a discovery run that finds nothing",
         {{kDefault, kUnreachable}},
         {},
         "discover,report,close",
         true,
         false,
         0,
         {"box: Discover Devices: No loop controllers or devices answered.", "tree rows: 0"},
         nullptr,
         [](BadInput* t) {
             EXPECT_EQ(ReadFile(t->Resolve(kDefault)), kUnreachable);
             EXPECT_FALSE(QFile::exists(t->Resolve(kDefault) + QStringLiteral(".bak")));
         }},
        {"devices unreachable",
         {{kDefault, kUnreachable}},
         {},
         "reject,start,wait-line:No answer from,report,close",
         true,
         false,
         0,
         {"status: No answer from: lab-r58 (127.0.0.77), lab-r22 (127.0.0.78)", "tree rows: 2"},
         nullptr,
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->Resolve(kDefault)), kUnreachable); }},
        {"no port mapper",
         {{"played.xml", kPlayed}},
         {"--system", "%root/played.xml"},
         "reject,start,report,close",
         true,
         true,
         0,
         {"status: Start System failed: sim-r58: Cannot serve program 20000001 version 4: is the port mapper "
          "(rpcbind) running?"},
         nullptr,
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("played.xml")), kPlayed); }},
    };

    const bool canIsolate = CanIsolate();
    const bool canPlay = HwLink::VRXDeviceNX::GetThisDeviceFactory(R58_DEVICE) != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.isolated && !canIsolate) {
            std::printf("[  SKIPPED ] %s: no private network namespace can be made here (unshare needs root)\n",
                        c.label);
            continue;
        }
        if (c.played && !canPlay) {
            std::printf("[  SKIPPED ] %s: this build plays no simulated devices\n", c.label);
            continue;
        }
        // Each case starts from nothing.
        for (const char* folder : {"data", "config", "cache"}) {
            QDir(path(folder)).removeRecursively();
            ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(folder)));
        }
        for (const auto& file : c.files) {
            const QString target = Resolve(file.first);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(WriteFile(target, file.second));
        }
        auto copy = Run(c.script, c.isolated, Resolve(c.arguments));
        if (c.meanwhile) {
            ASSERT_TRUE(copy->WaitForOutput(QStringLiteral("script: ready"))) << copy->errors().toStdString();
            c.meanwhile(this);
        }
        EXPECT_EQ(copy->WaitForExit(90000), c.exitCode) << copy->errors().toStdString();
        const QString errors = copy->errors();
        for (const QString& text : c.said) {
            EXPECT_TRUE(errors.contains(QString(text).replace(QStringLiteral("%root"), _root.path())))
                << text.toStdString() << "\n--- error output:\n"
                << errors.toStdString();
        }
        EXPECT_FALSE(errors.contains(QStringLiteral("did not finish"))) << errors.toStdString();
        if (c.stays)
            c.stays(this);
    }
}
