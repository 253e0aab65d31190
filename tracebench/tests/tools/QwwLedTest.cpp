// The lamp the forms use: what a form sets on it and what a page reads back.
#include "ToolsTestSupport.h"

#include "platform/QwwLed.h"

#include <QSignalSpy>
#include <QTest>

TEST(QwwLed, ColourStateAndSizeAsAFormSetsThem)
{
    QwwLed plain;
    EXPECT_EQ(plain.color(), QwwLed::defaultColor());
    EXPECT_FALSE(plain.isChecked());
    EXPECT_FALSE(plain.isCheckable());
    EXPECT_EQ(plain.shape(), QwwLed::Circular);
    // The forms cap lamps at 16 x 16; the lamp asks for no more and keeps
    // a visible minimum.
    EXPECT_EQ(plain.sizeHint(), QSize(16, 16));
    EXPECT_LE(plain.minimumSizeHint().width(), 16);
    EXPECT_GE(plain.minimumSizeHint().width(), 4);
    plain.setMaximumSize(16, 16);
    plain.resize(40, 40);
    EXPECT_EQ(plain.size(), QSize(16, 16));
    EXPECT_EQ(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(plain.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QwwLed green(QColor(0, 255, 0));
    EXPECT_EQ(green.color(), QColor(0, 255, 0));
    // The properties the forms' generated code and style sheets use.
    green.setProperty("color", QColor(255, 255, 0));
    EXPECT_EQ(green.property("color").value<QColor>(), QColor(255, 255, 0));
    green.setProperty("shape", int(QwwLed::Rectangular));
    EXPECT_EQ(green.shape(), QwwLed::Rectangular);
}

TEST(QwwLed, CheckedChangesOnceAndOnlyThroughItsSetter)
{
    QwwLed led;
    QSignalSpy toggled(&led, &QwwLed::toggled);
    led.setChecked(true);
    led.setChecked(true);
    led.toggle();
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled[0][0].toBool());
    EXPECT_FALSE(toggled[1][0].toBool());

    // A lamp that only shows a state ignores clicks; a checkable one toggles.
    led.resize(16, 16);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_FALSE(led.isChecked());
    led.setCheckable(true);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_TRUE(led.isChecked());
    QTest::mouseClick(&led, Qt::RightButton);
    EXPECT_TRUE(led.isChecked());
}
