// The settings a user types or picks: the averaging and range combos, the
// page dialogs and the wheel guard.
#include "pages/boards/common/AveragingCombo.h"
#include "pages/boards/common/PageDialogs.h"
#include "pages/boards/common/RangeCombo.h"
#include "pages/boards/common/WheelGuard.h"

#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace Tracebench;

namespace {

// A window with the combo and a second field to move the focus to.
struct ComboWindow {
    // The layout and both fields are children of the window member, so they go with it and need no
    // deletion here.
    ComboWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        combo = new QComboBox(&window);
        other = new QLineEdit(&window);
        layout->addWidget(combo);
        layout->addWidget(other);
    }
    // Tells whether the combo really has the focus, which not every window system grants. Callers
    // skip the test on false, since typing and leaving a field mean nothing without it.
    bool Show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // A widget reports focus only inside the active window, so activation comes before
        // setFocus, and the pending events are handled before the answer is read.
        window.activateWindow();
        combo->setFocus();
        QApplication::processEvents();
        return combo->hasFocus();
    }
    // The user clears the field and types the text key by key.
    void Type(const QString& text)
    {
        // A plain QComboBox has no line edit, so a value combo must already have been built on
        // this box before Type is called.
        combo->lineEdit()->selectAll();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(combo->lineEdit(), text);
    }

    QWidget window;
    QComboBox* combo;
    QLineEdit* other;
};

// The tests below name these items by index and count, such as item 2 for 0.01 and a count of 5,
// so a change here has to be carried over to them.
const QList<double> kPeriods = {1e-4, 1e-3, 1e-2, 1e-1, 1};
const QList<double> kRanges = {1e-9, 8e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 2e-4};

} // namespace

TEST(ValueCombo, ItemsAreInEFormatWithThreeDecimalsAndTheFirstIsSelected)
{
    QComboBox box;
    // The function passed last supplies the value now in force, against which a chosen text is
    // compared.
    RangeCombo range(&box, kRanges, [] { return 1e-9; });
    ASSERT_EQ(box.count(), 8);
    // One digit, three decimals and an exponent of two digits, so 1e-9 becomes 1.000e-09.
    EXPECT_EQ(box.itemText(0), QStringLiteral("1.000e-09"));
    EXPECT_EQ(box.itemText(7), QStringLiteral("2.000e-04"));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_TRUE(box.lineEdit()->alignment() & Qt::AlignRight);
    QComboBox periods;
    AveragingCombo averaging(&periods, kPeriods, [] { return 1e-4; });
    EXPECT_EQ(periods.itemText(4), QStringLiteral("1.000e+00"));
}

TEST(ValueCombo, RangeTextsSendOnlyNumbersInsideTheLimitsThatDiffer)
{
    QComboBox box;
    RangeCombo range(&box, kRanges, [] { return 1e-9; });
    // The limits are inclusive: 1e-12 and 1e-3 are sent, 9e-13 and 2e-3 are not. They do not come
    // from the item list, which ends at 2e-4. A text one part in a million away from the present
    // 1e-9 counts as the same value and is not sent.
    const struct {
        const char* text;
        bool sent;
    } cases[] = {
        {"1e-3", true}, {"2e-3", false}, {"0", false}, {"abc", false}, {"", false},
        {"1e-12", true}, {"9e-13", false}, {"1.000e-09", false}, {"1.000001e-9", false}, {"2e-4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 0.0f;
        EXPECT_EQ(range.Chosen(QString::fromLatin1(c.text), &value), c.sent);
        // The output value is compared only where the text was accepted.
        if (c.sent)
            EXPECT_FLOAT_EQ(value, QString::fromLatin1(c.text).toFloat());
    }
}

TEST(ValueCombo, AveragingSendsNumbersAboveAMicrosecondThatDiffer)
{
    QComboBox box;
    AveragingCombo averaging(&box, kPeriods, [] { return 1e-3; });
    // The lower bound is exclusive here: exactly 1e-6 is refused and 2e-6 goes through. The text
    // 1.000e-03 equals the present value, so there is nothing to send.
    const struct {
        const char* text;
        bool sent;
    } cases[] = {
        {"abc", false}, {"0", false}, {"1e-7", false}, {"1e-6", false}, {"1.000e-03", false},
        {"5e-3", true}, {"2e-6", true}, {"1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 0.0f;
        EXPECT_EQ(averaging.Chosen(QString::fromLatin1(c.text), &value), c.sent);
    }
}

TEST(ValueCombo, TypedKeyByKeyItSendsOnceWhenTheEditEnds)
{
    ComboWindow w;
    AveragingCombo averaging(w.combo, kPeriods, [] { return 1e-3; });
    QSignalSpy sent(&averaging, &ValueCombo::valueChosen);
    if (!w.Show())
        GTEST_SKIP() << "the window manager gave the test window no focus";
    w.Type(QStringLiteral("5e-3"));
    EXPECT_EQ(sent.count(), 0) << "no send on a key: 5 would have gone out as 5 s";
    QTest::keyClick(w.combo->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_FLOAT_EQ(sent[0][0].toFloat(), 0.005f);
    // Leaving the field after Return is the same edit.
    w.other->setFocus();
    // Lets the focus change take effect, so that a second send on leaving the field would be
    // counted below.
    QApplication::processEvents();
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(w.combo->count(), 5) << "a typed value is no new item";

    // After the refresh wrote the board's value, picking an item sends it.
    averaging.Show(0.005);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the signal is emitted by hand. Item 2 is 0.01.
    w.combo->setCurrentIndex(2);
    emit w.combo->activated(2);
    ASSERT_EQ(sent.count(), 2);
    EXPECT_FLOAT_EQ(sent[1][0].toFloat(), 0.01f);
}

TEST(ValueCombo, RefreshWritesTheBoardsValueUnlessTheUserHasTheField)
{
    ComboWindow w;
    double board = 1e-3;
    AveragingCombo averaging(w.combo, kPeriods, [&] { return board; });
    QSignalSpy sent(&averaging, &ValueCombo::valueChosen);
    // The window is not shown yet and the combo has no focus, so the refresh may write. It must
    // not count as a choice, or each refresh would send the board's own value back.
    averaging.Show(0.02);
    EXPECT_EQ(w.combo->currentText(), QStringLiteral("2.000e-02"));
    EXPECT_EQ(sent.count(), 0);
    if (!w.Show())
        GTEST_SKIP() << "the window manager gave the test window no focus";
    w.Type(QStringLiteral("3e-"));
    // The field now has the focus and holds a half-typed number; a refresh that wrote 0.04 would
    // wipe it out.
    averaging.Show(0.04);
    EXPECT_EQ(w.combo->currentText(), QStringLiteral("3e-")) << "the user's typing stays";
    EXPECT_EQ(sent.count(), 0);
}

TEST(PageDialogs, ConfirmationHasCancelAndOneAcceptButtonNamedAfterTheAct)
{
    // The box has no parent, so the test owns it and must delete it.
    std::unique_ptr<QMessageBox> box(
        PageDialogs::ConfirmationBox(nullptr, QStringLiteral("Calibrate"), QStringLiteral("Calibrate now?"),
                                     QStringLiteral("Calibrate")));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Calibrate"));
    EXPECT_EQ(box->text(), QStringLiteral("Calibrate now?"));
    ASSERT_EQ(box->buttons().size(), 2);
    // With exactly two buttons, one accept button here means the other went through the else
    // branch and was checked to be Cancel.
    int accepts = 0;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            ++accepts;
            EXPECT_EQ(button->text(), QStringLiteral("Calibrate"));
        } else {
            EXPECT_EQ(box->standardButton(button), QMessageBox::Cancel);
        }
    }
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Cancel)) << "Return does not calibrate";
}

