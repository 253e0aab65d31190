/*
 * Checks that settings written through VRXApplicationSettings come back unchanged from an INI and
 * from an XML file, what the XML reader makes of files it did not write, and who owns the settings
 * object. The constructor's third argument decides how the path is taken: false names the file
 * itself, true a folder in which organization and application name place it. The fourth picks XML
 * over INI. Round trips put the writing holder in an inner block, so it is destroyed before a
 * second holder opens the same path. Each test works in its own temporary folder.
 */
#include "widgets/VRXApplicationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using PlotKit::VRXApplicationSettings;

namespace {

// A file that cannot be opened gives the same empty string as an empty file.
QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Returns void because ASSERT_TRUE needs it; a failure there leaves only this function, and the
// calling test goes on. The file is closed on return, so a holder made afterwards sees the whole
// content.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Keys a user or a page may well store; many are no XML names.
const std::vector<std::pair<QString, QString>> kAwkwardEntries = {
    {"StatisticsSetupPage/peaks", "2"},
    {"StatisticsSetupPage/center-of-gravity", "true"},
    {"with space/inner key", "spaced"},
    {"1leading/2digits", "12"},
    {"Gr\u00f6\u00dfe/\u6e29\u5ea6", "\u00e4\u00f6\u00fc \u20ac"},
    {"empty", ""},
    {"blank", "   "},
    {"padded", "  x  "},
    {"Settings/inner", "kept"},
    {"outer/Settings", "also kept"},
    {"xmlReserved", "a"},
    {"markup", "<b>&amp; \"quoted\" 'single'</b>"},
    {"parent", "own text"},
    {"parent/child", "child text"},
    {"a&b/c<d>", "odd"},
    {"colon:name", "c"},
};

// The parameter is true for XML. GoogleTest builds a new fixture for each test and parameter, so
// the formats never share a folder.
class SettingsFormats : public ::testing::TestWithParam<bool>
{
protected:
    QTemporaryDir dir;
};

} // namespace

// Every key and value written comes back as the same text, in both formats.
TEST_P(SettingsFormats, AwkwardKeysRoundTrip)
{
    const bool xml = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(xml ? "round.xui" : "round.ini");
    {
        VRXApplicationSettings holder(nullptr, path, false, xml);
        auto s = holder.getSettings();
        for (const auto& e : kAwkwardEntries)
            s->setValue(e.first, e.second);
        s->sync();
        // Read after sync(), because a failed write shows in the status only once the write has
        // been tried.
        EXPECT_EQ(s->status(), QSettings::NoError);
    }
    VRXApplicationSettings reader(nullptr, path, false, xml);
    auto s = reader.getSettings();
    EXPECT_EQ(s->status(), QSettings::NoError) << readAll(path).toStdString();
    QStringList expectedKeys;
    for (const auto& e : kAwkwardEntries) {
        expectedKeys << e.first;
        // An absent key also reads as an empty string, so without this check the "empty" entry
        // would pass even if it had been lost.
        ASSERT_TRUE(s->contains(e.first)) << e.first.toStdString() << "\n"
                                          << readAll(path).toStdString();
        EXPECT_EQ(s->value(e.first).toString(), e.second) << e.first.toStdString();
    }
    // Comparing the full lists also catches extra keys, such as a misspelt copy of an awkward
    // name. Both are sorted because the entries above are not in key order.
    QStringList keys = s->allKeys();
    keys.sort();
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);
}

TEST_P(SettingsFormats, TypedHelpers)
{
    const bool xml = GetParam();
    const QString path = dir.filePath(xml ? "typed.xui" : "typed.ini");
    {
        VRXApplicationSettings holder(nullptr, path, false, xml);
        // No sync() follows: QSettings writes pending changes when it is destroyed.
        holder.writeBool("G/flag", true);
        holder.writeBool("G/off", false);
        holder.writeInt("G/count", -42);
        holder.getSettings()->setValue("G/word", "abc");
    }
    VRXApplicationSettings holder(nullptr, path, false, xml);
    EXPECT_TRUE(holder.readBool("G/flag"));
    EXPECT_FALSE(holder.readBool("G/off"));
    EXPECT_EQ(holder.readInt("G/count"), -42);
    // Text that is no number reads as 0, just like the absent key below, so callers cannot tell
    // the two apart by the result.
    EXPECT_EQ(holder.readInt("G/word"), 0);
    EXPECT_FALSE(holder.readBool("G/absent"));
    EXPECT_EQ(holder.readInt("G/absent"), 0);
}

// The generator names the variants; GoogleTest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(IniAndXml, SettingsFormats, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Xml") : std::string("Ini");
                         });

// The layout stored files have: nested elements in key order under "Settings".
TEST(XmlSettingsFormat, WritesNestedElementsInKeyOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stats.xui");
    {
        VRXApplicationSettings holder(nullptr, path, false, true);
        // Written in reverse key order, so the order found below comes from the writer and not
        // from the calls.
        holder.writeInt("StatisticsSetupPage/peaks", 2);
        holder.writeBool("StatisticsSetupPage/center-of-gravity", true);
    }
    const QString text = readAll(path);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.toStdString();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(text));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "Settings");
    const QDomNodeList groups = root.childNodes();
    // setContent() drops text nodes of white space only, so indentation does not count. A writer
    // that opened the group anew for each key would give 2.
    ASSERT_EQ(groups.count(), 1);
    const QDomElement group = groups.at(0).toElement();
    EXPECT_EQ(group.tagName(), "StatisticsSetupPage");
    const QDomNodeList items = group.childNodes();
    ASSERT_EQ(items.count(), 2);
    EXPECT_EQ(items.at(0).toElement().tagName(), "center-of-gravity");
    EXPECT_EQ(items.at(0).toElement().text(), "true");
    EXPECT_EQ(items.at(1).toElement().tagName(), "peaks");
    EXPECT_EQ(items.at(1).toElement().text(), "2");

    VRXApplicationSettings reader(nullptr, path, false, true);
    EXPECT_EQ(reader.getSettings()->value("StatisticsSetupPage/peaks").toString(), "2");
    EXPECT_TRUE(reader.readBool("StatisticsSetupPage/center-of-gravity"));
}

