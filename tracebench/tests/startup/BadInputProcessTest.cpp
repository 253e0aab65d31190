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
// A well-formed file with one simulated device, for the case where loading must succeed and
// starting must fail.
const QByteArray kPlayed("<system><loopcontrollers>\n"
                         "  <loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' sn='1000005801' localhost='true'/>\n"
                         "</loopcontrollers></system>\n");
// Loads without error and brings no devices, so it can replace another system without starting
// anything.
const QByteArray kEmpty("<system><loopcontrollers/></system>\n");
// Addresses that are no dotted IPv4 address, one per kind of element.
const QByteArray kBadNX("<system><loopcontrollers>\n"
                        "  <loopcontroller type='Q77' name='sim-q77' ip='127.0.0.1.5' sn='1000007703' localhost='true'/>\n"
                        "</loopcontrollers></system>\n");
// Four parts, as an address should have, but 300 is above the 255 that one part can hold.
const QByteArray kBadR22("<system><loopcontrollers>\n"
                         "  <loopcontroller type='R22' name='lab-r22' ip='127.0.0.300' port='100'/>\n"
                         "</loopcontrollers></system>\n");
// The last part has the letter O in place of a zero. The element is indented by four spaces where
// the other files use two, which is why its message must say column 5 and theirs column 3.
const QByteArray kBadBootLoader("<system><loopcontrollers>\n"
                                "    <loopcontroller type='R19' name='boot' ip='192.168.100.1O2'/>\n"
                                "</loopcontrollers></system>\n");
// The device after the bad host is well formed, so the tree staying empty shows that one bad
// address rejects the whole file, not just its own element.
const QByteArray kBadHost("<system><hosts>\n"
                          "  <host ip='10.0.0.256' name='pc' localhost='true'/>\n"
                          "</hosts><loopcontrollers>\n"
                          "  <loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' sn='1000005801' localhost='true'/>\n"
                          "</loopcontrollers></system>\n");
// The user reads the warning, closes it, cancels the dialog that follows
// and starts what is there: nothing.
const char* const kReadAndStart = "box,report,dismiss,reject,start,report,close";
// Appended to the messages of the cases that run kReadAndStart: after the warning is closed and
// start is pressed, no dialog is open and the tree has no rows.
const QStringList kNothingStarts{"dialog: none", "tree rows: 0"};

// Marks the default system file in a row's file list. It is not a path: Resolve must turn it into
// one before anything is opened.
const char* const kDefault = "<default>";