TEST(PageDialogs, SaveThatFailsSaysSoAndACancelledSaveWritesNothing)
{
    TestSupport::ScriptedDialogs dialogs;
    int saves = 0;
    // Counts its calls as well as failing, so the test can tell a save that was never tried from
    // one that went wrong.
    const auto failing = [&](const QString&) {
        ++saves;
        return false;
    };
    const QString failure = QStringLiteral("Error saving data file.");
    // No file name has been set on the scripted dialogs yet, which plays a cancelled dialog: the
    // save function is not called and no warning follows.
    EXPECT_FALSE(dialogs.SaveTo(nullptr, QStringLiteral("Save Data"), QString(), QStringLiteral("CSV File (*.csv)"),
                                failing, failure));
    EXPECT_EQ(saves, 0) << "cancelled";
    EXPECT_EQ(dialogs.Kinds(), QStringList{QStringLiteral("save")});

    dialogs.fileName = QStringLiteral("/nonexistent/data.csv");
    EXPECT_FALSE(dialogs.SaveTo(nullptr, QStringLiteral("Save Data"), QString(), QStringLiteral("CSV File (*.csv)"),
                                failing, failure));
    EXPECT_EQ(saves, 1);
    // The list keeps growing over the calls: the cancelled save, the second save and then its
    // warning, which is why the warning is at index 2. The successful save below adds only its own
    // dialog, making four.
    ASSERT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(dialogs.asked[2].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs.asked[2].title, QStringLiteral("Save Data"));
    EXPECT_EQ(dialogs.asked[2].text, failure);

    EXPECT_TRUE(dialogs.SaveTo(nullptr, QStringLiteral("Save Data"), QString(), QString(),
                               [](const QString&) { return true; }, failure));
    EXPECT_EQ(dialogs.asked.size(), 4u) << "no warning after a save that worked";
}

TEST(WheelGuard, AWheelOverAnUnfocusedFieldChangesNothing)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* guarded = new QDoubleSpinBox(&window);
    auto* plain = new QDoubleSpinBox(&window);
    layout->addWidget(guarded);
    layout->addWidget(plain);
    WheelGuard::Guard(guarded);
    // Strong focus takes Tab and clicks but leaves out the wheel, so turning the wheel over the
    // field cannot give it the focus either.
    EXPECT_EQ(guarded->focusPolicy(), Qt::StrongFocus);
    // An angle delta of 120 is one notch of a common wheel, which is one step of a spin box. The
    // event is delivered before sendEvent returns, so the values can be checked at once.
    const auto wheel = [](QWidget* target) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(guarded);
    wheel(plain);
    EXPECT_EQ(guarded->value(), 0.0);
    // The window is never shown, so neither field has the focus, and the plain box still steps
    // from 0 to 1. This proves that the event itself works and that the guard is what kept the
    // other at 0.
    EXPECT_EQ(plain->value(), 1.0) << "the unguarded field shows what the guard keeps off";
}
