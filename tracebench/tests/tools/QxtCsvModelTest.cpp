// The CSV table the map view shows of a map file: fields, quotes, line
// ends and the header line, as tables of texts and what they read as.
#include "platform/QxtCsvModel.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

using Records = QVector<QStringList>;

} // namespace

TEST(QxtCsvModel, FieldsQuotesAndLineEndsReadAsWritten)
{
    const struct {
        const char* name;
        const char* text;
        Records records;
    } cases[] = {
        {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"no final line end", "1,2", {{"1", "2"}}},
        {"CRLF", "1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
        {"empty fields", ",x,\n", {{"", "x", ""}}},
        {"quoted separator and quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}},
        {"quoted line break", "\"two\nlines\",z\n", {{"two\nlines", "z"}}},
        {"blank lines are no records", "1\n\n2\n", {{"1"}, {"2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QxtCsvModel::Parse(QString::fromUtf8(c.text), QLatin1Char(',')), c.records);
    }
}

TEST(QxtCsvModel, TheHeaderLineNamesTheColumnsAndShortRowsReadEmpty)
{
    QByteArray text("m_out,m_gate,m_third\n1.5,0\n2.5,1,x\n");
    QBuffer file(&text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QxtCsvModel model;
    model.setSource(&file, true);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("m_gate"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QString());
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("x"));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // A file that cannot be read leaves an empty table.
    EXPECT_FALSE(model.setSource(QStringLiteral("/nonexistent/map.csv"), true));
    EXPECT_EQ(model.rowCount(), 0);
}
