// The device banner, the item delegate of the value tables and the
// navigation bar of the pages.
#include "support/QtPrinters.h"

#include "framework/DataItemDelegate.h"
#include "framework/DeviceTopBanner.h"
#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using Tracebench::DataItemDelegate;
using Tracebench::DeviceTopBanner;

namespace {

// Searches the banner's whole widget tree by object name. The callers dereference the result
// without a check, so the name has to be one the banner gives to a QwwLed; findChild yields null
// for any other.
QwwLed* Led(DeviceTopBanner& banner, const char* name)
{
    return banner.findChild<QwwLed*>(QLatin1String(name));
}

} // namespace

TEST(DeviceTopBanner, StartsBusyWithTheActivityBarAtComms)
{
    DeviceTopBanner banner;
    banner.setDeviceName(QStringLiteral("R58 Real-Time Controller"));
    EXPECT_EQ(banner.findChild<QLabel*>(QStringLiteral("DeviceNameLabel"))->text(),
              QStringLiteral("R58 Real-Time Controller"));
    // No status has been handed over yet, so this is the constructor's own state: Busy lit, the
    // other three lamps dark.
    EXPECT_TRUE(Led(banner, "BusyLED")->isChecked());
    for (const char* led : {"ConnectedLED", "MeasuringLED", "ErrorLED"})
        EXPECT_FALSE(Led(banner, led)->isChecked()) << led;
    EXPECT_EQ(banner.findChild<QProgressBar*>(QStringLiteral("CommsProgressBar"))->format(), QStringLiteral("Comms"));
    EXPECT_TRUE(banner.autoInitiateCheckBox()->isChecked());
    // The tab bar is made by the first addTab and not by the constructor, so callers have to
    // expect null until then.
    EXPECT_EQ(banner.tabBar(), nullptr);
}

TEST(DeviceTopBanner, TheActivityBarWrapsAndShowsTheRateFiveWide)
{
    DeviceTopBanner banner;
    auto* bar = banner.findChild<QProgressBar*>(QStringLiteral("CommsProgressBar"));
    // Puts the bar one step below its top so that two calls show both the last step and the wrap:
    // 48 goes to 49, and 49 goes back to 0.
    bar->setValue(48);
    banner.commsProgress();
    EXPECT_EQ(bar->value(), 49);
    banner.commsProgress();
    EXPECT_EQ(bar->value(), 0);

    // The number has one decimal and is padded on the left to five characters, so 0.0 gets two
    // extra spaces. 9.96 is rounded before it is padded and comes out as 10.0. Longer numbers such
    // as 1234.6 are shown whole and just widen the text.
    const struct {
        float rate;
        const char* text;
    } cases[] = {
        {0.0f, "Comms   0.0 Hz"}, {9.96f, "Comms  10.0 Hz"}, {20.04f, "Comms  20.0 Hz"},
        {1234.56f, "Comms 1234.6 Hz"}, {123456.7f, "Comms 123456.7 Hz"},
    };
    for (const auto& c : cases) {
        banner.setCommsRate(c.rate);
        EXPECT_EQ(bar->format(), QLatin1String(c.text)) << c.rate;
    }
}

TEST(DeviceTopBanner, StatusLedsFollowTheStatusBlock)
{
    // All rows run on the same banner, so a lamp lit by one row has to go out again in the next.
    // The last row sets every bit except 0, 1, 2 and 16, and must leave all four lamps dark.
    const struct {
        uint32_t word;
        int32_t error;
        bool connected, busy, measuring, lit;
    } cases[] = {
        {0, 0, false, false, false, false},
        {1u << 0, 0, true, false, false, false},
        {1u << 1, 0, false, true, false, false},
        {1u << 16, 0, false, false, true, false},
        // Either the error bit or an error code lights Error.
        {1u << 2, 0, false, false, false, true},
        {0, -113, false, false, false, true},
        // Bits the lamps do not show.
        {0xFFFEFFF8u & ~(1u << 16), 0, false, false, false, false},
    };
    DeviceTopBanner banner;
    for (const auto& c : cases) {
        // Value initialisation zeroes the rest of the block, so a row differs from the next in
        // nothing but its status word and error code.
        HwLink::DeviceStatus status{};
        status.status = c.word;
        status.word3 = c.error;
        banner.setStatusLeds(status);
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " error " << std::dec << c.error);
        EXPECT_EQ(Led(banner, "ConnectedLED")->isChecked(), c.connected);
        EXPECT_EQ(Led(banner, "BusyLED")->isChecked(), c.busy);
        EXPECT_EQ(Led(banner, "MeasuringLED")->isChecked(), c.measuring);
        // The page logic can ask the banner instead of the lamp, so the two have to agree after
        // each status.
        EXPECT_EQ(banner.isMeasuring(), c.measuring);
        EXPECT_EQ(Led(banner, "ErrorLED")->isChecked(), c.lit);
    }
}

