// The 64-bit count field: what it shows of counts past an int, its limits,
// what it takes from the keyboard when it is editable, and the class name
// style sheets select on.
#include "platform/QwwLongSpinBox.h"

#include "support/EventLoopAndFiles.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

// Drives the field through its setters, its properties, its validator and simulated keys, and
// compares value, text and signal count after each step. The boundary values are the int limit
// 2147483647, the default maximum 4294967295 and the ends of the 64-bit range, where a narrowing
// or an overflow would show. The tests that send keys place the box in a window and give it the
// focus first. Within a test the steps build on each other, since range, step and value carry over
// to the next one.
TEST(QwwLongSpinBox, ShowsCountsPastAnIntWholeAndStopsAtItsLimits)
{
    QwwLongSpinBox box;
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), Q_INT64_C(4294967295));
    QSignalSpy changed(&box, &QwwLongSpinBox::valueChanged);
    struct Row
    {
        qlonglong set;
        qlonglong value;
        const char* text;
    };
    // Columns are the value set, the value kept and its text. The rows go over the int limit by
    // one, reach the maximum, pass it by one and so stay at 4294967295, then fall below the
    // minimum and stop at 0.
    const Row rows[] = {
        {2147483647, 2147483647, "2147483647"},
        {Q_INT64_C(2147483648), Q_INT64_C(2147483648), "2147483648"},
        {Q_INT64_C(4294967295), Q_INT64_C(4294967295), "4294967295"},
        {Q_INT64_C(4294967296), Q_INT64_C(4294967295), "4294967295"},
        {-1, 0, "0"},
        {std::numeric_limits<qlonglong>::min(), 0, "0"},
    };
    // Only a changed value may signal. From a start at 0 the six rows make four signals: the
    // fourth clamps to the value already held, and the last repeats 0.
    int expectedSignals = 0;
    qlonglong last = box.value();
    for (const Row& r : rows) {
        box.setValue(r.set);
        EXPECT_EQ(box.value(), r.value) << r.set;
        EXPECT_EQ(box.text(), r.text) << r.set;
        if (r.value != last)
            ++expectedSignals;
        last = r.value;
    }
    EXPECT_EQ(changed.count(), expectedSignals);

    // A range that shrinks takes the value with it; a minimum above the
    // maximum moves the maximum.
    box.setValue(5000);
    box.setMaximum(100);
    EXPECT_EQ(box.value(), 100);
    box.setMinimum(200);
    EXPECT_EQ(box.maximum(), 200);
    EXPECT_EQ(box.value(), 200);
    // The form's properties reach the same setters.
    box.setProperty("maximum", QVariant::fromValue(Q_INT64_C(4294967295)));
    box.setProperty("minimum", QVariant::fromValue(qlonglong(0)));
    EXPECT_EQ(box.maximum(), Q_INT64_C(4294967295));
    EXPECT_EQ(box.minimum(), 0);
}

TEST(QwwLongSpinBox, ReadOnlyWithoutButtonsNeitherStepsNorTakesTyping)
{
    QWidget window;
    auto* box = new QwwLongSpinBox(&window);
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // This lies above the int limit and below the maximum, so a value cut down to an int would
    // fail too.
    box->setValue(Q_INT64_C(3000000000));
    window.show();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_PageDown);
    QTest::keyClicks(box, "7");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->value(), Q_INT64_C(3000000000));
    EXPECT_EQ(box->text(), "3000000000");
}

