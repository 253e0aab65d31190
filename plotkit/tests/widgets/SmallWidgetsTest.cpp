/*
 * Checks several small widgets that do not depend on each other: step-bound integer input, a combo
 * box as cell editor, a table's corner button, a combo box over a tree, tabs that detach into
 * windows, and colour texts for style sheets. The cases share no fixture; each builds its own
 * widgets and models. Where a case sends mouse input, it first waits until the window is exposed,
 * so that layout and geometry are settled.
 */
#include "widgets/ComboBoxDelegate.h"
#include "widgets/IntStepSpinBox.h"
#include "widgets/IntStepValidator.h"
#include "widgets/StyleSheetHelpers.h"
#include "widgets/TreeComboBox.h"
#include "widgets/VRXPopOutTabWidget.h"
#include "widgets/VRXTableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace PlotKit;

// Only multiples are Acceptable; other in-range integers may still grow into one.
TEST(IntStepValidator, MultiplesOfTheStepFromZero)
{
    struct Case
    {
        int min, max, step;
        const char* text;
        QValidator::State state;
    };
    // Multiples count from zero, not from the minimum: in 1..10 with step 3, 3 and 9 pass while 1
    // and 4 do not. 12 is above the maximum but has no more digits than 10, so it stays
    // Intermediate, whereas 100 has more digits than 99 and is Invalid. A step of 0 leaves the
    // range alone to decide; -4 still filters by its size, passing 8 but not 6.
    const Case cases[] = {
        {1, 10, 3, "3", QValidator::Acceptable},
        {1, 10, 3, "9", QValidator::Acceptable},
        {1, 10, 3, "4", QValidator::Intermediate},
        {1, 10, 3, "1", QValidator::Intermediate},
        {-10, 10, 3, "-6", QValidator::Acceptable},
        {-10, 10, 3, "-5", QValidator::Intermediate},
        {-10, 10, 3, "-", QValidator::Intermediate},
        {1, 10, 3, "", QValidator::Intermediate},
        {1, 10, 3, "x", QValidator::Invalid},
        {1, 10, 3, "12", QValidator::Intermediate},
        // Without a positive step the range alone decides.
        {0, 99, 0, "7", QValidator::Acceptable},
        {0, 99, 0, "100", QValidator::Invalid},
        {0, 99, -4, "8", QValidator::Acceptable},
        {0, 99, -4, "6", QValidator::Intermediate},
    };
    for (const Case& c : cases) {
        IntStepValidator validator(c.min, c.max, c.step);
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        // The streamed row tells which table entry failed, as all rows share this line.
        EXPECT_EQ(validator.validate(text, pos), c.state)
            << c.text << " in " << c.min << ".." << c.max << " step " << c.step;
    }
}

TEST(IntStepSpinBox, TypedValuesMustBeMultiplesOfTheStep)
{
    IntStepSpinBox box;
    // The step of the arrow buttons is also the rule for typed numbers.
    box.setSingleStep(5);
    box.setValue(0);
    box.show();
    box.selectAll();
    QTest::keyClicks(&box, "15");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 15);

    box.selectAll();
    // 12 is no multiple of 5, so Return does not take it over and the box falls back to 15.
    QTest::keyClicks(&box, "12");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 15);

    // A multiple whose first digit is none is still typed as a whole.
    box.selectAll();
    QTest::keyClicks(&box, "35");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 35);

    QString twelve = "12";
    int pos = 2;
    EXPECT_EQ(box.validate(twelve, pos), QValidator::Intermediate);
    // The verdict follows the current step at once: the same text fails with 5 and passes with 4.
    box.setSingleStep(4);
    EXPECT_EQ(box.validate(twelve, pos), QValidator::Acceptable);

    box.setPrefix("n=");
    box.setSuffix(" px");
    // Prefix, suffix and the blanks around the number are removed before it is judged, leaving 16
    // = 4 * 4 here and 15 below.
    QString decorated = "n= 16  px";
    pos = decorated.size();
    EXPECT_EQ(box.validate(decorated, pos), QValidator::Acceptable);
    QString decoratedOdd = "n=15 px";
    pos = decoratedOdd.size();
    EXPECT_EQ(box.validate(decoratedOdd, pos), QValidator::Intermediate);

    // Without decoration, the bare "7" is judged by the range alone, since the step is 0.
    box.setPrefix(QString());
    box.setSuffix(QString());
    box.setSingleStep(0);
    QString seven = "7";
    pos = 1;
    EXPECT_EQ(box.validate(seven, pos), QValidator::Acceptable);
}