// Adds to the shared fixture what a table row needs: names and arguments turned into real paths, a
// start with or without script and network isolation, and a listing of what was left on disk.
class BadInput : public Startup {
public:
    // The rows' checks use these.
    using Startup::path;
    using Startup::Start;
    // The default mark becomes TracebenchSystem.xml in the data folder, and other names land in
    // the scratch folder: "nx.xml" becomes path("nx.xml").
    QString Resolve(const QString& name) const
    {
        if (name == QLatin1String(kDefault))
            return dataFolder() + QStringLiteral("/TracebenchSystem.xml");
        return path(name);
    }
    // Rows are written with %root because the scratch folder gets its name at run time. With a
    // root of /tmp/x, "%root/nx.xml" becomes "/tmp/x/nx.xml", and arguments without the mark pass
    // unchanged.
    QStringList Resolve(const QStringList& arguments) const
    {
        QStringList resolved;
        for (const QString& argument : arguments)
            resolved << QString(argument).replace(QStringLiteral("%root"), _root.path());
        return resolved;
    }
    // An empty script runs the plain program, any other text runs the scripted build with the
    // steps in TB_SCRIPT. The caller owns the returned process.
    std::unique_ptr<Copy> Run(const QString& script, bool isolated, const QStringList& arguments)
    {
        // A copy, so the script and display settings of one case do not leak into the next.
        QProcessEnvironment environment = _environment;
        if (!script.isEmpty())
            environment.insert(QStringLiteral("TB_SCRIPT"), QString(script).replace(QStringLiteral("%root"), _root.path()));
        environment.insert(QStringLiteral("TB_SHOT_DIR"), QStringLiteral(TB_BINARY_DIR "/screenshots/startup"));
        // Screenshots show what the user sees: on the test run's X server
        // when it can be reached, else the window alone.
        if (script.contains(QLatin1String("shot:")) && !qEnvironmentVariableIsEmpty("DISPLAY"))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb;offscreen"));
        const QString program = script.isEmpty() ? Program() : ScriptedProgram();
        // In isolation the process started is unshare, and the real program with its arguments
        // becomes part of unshare's own argument list.
        if (isolated)
            return std::make_unique<Copy>(environment, QStringLiteral("unshare"), Isolated(program, arguments));
        return std::make_unique<Copy>(environment, program, arguments);
    }
    // Walks down the folders and returns files alone, so a tree of empty folders gives an empty
    // list, as does a folder that does not exist. Hidden entries are not listed, since the filter
    // does not ask for them.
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
    // One kind of bad input per row. The rows share nothing but the scratch folder, so they can be
    // reordered or extended freely as long as each writes the files it needs.
    struct Case {
        const char* label;
        // Written before the start: a name in the scratch folder, or the
        // default system file.
        std::vector<std::pair<QString, QByteArray>> files;
        // May contain %root, which Resolve replaces just before the start.
        QStringList arguments;
        // The user's steps; none: the program itself.
        QString script;
        // Its own network: broadcasts and devices meet nothing else, and
        // no port mapper answers.
        bool isolated;
        // Needs devices this build can play.
        bool played;
        // As the parent process sees it: a program that returns -1 shows up as 255, because the
        // exit status keeps the low eight bits.
        int exitCode;
        QStringList said;
        // While it runs, after its first "script: ready".
        std::function<void(BadInput*)> meanwhile;
        // What stays, after it ended.
        std::function<void(BadInput*)> stays;
        // Never said.
        QStringList unsaid = {};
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
             // Naming a file that is not there must not create it, and the program must end before
             // it writes any data or settings.
             EXPECT_FALSE(QFile::exists(t->path("nowhere.xml")));
             EXPECT_EQ(t->FilesIn(t->path("data")), QStringList());
             EXPECT_EQ(t->FilesIn(t->path("config")), QStringList());
         }},
        {"a malformed system file given",
         {{"broken.xml", kMalformed}},
         {"--system", "%root/broken.xml"},
         "box,report,close",
         false,
         false,
         0,
         {"box: Tracebench: The system file \"%root/broken.xml\" could not be loaded", "at line 2, column",
          "tree rows: 0", "dialog: none"},
         nullptr,
         [](BadInput* t) {
             // Closing the program after a failed load must not write to the given file. With
             // nothing overwritten there is no backup either.
             EXPECT_EQ(ReadFile(t->path("broken.xml")), kMalformed);
             EXPECT_FALSE(QFile::exists(t->path("broken.xml.bak")));
         }},
        {"a malformed default system file, saved over later",
         {{kDefault, kMalformed}, {"empty.xml", kEmpty}},
         {},
         "box,report,dismiss,load:%root/empty.xml,idle,close",
         false,
         false,
         0,
         {"box: Tracebench: The system file \"%root/data/Orrelin/Tracebench/TracebenchSystem.xml\" could not be loaded",
          "at line 2, column", "tree rows: 0"},
         nullptr,
         [](BadInput* t) {
             // Loading empty.xml later in the script replaces the default file. The unreadable
             // text must survive that as the .bak copy, byte for byte, so the user can still
             // repair it.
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
             // Runs while the first copy's script sits in its wait-line step. The second start
             // makes the first print "Brought to the front", which releases that step and lets the
             // script go on to its close.
             auto second = t->Start();
             EXPECT_EQ(second->WaitForExit(), 0) << second->errors().toStdString();
             // A copy that comes up itself prints a myAddr line, so its absence shows that this
             // one handed over and ended.
             EXPECT_FALSE(second->errors().contains(QStringLiteral("myAddr")));
         },
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("system.xml")), kUnreachable); }},
        {"a second tracebench given another system file",
         {{"system.xml", kUnreachable}, {"other.xml", kEmpty}},
         {"--system", "%root/system.xml"},
         "reject,ready,wait-line:Another start asked,report,close",
         false,
         false,
         0,
         {"Brought to the front", "status: Another start asked for other.xml; this window keeps system.xml.",
          "Another start asked for the system file %root/other.xml; this window keeps its system "
          "(%root/system.xml)."},
         [](BadInput* t) {
             // The second copy is given a file of its own, yet exits with 0 and tells its user
             // which system stays loaded. The first copy must report the request too, as the row's
             // messages demand.
             auto second = t->Start({QStringLiteral("--system"), t->path("other.xml")});
             EXPECT_EQ(second->WaitForExit(), 0) << second->errors().toStdString();
             EXPECT_TRUE(second->errors().contains(QStringLiteral("Tracebench is already running; its system stays "
                                                                  "loaded: %1\n").arg(t->path("system.xml"))))
                 << second->errors().toStdString();
             EXPECT_FALSE(second->errors().contains(QStringLiteral("myAddr")));
         },
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("system.xml")), kUnreachable); }},
        {"an NX device address with a fifth part",
         {{"nx.xml", kBadNX}},
         {"--system", "%root/nx.xml"},
         kReadAndStart,
         false,
         false,
         0,
         QStringList{"box: Tracebench: The system file \"%root/nx.xml\" could not be loaded: line 2, column 3: "
                     "\"loopcontroller\" element 1 (name \"sim-q77\", type \"Q77\"): \"ip\" \"127.0.0.1.5\" is not "
                     "a dotted IPv4 address"} + kNothingStarts,
         nullptr,
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("nx.xml")), kBadNX); },
         {"inet_pton", "Valid sn"}},
        {"a loop controller address out of range",
         {{"r22.xml", kBadR22}},
         {"--system", "%root/r22.xml"},
         kReadAndStart,
         false,
         false,
         0,
         QStringList{"could not be loaded: line 2, column 3: \"loopcontroller\" element 1 (name \"lab-r22\", type "
                     "\"R22\"): \"ip\" \"127.0.0.300\" is not a dotted IPv4 address"} + kNothingStarts,
         nullptr,
         nullptr,
         {"inet_pton"}},
        {"a boot loader address with a letter in it",
         {{"r19.xml", kBadBootLoader}},
         {"--system", "%root/r19.xml"},
         kReadAndStart,
         false,
         false,
         0,
         QStringList{"could not be loaded: line 2, column 5: \"loopcontroller\" element 1 (name \"boot\", type "
                     "\"R19\"): \"ip\" \"192.168.100.1O2\" is not a dotted IPv4 address"} + kNothingStarts,
         nullptr,
         nullptr,
         {"inet_pton"}},
        {"a host address out of range",
         {{kDefault, kBadHost}},
         {},
         kReadAndStart,
         false,
         false,
         0,
         QStringList{"could not be loaded: line 2, column 3: \"host\" element 1 (name \"pc\"): \"ip\" \"10.0.0.256\" "
                     "is not a dotted IPv4 address"} + kNothingStarts,
         nullptr,
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->Resolve(kDefault)), kBadHost); },
         {"Valid sn", "inet_pton"}},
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
             // The discovery empties the tree on screen, but the user's file must keep its two
             // devices. No backup may appear, since nothing was written over it.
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
         {"status: Start System failed for sim-r58",
          "Start System failed for sim-r58: cannot serve program 20000001 version 4: is the port mapper "
          "(rpcbind) running?"},
         nullptr,
         [](BadInput* t) { EXPECT_EQ(ReadFile(t->path("played.xml")), kPlayed); }},
        // Seven devices with one failure: named once together.
        {"no port mapper for the bundled installation",
         {{"demo.xml", ReadFile(QStringLiteral(TB_SOURCE_DIR "/demo/simulated-system.xml"))}},
         {"--system", "%root/demo.xml"},
         "reject,start,report,shot:seven-failures,close",
         true,
         true,
         0,
         {"status: Start System failed for ",
          "Start System failed for sim-r58, sim-k88s, sim-q77, sim-q99, sim-t73, sim-k27, sim-r47: cannot serve "
          "program 20000001 version 4: is the port mapper (rpcbind) running?"},
         nullptr,
         nullptr,
         {"Start System failed: sim-r58"}},
    };

    // Both abilities are probed once before the loop, as they depend on the machine and the build
    // and not on the case.
    const bool canIsolate = CanIsolate();
    // No factory for the R58 means that this build cannot simulate devices. That one type stands
    // for all of them here.
    const bool canPlay = HwLink::VRXDeviceNX::GetThisDeviceFactory(R58_DEVICE) != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Skips with continue instead of GTEST_SKIP, which would leave the test function and drop
        // the remaining cases too.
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
            // Data, settings and cache go, while files directly in the scratch folder stay. Rows
            // that reuse a name such as system.xml therefore depend on writing it afresh below.
            QDir(path(folder)).removeRecursively();
            ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(folder)));
        }
        for (const auto& file : c.files) {
            const QString target = Resolve(file.first);
            // The default file lies several folders deep in the data folder that was just emptied,
            // so its parents have to be made before it can be written.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(WriteFile(target, file.second));
        }
        auto copy = Run(c.script, c.isolated, Resolve(c.arguments));
        if (c.meanwhile) {
            // Without this wait a second copy could start before the first is able to answer, and
            // would come up as a first copy itself.
            ASSERT_TRUE(copy->WaitForOutput(QStringLiteral("script: ready"))) << copy->errors().toStdString();
            c.meanwhile(this);
        }
        // Waits up to 90 seconds, as a script may contain waits of its own and the last row has
        // seven devices to fail.
        EXPECT_EQ(copy->WaitForExit(90000), c.exitCode) << copy->errors().toStdString();
        // Read after the process has ended, so the searches below see its complete output.
        const QString errors = copy->errors();
        for (const QString& text : c.said) {
            EXPECT_TRUE(errors.contains(QString(text).replace(QStringLiteral("%root"), _root.path())))
                << text.toStdString() << "\n--- error output:\n"
                << errors.toStdString();
        }
        // Compared as written: %root is not replaced here, so an entry must not use it.
        for (const QString& text : c.unsaid)
            EXPECT_FALSE(errors.contains(text)) << text.toStdString() << "\n--- error output:\n" << errors.toStdString();
        // Holds for all cases, whatever their rows list.
        EXPECT_FALSE(errors.contains(QStringLiteral("did not finish"))) << errors.toStdString();
        // Runs after the exit, when a save made on closing has already reached the disk. Rows
        // without a check leave this empty.
        if (c.stays)
            c.stays(this);
    }
}

