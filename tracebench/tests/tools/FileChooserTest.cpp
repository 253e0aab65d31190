// The file path field with its browse button, as the forms use it.
#include "platform/QwwFileChooser.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// The field is driven through its line edit, its setters and its Qt properties, which must agree
// on the text, and read-only mode must shut out both typing and browsing.
TEST(FileChooser, TypedAndSetTextReachTheForm)
{
    QwwFileChooser chooser;
    QSignalSpy changed(&chooser, &QwwFileChooser::textChanged);
    // The path has six characters, so the spy, attached before the typing, must count six signals.
    QTest::keyClicks(chooser.lineEdit(), "/tmp/a");
    EXPECT_EQ(chooser.text(), "/tmp/a");
    ASSERT_EQ(changed.count(), 6) << "one change per keystroke";
    EXPECT_EQ(changed.last().at(0).toString(), "/tmp/a");
    chooser.setText("/x.bin");
    EXPECT_EQ(changed.last().at(0).toString(), "/x.bin");
    EXPECT_EQ(chooser.property("text").toString(), "/x.bin");
    chooser.clear();
    EXPECT_EQ(chooser.text(), "");
}

TEST(FileChooser, FilterAndReadOnly)
{
    QwwFileChooser chooser;
    chooser.setFilter("Raw Binary Files (*.bin)");
    EXPECT_EQ(chooser.property("filter").toString(), "Raw Binary Files (*.bin)");
    EXPECT_TRUE(chooser.browseButton()->isEnabled());
    chooser.setReadOnly(true);
    EXPECT_TRUE(chooser.lineEdit()->isReadOnly());
    EXPECT_FALSE(chooser.browseButton()->isEnabled()) << "nothing to choose in a read-only field";
    // A read-only QLineEdit ignores typed keys, so the text stays empty as it was built.
    QTest::keyClicks(chooser.lineEdit(), "typed");
    EXPECT_EQ(chooser.text(), "");
}