// Files from elsewhere (hand edits, older writers) read as they always did.
TEST(XmlSettingsFormat, ReadsForeignFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("foreign.xui");
    writeFile(path,
              "<?xml version=\"1.0\"?>\n<Settings>\n"
              "  <a>top<b>inner</b></a>\n"
              "  <blank>   </blank>\n"
              "  <g><Settings><x>1</x></Settings><y>2</y></g>\n"
              "  <c>x &amp; <![CDATA[<y>]]></c>\n"
              "</Settings>\n");
    VRXApplicationSettings holder(nullptr, path, false, true);
    auto s = holder.getSettings();
    EXPECT_EQ(s->status(), QSettings::NoError);
    EXPECT_EQ(s->value("a").toString(), "top");
    EXPECT_EQ(s->value("a/b").toString(), "inner");
    // If white space counted as a value, the indentation between elements would create keys too.
    EXPECT_FALSE(s->contains("blank"));
    // A nested "Settings" adds no segment and its end closes the enclosing one.
    EXPECT_EQ(s->value("g/x").toString(), "1");
    // The path goes "g", then "g/x" inside the nested element; its end tag removes "g", so the
    // following element is "y" and not "g/y". The real end of "g" then finds nothing left to
    // remove, and "c" still reads at the top level.
    EXPECT_EQ(s->value("y").toString(), "2");
    // The entity and the CDATA section join into one value, keeping the space between them.
    EXPECT_EQ(s->value("c").toString(), "x & <y>");
}

TEST(XmlSettingsFormat, MalformedFileIsAFormatError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.xui");
    writeFile(path, "<Settings><a>1</b></Settings>");
    VRXApplicationSettings holder(nullptr, path, false, true);
    EXPECT_EQ(holder.getSettings()->status(), QSettings::FormatError);
    // The 1 stands before the mismatched end tag, yet the key reads as if it were absent.
    EXPECT_FALSE(holder.readBool("a"));
}

TEST(XmlSettingsFormat, RegisteredOnceForAllHolders)
{
    QTemporaryDir dir;
    VRXApplicationSettings first(nullptr, dir.filePath("1.xui"), false, true);
    VRXApplicationSettings second(nullptr, dir.filePath("2.xui"), false, true);
    EXPECT_NE(first.getSettings()->format(), QSettings::InvalidFormat);
    EXPECT_NE(first.getSettings()->format(), QSettings::IniFormat);
    // QSettings::registerFormat() hands out a new format on each call and has a limited number of
    // them, so the holders have to share one registration.
    EXPECT_EQ(first.getSettings()->format(), second.getSettings()->format());
    EXPECT_EQ(VRXApplicationSettings::xmlSettingsFormat(), first.getSettings()->format());
}

// A holder's folder is its own: other settings of the process stay where they were.
TEST(ApplicationSettingsHolder, FolderIsNotProcessWide)
{
    QTemporaryDir dir;
    // These names are process-wide and are put back at the end. The checks are EXPECT, not ASSERT,
    // so that a failure still reaches that point.
    const QString org = QCoreApplication::organizationName();
    const QString app = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName("TbOrg");
    QCoreApplication::setApplicationName("TbApp");

    // The user-scope path of an unrelated program would move if a holder called
    // QSettings::setPath().
    const QString before =
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Other", "Program").fileName();
    for (bool xml : {false, true}) {
        VRXApplicationSettings byNames(nullptr, dir.path(), true, xml);
        EXPECT_EQ(QDir::cleanPath(byNames.getSettings()->fileName()),
                  QDir::cleanPath(dir.filePath(xml ? "TbOrg/TbApp.xui" : "TbOrg/TbApp.ini")));
        byNames.writeInt("k", 7);
        // setValue() alone does not write at once; the file is certain to be there only after
        // sync().
        byNames.getSettings()->sync();
        EXPECT_TRUE(QFile::exists(byNames.getSettings()->fileName()));

        // With false the path is used as given: the name stays plain.ini even when the format is
        // XML.
        VRXApplicationSettings byFile(nullptr, dir.filePath("plain.ini"), false, xml);
        EXPECT_EQ(byFile.getSettings()->fileName(), dir.filePath("plain.ini"));
    }
    const QString after =
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Other", "Program").fileName();
    EXPECT_EQ(before, after);

    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
}

TEST(ApplicationSettingsHolder, SettingsObjectIsAChildOfTheHolder)
{
    QTemporaryDir dir;
    QObject owner;
    auto* holder = new VRXApplicationSettings(&owner, dir.filePath("c.ini"), false, false);
    // QPointer turns null when its object dies, which makes the deletion visible below.
    QPointer<QSettings> settings = holder->getSettings().data();
    EXPECT_EQ(settings->parent(), holder);
    EXPECT_EQ(holder->parent(), &owner);
    // A deleted QObject leaves its parent's child list, so owner does not delete the holder again.
    delete holder;
    EXPECT_TRUE(settings.isNull());
}