TEST(ComboBoxDelegate, CellHoldsTheChosenIndex)
{
    QStandardItemModel model(1, 1);
    // The model holds the position in the list, not its text: 1 stands for "slow".
    model.setData(model.index(0, 0), 1, Qt::EditRole);
    ComboBoxDelegate delegate({"off", "slow", "fast"});
    QWidget parent;
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 30, 17);
    QWidget* editor = delegate.createEditor(&parent, option, model.index(0, 0));
    auto* box = qobject_cast<QComboBox*>(editor);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), "fast");

    delegate.setEditorData(box, model.index(0, 0));
    EXPECT_EQ(box->currentIndex(), 1);

    int commits = 0;
    int closes = 0;
    // Takes the place of the item view, which would answer commitData by having the delegate write
    // the editor's value into the model.
    QObject::connect(&delegate, &QAbstractItemDelegate::commitData, [&](QWidget* w) {
        EXPECT_EQ(w, box);
        delegate.setModelData(w, &model, model.index(0, 0));
        ++commits;
    });
    QObject::connect(&delegate, &QAbstractItemDelegate::closeEditor,
                     [&](QWidget* w, QAbstractItemDelegate::EndEditHint) {
                         EXPECT_EQ(w, box);
                         // The commit must come before the close, because a view may discard the
                         // editor once it is told to close it.
                         EXPECT_EQ(commits, 1);
                         ++closes;
                     });
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is emitted by hand.
    box->setCurrentIndex(2);
    emit box->activated(2);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole), QVariant(2));

    // Position and height come from the cell, the width from the size hint, so the editor may be
    // wider than the 30 pixels of the cell and show its entries in full.
    delegate.updateEditorGeometry(box, option, model.index(0, 0));
    EXPECT_EQ(box->geometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(box->height(), 17);
    EXPECT_EQ(box->width(), box->sizeHint().width());
}

TEST(VRXTableView, CornerButtonSelectsNothingAndShowsItsText)
{
    QStandardItemModel model(3, 3);
    VRXTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // QTableView offers no accessor for its corner button. Searching direct children only leaves
    // out buttons nested deeper.
    auto* corner = view.findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    // In a plain QTableView this click selects the whole table; here the selection must stay
    // empty.
    QTest::mouseClick(corner, Qt::LeftButton);
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());

    // The corner is as wide as the vertical header, so a longer text has to raise the header's
    // minimum width.
    const int narrow = view.verticalHeader()->minimumWidth();
    view.setCornerButtonText("Channel number");
    EXPECT_EQ(view.cornerButtonText(), "Channel number");
    EXPECT_EQ(view.property("cornerButtonText").toString(), "Channel number");
    EXPECT_GT(view.verticalHeader()->minimumWidth(), narrow);
    EXPECT_GE(view.verticalHeader()->minimumWidth(),
              view.fontMetrics().horizontalAdvance("Channel number"));
    // The corner paints through the filter without trouble.
    EXPECT_FALSE(view.grab().isNull());
}

TEST(TreeComboBox, PopupShowsTheChildrenOfItsRow)
{
    QStandardItemModel model;
    auto* first = new QStandardItem("first");
    auto* second = new QStandardItem("second");
    for (int i = 0; i < 10; ++i)
        second->appendRow(new QStandardItem(QString("child %1").arg(i)));
    model.appendRow(first);
    model.appendRow(second);
    // The argument is the top-level row whose children the pop-up lists: row 1, "second".
    TreeComboBox box(1);
    box.setModel(&model);
    box.show();
    box.showPopup();
    // While the pop-up is open, the row itself is the root, so only its children are offered.
    EXPECT_EQ(box.rootModelIndex(), model.index(1, 0));
    EXPECT_EQ(box.treeView()->width(), 21 + box.treeView()->columnWidth(0));
    // Closing moves the root back to the top level and selects the row again. Otherwise the closed
    // box would keep pointing at a child.
    box.hidePopup();
    EXPECT_FALSE(box.rootModelIndex().isValid());
    EXPECT_EQ(box.currentIndex(), 1);
}

