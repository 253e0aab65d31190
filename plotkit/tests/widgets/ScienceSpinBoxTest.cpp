/*
 * Exercises a spin box for doubles in scientific notation: text conversion, decimals, stepping,
 * validation and the return key. Boxes are built under a parent with a fixed locale, so the
 * expected texts do not depend on the machine. Verdicts are taken by calling validate() directly,
 * without showing a box or giving it focus; the last case sends real key presses to a visible box
 * instead.
 */
#include "widgets/QScienceSpinBox.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cfloat>

using PlotKit::QScienceSpinBox;

namespace {

// Boxes take their delimiter and group separator from the parent's locale.
class ScienceSpinBoxTest : public ::testing::Test
{
protected:
    ScienceSpinBoxTest() { parent.setLocale(QLocale::c()); }

    // validate() takes text and cursor by reference and may change both, so it gets a local copy,
    // with the cursor after the last character as if the text had just been typed.
    QValidator::State check(QScienceSpinBox& box, const QString& text)
    {
        QString copy = text;
        int pos = copy.size();
        return box.validate(copy, pos);
    }

    QWidget parent;
};

} // namespace

TEST_F(ScienceSpinBoxTest, ScientificTextInTheCLocale)
{
    // The second constructor argument, false here, selects scientific operation; true gives plain
    // decimal notation.
    QScienceSpinBox box(&parent, false);
    EXPECT_EQ(box.decimals(), 2);
    EXPECT_EQ(box.minimum(), -DBL_MAX);
    EXPECT_EQ(box.maximum(), DBL_MAX);
    EXPECT_EQ(box.textFromValue(12345.678), "1.23e+04");
    EXPECT_EQ(box.textFromValue(-0.000123), "-1.23e-04");
    box.setDecimals(4);
    EXPECT_EQ(box.textFromValue(1e-15), "1.0000e-15");
    EXPECT_DOUBLE_EQ(box.valueFromText("2.5e-7"), 2.5e-7);
}

TEST_F(ScienceSpinBoxTest, DecimalsFollowTheOperation)
{
    QScienceSpinBox box(&parent, true);
    // decimals() is not virtual, so this reference reads the count QDoubleSpinBox itself rounds
    // values to. In scientific operation that count must stay huge, or 1e-15 would be rounded to
    // 0, while box.decimals() reports the digits shown.
    QDoubleSpinBox& base = box;
    EXPECT_EQ(base.decimals(), 2);
    box.setDecimals(3);
    EXPECT_EQ(base.decimals(), 3);
    box.setStandardOperation(false);
    EXPECT_GT(base.decimals(), 300);
    box.setDecimals(5);
    EXPECT_EQ(box.decimals(), 5);
    EXPECT_GT(base.decimals(), 300);
    // Switching back hands the 5 digits chosen during scientific operation to the base class.
    box.setStandardOperation(true);
    EXPECT_EQ(base.decimals(), 5);
    EXPECT_EQ(box.textFromValue(1.5), "1.50000");
}

TEST_F(ScienceSpinBoxTest, MultiplicativeStepping)
{
    QScienceSpinBox box(&parent, false, false);
    // Ten times zero is zero, so multiplicative steps cannot leave this value.
    box.setValue(0);
    box.stepBy(1);
    EXPECT_EQ(box.value(), 0.0);
    box.setValue(5);
    box.stepBy(1);
    EXPECT_DOUBLE_EQ(box.value(), 50.0);
    // Only the sign of the step count matters here: -7 divides by ten once, from 50 to 5.
    box.stepBy(-7);
    EXPECT_DOUBLE_EQ(box.value(), 5.0);
    box.stepDown();
    EXPECT_DOUBLE_EQ(box.value(), 0.5);
    box.stepUp();
    EXPECT_DOUBLE_EQ(box.value(), 5.0);

    // Additive steps do use the count: 5 + 3 * 2 = 11.
    box.setAdditiveStepStyle(true);
    box.setSingleStep(2);
    box.stepBy(3);
    EXPECT_DOUBLE_EQ(box.value(), 11.0);
}

