/*
 * Checks which texts the address validator accepts, holds as unfinished or refuses, first by
 * calling it directly and then through a line edit that receives key presses. Intermediate matters
 * for typing: a line edit lets such text stand but drops a key that would make it Invalid.
 */
#include "widgets/IPv4Validator.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using PlotKit::IPv4Validator;

namespace {

struct Case
{
    const char* text;
    QValidator::State state;
};

// Blank or missing fields are unfinished, and spaces after the digits are tolerated. Signs,
// letters, hex, exponents, a fifth field or a value above 255 are refused.
const Case kCases[] = {
    {"192.168.100.20", QValidator::Acceptable},
    {"0.0.0.0", QValidator::Acceptable},
    {"255.255.255.255", QValidator::Acceptable},
    {"", QValidator::Intermediate},
    {"192.168.100.", QValidator::Intermediate},
    {"192..100.20", QValidator::Intermediate},
    {"192.168", QValidator::Intermediate},
    {"192.1x", QValidator::Invalid},
    {"abc", QValidator::Invalid},
    {"-1.", QValidator::Invalid},
    {"192.168.1   .20", QValidator::Acceptable},
    {"   .   .   .   ", QValidator::Intermediate},
    {"10.0.  .1", QValidator::Intermediate},
    {"192.168.100.256", QValidator::Invalid},
    {"192.168.100.-1", QValidator::Invalid},
    {"192.168.1x.20", QValidator::Invalid},
    {"1.2.3.4.5", QValidator::Invalid},
    {"a.b.c.d", QValidator::Invalid},
    {"0x1.2.3.4", QValidator::Invalid},
    {"1e2.2.3.4", QValidator::Invalid},
    {"+1.2.3.4", QValidator::Invalid},
    {"1.2.3.4 5", QValidator::Invalid},
};

} // namespace

TEST(IPv4Validator, States)
{
    IPv4Validator validator;
    for (const Case& c : kCases) {
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
        // validate() takes both arguments by reference and could rewrite them; it must leave text
        // and cursor alone.
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_EQ(pos, int(qstrlen(c.text)));
    }
}

TEST(IPv4Validator, LineEditRefusesLettersWhileTyping)
{
    QLineEdit edit;
    IPv4Validator validator;
    edit.setValidator(&validator);
    QTest::keyClicks(&edit, "192.16x8.1.2");
    EXPECT_EQ(edit.text(), "192.168.1.2");
    EXPECT_TRUE(edit.hasAcceptableInput());
    // Only the 5 gets in: the dot would open a fifth field, and the 6 would make the last one 256.
    QTest::keyClicks(&edit, "5.6");
    EXPECT_EQ(edit.text(), "192.168.1.25");
}