// A press beside the items (a branch indicator, say) must not close the pop-up.
TEST(TreeComboBox, PressBesideTheItemsKeepsThePopupOpen)
{
    QStandardItemModel model;
    auto* row = new QStandardItem("row");
    row->appendRow(new QStandardItem("x"));
    model.appendRow(row);
    TreeComboBox box(0);
    box.setModel(&model);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QWidget* viewport = box.treeView()->viewport();
    ASSERT_TRUE(box.treeView()->isVisible());
    // The last pixel of the viewport lies below the single short row; indexAt() confirms that no
    // item is there.
    const QPoint beside(viewport->width() - 1, viewport->height() - 1);
    ASSERT_FALSE(box.treeView()->indexAt(beside).isValid());
    QMouseEvent press(QEvent::MouseButtonPress, beside, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once, so the press is already handled when hidePopup() is called.
    QApplication::sendEvent(viewport, &press);
    // The press makes the box ignore this one request to close. The next one works again, so the
    // pop-up cannot get stuck open.
    box.hidePopup();
    EXPECT_TRUE(box.treeView()->isVisible());
    box.hidePopup();
    EXPECT_FALSE(box.treeView()->isVisible());
}

TEST(VRXPopOutTabWidget, DetachedPageReturnsToItsPlaceWhenClosed)
{
    VRXPopOutTabWidget tabs;
    auto* a = new QLabel("A");
    auto* b = new QLabel("B");
    auto* c = new QLabel("C");
    // The icon is there to show that it survives the way out and back.
    QPixmap pix(8, 8);
    pix.fill(Qt::red);
    tabs.addTab(a, "Alpha");
    tabs.addTab(b, QIcon(pix), "Beta");
    tabs.addTab(c, "Gamma");
    tabs.resize(400, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));

    auto* button = qobject_cast<QToolButton*>(tabs.tabBar()->tabButton(1, QTabBar::RightSide));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(18, 18));
    QTest::mouseClick(button, Qt::LeftButton);

    ASSERT_EQ(tabs.count(), 2);
    // The page leaves the tab widget and becomes a window of its own, titled with the tab's text.
    // The dynamic property keeps the index it has to return to.
    EXPECT_EQ(tabs.indexOf(b), -1);
    EXPECT_TRUE(b->isWindow());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->windowTitle(), "Beta");
    EXPECT_EQ(b->property("VRX_TabIndex").toInt(), 1);

    // close() returns false because the page refuses to close and goes back between Alpha and
    // Gamma instead.
    EXPECT_FALSE(b->close());
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.indexOf(b), 1);
    EXPECT_EQ(tabs.tabText(1), "Beta");
    EXPECT_FALSE(tabs.tabIcon(1).isNull());
    EXPECT_FALSE(b->isWindow());

    // The returned tab can pop out again.
    auto* again = qobject_cast<QToolButton*>(tabs.tabBar()->tabButton(1, QTabBar::RightSide));
    // The button is looked up anew, since the earlier one belonged to the tab that was removed.
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_TRUE(b->isWindow());
    b->close();
    EXPECT_EQ(tabs.indexOf(b), 1);
    // Closing the tab widget itself is not taken for a page.
    EXPECT_TRUE(tabs.close());
}

// With no icon theme (as offscreen) the detach button still shows a glyph
// and says what it does.
TEST(VRXPopOutTabWidget, DetachButtonIsVisibleWithoutAnIconTheme)
{
    // The theme name is global to the application, so it is empty only while the tab and its
    // button are made, then put back for the cases that follow.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QString());
    VRXPopOutTabWidget tabs;
    tabs.addTab(new QLabel("A"), "Alpha");
    QIcon::setThemeName(theme);
    tabs.resize(300, 200);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    auto* button = qobject_cast<QToolButton*>(tabs.tabBar()->tabButton(0, QTabBar::RightSide));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_FALSE(button->toolTip().isEmpty());

    const QImage picture = button->grab().toImage();
    const QDir dir(QStringLiteral(TB_BINARY_DIR "/screenshots"));
    QDir().mkpath(dir.path());
    tabs.grab().save(dir.filePath("popout_tab_button.png"));
    int differing = 0;
    // The corner pixel is taken as background; pixels of another colour count as drawing, and a
    // handful would not be enough.
    const QRgb background = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            differing += picture.pixel(x, y) != background;
    EXPECT_GT(differing, 10); // something is drawn on the button
}

TEST(StyleSheetHelpers, RgbTexts)
{
    // The blank after the parenthesis is part of the expected text. Alpha is dropped: the 40 below
    // leaves no trace.
    EXPECT_EQ(resource::rgbStyleSheetFromColor(Qt::red), "rgb( 255,0,0)");
    EXPECT_EQ(resource::rgbStyleSheetFromColor(QColor(1, 22, 133, 40)), "rgb( 1,22,133)");
    EXPECT_EQ(resource::colorRgbStyleSheetFromColor(QColor(0, 128, 255)),
              "color: rgb( 0,128,255);");
}