TEST_F(ScienceSpinBoxTest, ValidationStates)
{
    QScienceSpinBox box(&parent, false);
    // The maximum lies just above zero, so "1  " is refused for its value and not for its blanks;
    // "  -3  " shows that surrounding blanks are accepted.
    box.setRange(-10, 1e-5);
    struct Case
    {
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"", QValidator::Intermediate},
        {".", QValidator::Intermediate},
        {"-", QValidator::Intermediate},
        {"+", QValidator::Intermediate},
        {"-.", QValidator::Intermediate},
        {"1e-6", QValidator::Acceptable},
        {"-2.5e0", QValidator::Acceptable},
        {"  -3  ", QValidator::Acceptable},
        {"5", QValidator::Invalid},
        {"-11", QValidator::Invalid},
        {"1. 5", QValidator::Invalid},
        {"abc", QValidator::Invalid},
        {"1  ", QValidator::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(box, QString::fromLatin1(c.text)), c.state) << c.text;

    // With a single possible value there is nothing to type, so even the empty text, Intermediate
    // above, is refused.
    box.setRange(3, 3);
    EXPECT_EQ(check(box, ""), QValidator::Invalid);
}

TEST_F(ScienceSpinBoxTest, GroupSeparatorOfTheLocale)
{
    QWidget us;
    us.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QScienceSpinBox box(&us, false);
    EXPECT_EQ(box.groupSeparator(), QLatin1Char(','));
    EXPECT_EQ(box.decimalDelimiter(), QLatin1Char('.'));
    // A separator is refused at the start, doubled, or after the decimal delimiter.
    EXPECT_EQ(check(box, ",123"), QValidator::Invalid);
    EXPECT_EQ(check(box, "1,,234"), QValidator::Invalid);
    EXPECT_EQ(check(box, "1.2,3"), QValidator::Invalid);
    QString grouped = "1,234";
    box.fixup(grouped);
    EXPECT_EQ(grouped, "1234");
    EXPECT_EQ(box.textFromValue(12345.678), "1.23e+04");

    QScienceSpinBox plain(&parent, false);
    EXPECT_TRUE(plain.groupSeparator().isNull());
}

// Texts below the minimum may still grow into the range; those that cannot
// are refused, also when the search for a fitting value gives up.
TEST_F(ScienceSpinBoxTest, DigitsThatCanStillGrowIntoTheRange)
{
    QScienceSpinBox box(&parent, false);
    box.setRange(100000000, 100999999);
    // Five more digits make 100900000, which is in range.
    EXPECT_EQ(check(box, "1009"), QValidator::Intermediate);
    EXPECT_EQ(check(box, "100"), QValidator::Intermediate);
    EXPECT_EQ(check(box, "100500000"), QValidator::Acceptable);
    // No number in range starts with 200, but digits may also be added in front: 100200000
    // contains it.
    EXPECT_EQ(check(box, "200"), QValidator::Intermediate);
    // No nine-digit value 100dddddd holds eight twos; more than 500000
    // candidates lie in the range.
    EXPECT_EQ(check(box, "22222222"), QValidator::Invalid);

    box.setRange(100, 102);
    // 102 contains a 2, while none of 100, 101 and 102 contains a 3.
    EXPECT_EQ(check(box, "2"), QValidator::Intermediate);
    EXPECT_EQ(check(box, "3"), QValidator::Invalid);
}

TEST_F(ScienceSpinBoxTest, BoxesValidateIndependently)
{
    QScienceSpinBox small(&parent, false);
    QScienceSpinBox large(&parent, false);
    small.setRange(0, 10);
    large.setRange(0, 1000);
    // The boxes alternate on the same text, so a verdict remembered for one must not answer for
    // the other.
    EXPECT_EQ(check(small, "500"), QValidator::Invalid);
    EXPECT_EQ(check(large, "500"), QValidator::Acceptable);
    EXPECT_EQ(check(small, "500"), QValidator::Invalid);
    // A changed range is not answered from the last verdict.
    small.setMaximum(1000);
    EXPECT_EQ(check(small, "500"), QValidator::Acceptable);
}

TEST_F(ScienceSpinBoxTest, TypingAndReturn)
{
    QScienceSpinBox box(&parent, false);
    box.setMaximum(1e-5);
    box.setValue(1e-15);
    QStringList order;
    QObject::connect(&box, &QScienceSpinBox::returnKeyPressed, [&] { order << "return"; });
    QObject::connect(&box, &QAbstractSpinBox::editingFinished, [&] { order << "finished"; });
    box.show();
    box.selectAll();
    QTest::keyClicks(&box, "2.5e-7");
    // The text stays as typed until Return, which then rewrites it with two decimals.
    EXPECT_EQ(box.theLineEdit()->text(), "2.5e-7");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), 2.5e-7);
    EXPECT_EQ(box.text(), "2.50e-07");
    ASSERT_FALSE(order.isEmpty());
    // Slots on returnKeyPressed run before those on editingFinished.
    EXPECT_EQ(order.first(), "return");
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(order.count("return"), 2);
}
