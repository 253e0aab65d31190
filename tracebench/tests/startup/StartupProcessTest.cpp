// The program itself, run offscreen in scratch home, data, settings and
// runtime folders: options, exit codes, the single-instance hand-over and a
// system file that does not load.
#include "StartupTestSupport.h"

using namespace StartupTest;

// The test compares positions in the listing. A missing option has position -1, so testing the
// first against 0 and chaining the rest by less-than catches absent options as well as swapped
// ones.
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

// The exit status keeps eight bits, so the -1 in the name arrives here as 255.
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
        // The program must stop at the bad option, before it gets as far as naming the system file
        // it would load.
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
    // A copy that comes up prints a myAddr line, so its absence shows that the start ended
    // earlier.
    EXPECT_FALSE(copy->errors().contains(QStringLiteral("myAddr")));
}

TEST_F(Startup, SystemFileThatDoesNotLoadStartsEmptyAndIsKept)
{
    const QString broken = path("broken.xml");
    // Both elements are left open, so the text ends before the XML is complete.
    const QByteArray text("<system><loopcontrollers>");
    {
        // The inner block closes the file, which flushes the text to disk before the program reads
        // it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    auto copy = StartRunning({QStringLiteral("--system"), broken});
    EXPECT_TRUE(copy->errors().contains(QStringLiteral("could not be loaded"))) << copy->errors().toStdString();
    // SIGTERM closes the window as the user would: the settings are written.
    copy->Signal(SIGTERM);
    EXPECT_EQ(copy->WaitForExit(), 0);
    // Read after a normal exit, the moment at which a save of the empty system would have replaced
    // the user's text.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    QFile settings(path("config") + QStringLiteral("/Orrelin/Tracebench.conf"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("geometry"));
}

// The first copy stays up throughout. A plain second start ends with 0 and leaves the screen to
// it, while -N brings up a copy that runs alongside.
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
    // SIGINT must end a copy as cleanly as SIGTERM ended the other one, with exit code 0.
    first->Signal(SIGINT);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(Startup, StoppedFirstCopyGetsNoMessage)
{
    auto first = StartRunning();
    // A stopped process still exists but cannot answer. The second copy must then give up with
    // exit code 1, neither hanging nor reporting a hand-over that did not happen.
    first->Signal(SIGSTOP);
    auto second = Start();
    EXPECT_EQ(second->WaitForExit(), 1) << second->errors().toStdString();
    // The first copy has to be resumed, as a stopped process does not act on SIGTERM.
    first->Signal(SIGCONT);
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(Startup, KilledFirstCopyLeavesNothingInTheWay)
{
    auto first = StartRunning();
    // SIGKILL cannot be caught, so the first copy has no chance to tidy up whatever marks it as
    // the running instance.
    first->Signal(SIGKILL);
    // Its exit code does not matter, but it must be gone before the next start.
    first->WaitForExit();
    auto next = StartRunning();
    // Shows that the copy started after the kill has fully taken over the role: a further start
    // hands over to it and ends with 0.
    auto third = Start();
    EXPECT_EQ(third->WaitForExit(), 0) << third->errors().toStdString();
    EXPECT_TRUE(next->WaitForOutput(QStringLiteral("Brought to the front")));
    next->Signal(SIGTERM);
    EXPECT_EQ(next->WaitForExit(), 0);
}
