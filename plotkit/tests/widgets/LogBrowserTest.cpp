/*
 * Drives the log browser through its public calls and reads the outcome from its text document,
 * its signals and the formats laid over each line. The tests cover the initial look, plain-text
 * display, keyword colouring with its error and warning signals, and the limit on the number of
 * lines. Colouring and signals depend on highlighting being switched on before a line is appended,
 * so the tests that expect them do that first.
 */
#include "widgets/VRXLogBrowser.h"
#include "widgets/VRXLogBrowserSyntaxHighlighter.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <vector>

using PlotKit::VRXLogBrowser;

namespace {

// The extra formats the highlighter put on one line: start, length, colour.
struct Span
{
    int start;
    int length;
    QColor color;
};

// Lines count from 0. A syntax highlighter stores its colours in the block's layout, not in the
// document's own character formats, so they have to be read from there.
std::vector<Span> spansOf(VRXLogBrowser& log, int line)
{
    std::vector<Span> spans;
    const QTextBlock block = log.textBrowser()->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        spans.push_back({r.start, r.length, r.format.foreground().color()});
    return spans;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty log,
// highlighting off and one keyword of each kind.
class LogBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log.addErrorKeywords({"ERROR"});
        log.addWarningKeywords({"WARN"});
    }
    VRXLogBrowser log;
};

} // namespace

TEST_F(LogBrowserTest, InitialForm)
{
    EXPECT_EQ(log.objectName(), "VRXLogBrowser");
    EXPECT_EQ(log.size(), QSize(363, 715));
    // The browser is never shown here, so isVisible() would be false whatever the frame's own
    // setting; isHidden() tells whether the frame itself is hidden.
    EXPECT_TRUE(log.auxFrame()->isHidden());
    EXPECT_TRUE(log.isClearTextButtonVisible());
    EXPECT_EQ(log.clearTextButton()->text(), "clear");
    EXPECT_EQ(log.clearTextButton()->toolTip(), "clear log contents");
    // The icon is compiled into the library: a missing resource leaves it null.
    EXPECT_FALSE(log.clearTextButton()->icon().pixmap(16, 16).isNull());
    EXPECT_EQ(log.titleLabel()->text(), "widget title");
    EXPECT_FALSE(log.syntaxHighlighting());
    EXPECT_EQ(log.errorColor(), QColor(255, 255, 32));
    EXPECT_EQ(log.warningColor(), QColor(250, 220, 80));
    log.setErrorWarningColorsForWhiteBackground();
    EXPECT_EQ(log.errorColor(), QColor(255, 125, 40));
    EXPECT_EQ(log.warningColor(), QColor(245, 200, 5));
    log.setErrorWarningColorsForNonWhiteBackground();
    // Switching back must restore the initial error colour.
    EXPECT_EQ(log.errorColor(), QColor(255, 255, 32));
}

// A device's text is shown as it came: no markup, links or images.
TEST_F(LogBrowserTest, DeviceTextIsShownAsPlainText)
{
    const QString lines[] = {
        "[From R58] <b>bold</b> <a href=\"http://example.invalid/\">link</a>",
        "<img src=\"file:///etc/passwd\"> &amp; <script>x</script>",
        "<table><tr><td>cell</td></tr></table>",
    };
    for (const QString& line : lines)
        log.appendLine(line);
    QTextDocument* doc = log.textBrowser()->document();
    ASSERT_EQ(doc->blockCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doc->findBlockByNumber(i).text(), lines[i]);
    EXPECT_EQ(doc->toPlainText(), lines[0] + "\n" + lines[1] + "\n" + lines[2]);
    // toHtml() escapes quotes and angle brackets in plain text, so a raw href=" or <img could only
    // come from markup that had been interpreted.
    EXPECT_FALSE(doc->toHtml().contains("href=\"http://example.invalid/\""));
    EXPECT_FALSE(doc->toHtml().contains("<img"));
    // A table taken as markup would appear as a child frame of the root frame.
    EXPECT_TRUE(doc->rootFrame()->childFrames().isEmpty());
}