TEST(QwwLongSpinBox, EditableTakesWholeNumbersInItsRangeAndStepsAcrossTheIntLimit)
{
    QwwLongSpinBox box;
    struct Typed
    {
        const char* text;
        QValidator::State state;
    };
    const Typed typed[] = {
        {"123", QValidator::Acceptable},
        {"4294967295", QValidator::Acceptable},
        {"4294967296", QValidator::Invalid},
        {"99999999999999999999", QValidator::Invalid},
        {"", QValidator::Intermediate},
        {"12a", QValidator::Invalid},
        {"1.5", QValidator::Invalid},
        {"-1", QValidator::Invalid},
    };
    for (const Typed& t : typed) {
        QString text = t.text;
        // validate takes the text and the position by reference, so both have to be variables.
        int pos = text.size();
        EXPECT_EQ(box.validate(text, pos), t.state) << t.text;
    }
    // With a minimum of 10 the text 5 is too low but can still grow into 50. A number above the
    // maximum only grows further with more digits, which is why 4294967296 is Invalid above.
    box.setMinimum(10);
    QString below = "5";
    int pos = 1;
    // More digits may still bring it into the range.
    EXPECT_EQ(box.validate(below, pos), QValidator::Intermediate);
    box.setMinimum(0);

    QWidget window;
    auto* edit = new QwwLongSpinBox(&window);
    // Without keyboard tracking the typed digits stay in the editor and valueChanged waits for
    // Return, so the count is 0 after typing and 1 afterwards.
    edit->setKeyboardTracking(false);
    window.show();
    QSignalSpy changed(edit, &QwwLongSpinBox::valueChanged);
    edit->setFocus();
    // Selected so that the typed digits replace the text already shown.
    edit->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(edit, "3000000000");
    EXPECT_EQ(changed.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->value(), Q_INT64_C(3000000000));
    EXPECT_EQ(changed.count(), 1);

    edit->setValue(2147483647);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->value(), Q_INT64_C(2147483648));
    edit->setValue(Q_INT64_C(4294967294));
    // A step past the end is cut to the limit and not refused: 4294967294 + 10 gives 4294967295.
    edit->stepBy(10);
    EXPECT_EQ(edit->value(), Q_INT64_C(4294967295));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->value(), Q_INT64_C(4294967295));
    edit->setValue(1);
    edit->stepBy(-3);
    EXPECT_EQ(edit->value(), 0);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->value(), 0);
    // Steps at the ends of the 64-bit range stop there instead of wrapping.
    edit->setRange(std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max());
    // With this step size two steps overflow in the product, before the value is even added, so
    // both operations need the limit.
    edit->setSingleStep(std::numeric_limits<qlonglong>::max());
    edit->setValue(std::numeric_limits<qlonglong>::max() - 1);
    edit->stepBy(2);
    EXPECT_EQ(edit->value(), std::numeric_limits<qlonglong>::max());
    edit->setValue(std::numeric_limits<qlonglong>::min() + 1);
    edit->stepBy(-2);
    EXPECT_EQ(edit->value(), std::numeric_limits<qlonglong>::min());

    // A text left unfinished goes back to the value when editing ends.
    edit->setRange(0, 100);
    edit->setValue(42);
    edit->findChild<QLineEdit*>()->setText("");
    // Emitting the signal by hand stands for the end of editing.
    emit edit->editingFinished();
    EXPECT_EQ(edit->value(), 42);
    EXPECT_EQ(edit->text(), "42");
}

TEST(QwwLongSpinBox, AsksForRoomForItsLongestCountAndIsSelectedByItsClassName)
{
    QwwLongSpinBox box;
    box.setReadOnly(true);
    box.setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The width of the bare digits is a lower bound, as frame and margins come on top.
    const int digits = box.fontMetrics().horizontalAdvance(QStringLiteral("4294967295"));
    EXPECT_GE(box.sizeHint().width(), digits);
    EXPECT_GE(box.minimumSizeHint().width(), digits);

    // The class name comes from the meta object, so a class without Q_OBJECT would report its base
    // class here.
    EXPECT_STREQ(box.metaObject()->className(), "QwwLongSpinBox");
    QWidget form;
    form.setStyleSheet("QwwLongSpinBox { color: rgb(255, 255, 255); background-color: rgb(255, 0, 0); }");
    auto* count = new QwwLongSpinBox(&form);
    form.show();
    // Style sheet colours reach the palette when the widget is polished, so this has to come
    // before they are read.
    count->ensurePolished();
    EXPECT_EQ(count->palette().color(QPalette::Active, count->foregroundRole()), QColor(255, 255, 255));
    EXPECT_EQ(count->palette().color(QPalette::Active, QPalette::Window), QColor(255, 0, 0));
}