TEST(DeviceTopBanner, LampsAreWrittenOnlyWhenTheyChange)
{
    DeviceTopBanner banner;
    // Error starts dark, so the sequence true, true, false toggles it twice: on at the first call,
    // nothing at the repeated one, off at the third. A lamp rewritten each time without a
    // comparison could not be told from this by its final state, hence the spy.
    QSignalSpy toggles(Led(banner, "ErrorLED"), &QwwLed::toggled);
    banner.setError(true);
    banner.setError(true);
    banner.setError(false);
    EXPECT_EQ(toggles.count(), 2);
    // A pause shows in the colour of the Measuring lamp, yellow while paused and green again
    // afterwards. Nothing here depends on whether the lamp is lit.
    banner.setMeasuringPaused(true);
    EXPECT_EQ(Led(banner, "MeasuringLED")->color(), QColor(255, 255, 0));
    banner.setMeasuringPaused(false);
    EXPECT_EQ(Led(banner, "MeasuringLED")->color(), QColor(0, 255, 0));
}

TEST(DeviceTopBanner, TabsGoInOneBarBeforeAutoInitiate)
{
    DeviceTopBanner banner;
    QSignalSpy changed(&banner, &DeviceTopBanner::tabChanged);
    banner.addTab(QStringLiteral("Regulator"));
    banner.addTab(QStringLiteral("Gaussmeter"));
    ASSERT_NE(banner.tabBar(), nullptr);
    // findChildren searches all levels, so a count of one proves that the second addTab reused the
    // bar made by the first.
    EXPECT_EQ(banner.findChildren<QTabBar*>().size(), 1);
    EXPECT_EQ(banner.tabBar()->count(), 2);
    // The cast gives null for any other kind of layout, which the assertion catches before the row
    // is used.
    auto* row = qobject_cast<QHBoxLayout*>(banner.initAbortBanner()->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->itemAt(0)->widget(), banner.tabBar());
    // indexOf returns -1 for a widget that is not in the row. With the tab bar at 0, a check box
    // placed outside the row would therefore fail here too.
    EXPECT_LT(row->indexOf(banner.tabBar()), row->indexOf(banner.autoInitiateCheckBox()));
    banner.tabBar()->setCurrentIndex(1);
    // The number of signals is left open because a QTabBar also changes its current index when its
    // first tab goes in. Only the last signal, the one for index 1, is checked, and last() needs a
    // list that is not empty.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 1);
}

TEST(DeviceTopBanner, ButtonsSignalInitiateAndStop)
{
    DeviceTopBanner banner;
    QSignalSpy initiate(&banner, &DeviceTopBanner::InitiateClicked);
    QSignalSpy abort(&banner, &DeviceTopBanner::AbortClicked);
    // A simulated press and release goes through the button's own click handling, so the wiring
    // from button to banner signal is tested and not just the signal.
    QTest::mouseClick(banner.findChild<QAbstractButton*>(QStringLiteral("InitiateButton")), Qt::LeftButton);
    QTest::mouseClick(banner.findChild<QAbstractButton*>(QStringLiteral("AbortButton")), Qt::LeftButton);
    EXPECT_EQ(initiate.count(), 1);
    EXPECT_EQ(abort.count(), 1);
}

TEST(DataItemDelegate, RowsAre24HighAndEachEditorIsAnnounced)
{
    QStandardItemModel model(3, 2);
    QTableView view;
    view.setModel(&model);
    auto* delegate = new DataItemDelegate(&view);
    view.setItemDelegateForColumn(1, delegate);
    EXPECT_EQ(delegate->sizeHint(QStyleOptionViewItem(), model.index(0, 1)).height(), 24);

    QSignalSpy started(delegate, &DataItemDelegate::editingStarted);
    QSignalSpy finished(delegate, &DataItemDelegate::editingFinished);
    view.show();
    // The started count runs one ahead of the finished count while an editor is open. For row 0
    // that means 1 and 0 before Enter, then 1 and 1 after it.
    for (int row = 0; row < 2; ++row) {
        const QModelIndex cell = model.index(row, 1);
        view.edit(cell);
        ASSERT_EQ(started.count(), row + 1);
        EXPECT_EQ(started.last().at(0).value<QModelIndex>(), cell);
        EXPECT_EQ(finished.count(), row);
        // For a cell being edited, indexWidget returns the open editor, which is the widget that
        // has to receive the key.
        QWidget* editor = view.indexWidget(cell);
        ASSERT_NE(editor, nullptr);
        // Enter commits and closes the editor (queued).
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate's reaction to Enter waits in the event queue; without this call the
        // finished count would still be at its old value.
        QApplication::processEvents();
        EXPECT_EQ(finished.count(), row + 1);
    }
}

