/*
 * Checks the version texts formed from build stamps and the parsing of the command line. Both are
 * tested through plain functions that take strings, so no application object is needed. The
 * parsing test runs a table in which each row gives the arguments and the options expected from
 * them.
 */
#include "shell/StartUp.h"
#include "shell/Version.h"

#include <gtest/gtest.h>

using Tracebench::StartOptions;

TEST(Version, TextsFromTheStamps)
{
    // Underscores become dots, and the build number is appended: "7_4_0" and "1039" give "7.4.0
    // build 1039".
    const Tracebench::VersionTexts stamped = Tracebench::FormVersionTexts("7_4_0", "1039");
    EXPECT_EQ(stamped.version, QStringLiteral("7.4.0"));
    EXPECT_EQ(stamped.revision, QStringLiteral("1039"));
    EXPECT_EQ(stamped.applicationVersion, QStringLiteral("7.4.0 build 1039"));

    // A negative build number stands for no revision and reads "N/A" in both texts.
    const Tracebench::VersionTexts unstamped = Tracebench::FormVersionTexts("7_4_0", "-2");
    EXPECT_EQ(unstamped.revision, QStringLiteral("N/A"));
    EXPECT_EQ(unstamped.applicationVersion, QStringLiteral("7.4.0 build N/A"));

    // These are the stamps compiled into the program, so this text has to follow each change of
    // version or build.
    EXPECT_EQ(Tracebench::BuildVersionTexts().applicationVersion, QStringLiteral("7.4.0 build 1039"));
}

TEST(StartOptions, Parsing)
{
    // The flags follow the order of the fields after ok. Short options may be joined, as in "-FN";
    // a value given to a plain switch, or none given to --system, is an error.
    struct Case {
        QStringList arguments;
        bool ok;
        bool factory, newInstance, help, hasSystem;
        const char* system;
    } cases[] = {
        {{}, true, false, false, false, false, ""},
        {{"-F"}, true, true, false, false, false, ""},
        {{"--factory", "--new-instance"}, true, true, true, false, false, ""},
        {{"-FN"}, true, true, true, false, false, ""},
        {{"--system", "/tmp/a b.xml"}, true, false, false, false, true, "/tmp/a b.xml"},
        {{"--system=x.xml", "-N"}, true, false, true, false, true, "x.xml"},
        {{"-h"}, true, false, false, true, false, ""},
        {{"--help"}, true, false, false, true, false, ""},
        {{"--bogus"}, false, false, false, false, false, ""},
        {{"-x"}, false, false, false, false, false, ""},
        {{"--new-instance=1"}, false, false, false, false, false, ""},
        {{"--system"}, false, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        // The parser gets the whole command line, with the program's name in front.
        const QStringList arguments = QStringList{QStringLiteral("tracebench")} + c.arguments;
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        StartOptions options;
        QString error;
        ASSERT_EQ(Tracebench::ParseStartOptions(arguments, &options, &error), c.ok);
        // After a failure only the error text is checked, not the options.
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(options.factory, c.factory);
        EXPECT_EQ(options.newInstance, c.newInstance);
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.hasSystem, c.hasSystem);
        EXPECT_EQ(options.system, QLatin1String(c.system));
    }
}