// The load warning is the first thing the user meets, over the window and
// modal to it; the discover dialog opens only once it is closed. On the X
// server the test run gives, the screen is kept as the user saw it.
TEST_F(BadInput, TheLoadWarningComesFirstAndTheDialogWaitsForIt)
{
    // A bad address is enough to get the warning, and with --system the default file plays no
    // part.
    ASSERT_TRUE(WriteFile(path("nx.xml"), kBadNX));
    QProcessEnvironment environment = _environment;
    // The first report comes 300 ms after the box is seen and before it is dismissed, so a dialog
    // that opened too early would already be there to be reported. The second report comes after
    // the dismissal and must find the dialog open.
    environment.insert(QStringLiteral("TB_SCRIPT"), QStringLiteral("box,wait:300,report,shot:load-warning,dismiss,"
                                                                   "shot:dialog-after-the-warning,report,reject,close"));
    environment.insert(QStringLiteral("TB_SHOT_DIR"), QStringLiteral(TB_BINARY_DIR "/screenshots/startup"));
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb;offscreen"));
    Copy copy(environment, ScriptedProgram(), {QStringLiteral("--system"), path("nx.xml")});
    EXPECT_EQ(copy.WaitForExit(90000), 0);
    const QString errors = copy.errors();
    // Each search gives the position of the first match, or -1. The order of these positions in
    // the log is the order in which the user met the windows.
    const int box = errors.indexOf(QStringLiteral("script: shown: box Tracebench (window modal, over the main window)"));
    const int waiting = errors.indexOf(QStringLiteral("script: dialog: none"));
    const int dismissed = errors.indexOf(QStringLiteral("script: done dismiss"));
    const int dialog = errors.indexOf(QStringLiteral("script: shown: dialog (window modal, over the main window)"));
    // Only the first position needs a test against 0. Each later one must be greater than the one
    // before, so a missing line, at -1, fails as well.
    EXPECT_GE(box, 0) << errors.toStdString();
    EXPECT_GT(waiting, box) << errors.toStdString();
    EXPECT_GT(dismissed, waiting) << errors.toStdString();
    EXPECT_GT(dialog, dismissed) << errors.toStdString();
    // One match in the whole log: the dialog may not flash up under the warning and then open a
    // second time.
    EXPECT_EQ(errors.count(QStringLiteral("script: shown: dialog")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("script: dialog: open"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("did not finish"))) << errors.toStdString();
}