TEST(QwwNavigationBar, PagesGoInAtAnIndexUnderATitle)
{
    QwwNavigationBar bar;
    auto* properties = new QWidget;
    properties->setWindowTitle(QStringLiteral("Properties"));
    EXPECT_EQ(bar.addWidget(properties), 0);
    EXPECT_EQ(bar.currentIndex(), 0);
    // Attached after the first page has become current, so that the one signal counted below
    // belongs to the insertion in front of it.
    QSignalSpy current(&bar, &QwwNavigationBar::currentIndexChanged);

    // Before the current page: it stays current, at its new index.
    auto* interlocks = new QWidget;
    EXPECT_EQ(bar.insertWidget(0, interlocks, QStringLiteral("Interlocks")), 0);
    EXPECT_EQ(bar.currentWidget(), properties);
    EXPECT_EQ(bar.currentIndex(), 1);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), 1);
    // Past the end: appended.
    auto* future = new QWidget;
    EXPECT_EQ(bar.insertWidget(9, future, QStringLiteral("Future")), 2);
    // A widget that is already a page is refused with -1 and keeps its place and title, as is a
    // null widget. The count below therefore stays at three.
    EXPECT_EQ(bar.insertWidget(0, future, QStringLiteral("again")), -1);
    EXPECT_EQ(bar.insertWidget(0, nullptr), -1);
    EXPECT_EQ(bar.count(), 3);
    EXPECT_EQ(bar.pageTitle(0), QStringLiteral("Interlocks"));
    EXPECT_EQ(bar.pageTitle(1), QStringLiteral("Properties"));
    EXPECT_EQ(bar.pageTitle(2), QStringLiteral("Future"));
    // The page was created without a parent, so the one it has now was given to it by the
    // insertion.
    EXPECT_NE(interlocks->parentWidget(), nullptr);

    // An empty title follows the page's window title.
    properties->setWindowTitle(QStringLiteral("Eigenschaften"));
    EXPECT_EQ(bar.pageTitle(1), QStringLiteral("Eigenschaften"));
    // The button has to follow the window title as well, since it shows the text the user sees.
    EXPECT_EQ(bar.pageButton(1)->text(), QStringLiteral("Eigenschaften"));
}

TEST(QwwNavigationBar, ButtonsMakeTheirPageCurrentAndGonePagesLeave)
{
    QwwNavigationBar bar;
    bar.show();
    QWidget* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget;
        bar.addWidget(pages[i], QStringLiteral("page %1").arg(i));
    }
    QTest::mouseClick(bar.pageButton(2), Qt::LeftButton);
    EXPECT_EQ(bar.currentIndex(), 2);
    EXPECT_TRUE(bar.pageButton(2)->isChecked());
    EXPECT_FALSE(bar.pageButton(0)->isChecked());
    // An index past the end is ignored and leaves the current page alone, whereas the lookups
    // below answer null for indexes outside the range.
    bar.setCurrentIndex(7);
    EXPECT_EQ(bar.currentIndex(), 2);
    EXPECT_EQ(bar.widget(7), nullptr);
    EXPECT_EQ(bar.pageButton(-1), nullptr);

    // The page is deleted without being removed first. The bar has to notice by itself and close
    // the gap, so page 2 moves from index 2 to index 1.
    delete pages[0];
    EXPECT_EQ(bar.count(), 2);
    EXPECT_EQ(bar.indexOf(pages[2]), 1);
    EXPECT_EQ(bar.pageTitle(0), QStringLiteral("page 1"));
    // Removing hands the page back without a parent, which makes the caller its owner; that is why
    // the test deletes it itself.
    bar.removeWidget(pages[1]);
    EXPECT_EQ(bar.count(), 1);
    EXPECT_EQ(pages[1]->parent(), nullptr);
    delete pages[1];
    // Disabled as a whole, as pages do while communication is down.
    bar.setDisabled(true);
    EXPECT_FALSE(bar.pageButton(0)->isEnabled());
}