TEST_F(LogBrowserTest, NoColouringOrSignalsUntilSwitchedOn)
{
    QSignalSpy errors(&log, &VRXLogBrowser::syntaxError);
    log.appendLine("ERROR here");
    EXPECT_TRUE(spansOf(log, 0).empty());
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(LogBrowserTest, KeywordsColourWholeWordsOnly)
{
    log.setSyntaxHighlighting(true);
    QSignalSpy errors(&log, &VRXLogBrowser::syntaxError);
    // The keyword ERROR sits inside longer words here, at the start of one and at the end of the
    // other.
    log.appendLine("ERRORS and NOERROR stay plain");
    EXPECT_TRUE(spansOf(log, 0).empty());
    EXPECT_EQ(errors.count(), 0);

    log.appendLine("an ERROR, then ERROR again");
    const auto spans = spansOf(log, 1);
    ASSERT_EQ(spans.size(), 2u);
    // "an " puts the first match at 3; its five letters and ", then " put the second at 15.
    EXPECT_EQ(spans[0].start, 3);
    EXPECT_EQ(spans[0].length, 5);
    EXPECT_EQ(spans[1].start, 15);
    EXPECT_EQ(spans[0].color, log.errorColor());
    // Two matches on a line still give a single signal.
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(LogBrowserTest, KeywordsAreLiteralText)
{
    log.setSyntaxHighlighting(true);
    // Read as patterns, "E.R" would match "EXR" and "x+" would match "xx". The empty keyword must
    // match nothing rather than every position.
    log.addErrorKeywords({"E.R", "x+", ""});
    log.appendLine("EXR xx");
    EXPECT_TRUE(spansOf(log, 0).empty());
    log.appendLine("E.R found");
    ASSERT_EQ(spansOf(log, 1).size(), 1u);
    EXPECT_EQ(spansOf(log, 1)[0].length, 3);
}

TEST_F(LogBrowserTest, LaterListReplacesEarlierOne)
{
    log.setSyntaxHighlighting(true);
    // This list takes the place of the one from SetUp, so ERROR no longer counts as a keyword.
    log.addErrorKeywords({"FAIL"});
    QSignalSpy errors(&log, &VRXLogBrowser::syntaxError);
    log.appendLine("ERROR only");
    EXPECT_EQ(errors.count(), 0);
    log.appendLine("FAIL only");
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(LogBrowserTest, WholeBlockModeColoursTheLine)
{
    log.setSyntaxHighlighting(true);
    log.setWholeBlockSyntaxHighlighting(true);
    EXPECT_TRUE(log.wholeBlockSyntaxHighlighting());
    log.appendLine("ERROR at the start of the line");
    const auto spans = spansOf(log, 0);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans[0].start, 0);
    // The span covers the whole line, not just the five letters of the keyword.
    EXPECT_EQ(spans[0].length, QString("ERROR at the start of the line").size());
}

TEST_F(LogBrowserTest, BothSignalsErrorFirstAndWarningWinsOverlaps)
{
    log.setSyntaxHighlighting(true);
    log.setWholeBlockSyntaxHighlighting(true);
    QStringList order;
    // Both handlers write to one list, which captures the order between the two signals; separate
    // spies would only count them.
    QObject::connect(&log, &VRXLogBrowser::syntaxError, [&] { order << "error"; });
    QObject::connect(&log, &VRXLogBrowser::syntaxWarning, [&] { order << "warning"; });
    log.appendLine("ERROR and WARN");
    EXPECT_EQ(order, QStringList({"error", "warning"}));
    const auto spans = spansOf(log, 0);
    ASSERT_FALSE(spans.empty());
    // Both colours claim the entire line, so the warning colour at its end shows which one
    // prevails.
    EXPECT_EQ(spans.back().color, log.warningColor());
}

TEST_F(LogBrowserTest, MaximumBlockCountDropsOldestAndClearEmpties)
{
    log.setMaximumBlockCount(3);
    EXPECT_EQ(log.maximumBlockCount(), 3);
    for (int i = 1; i <= 4; ++i)
        log.appendLine(QString("line %1").arg(i));
    QTextDocument* doc = log.textBrowser()->document();
    EXPECT_EQ(doc->blockCount(), 3);
    EXPECT_EQ(doc->firstBlock().text(), "line 2");
    QTest::mouseClick(log.clearTextButton(), Qt::LeftButton);
    EXPECT_TRUE(log.textBrowser()->document()->isEmpty());
    log.appendLine("after clear");
    // The first line after clearing must not be preceded by an empty one, and the line limit must
    // outlast the clearing.
    EXPECT_EQ(log.textBrowser()->document()->toPlainText(), "after clear");
    EXPECT_EQ(log.textBrowser()->document()->maximumBlockCount(), 3);
}
