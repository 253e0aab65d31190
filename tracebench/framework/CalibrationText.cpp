/*
 * Shared helpers for calibration tables: they convert edited cells and CSV fields to numbers,
 * split CSV lines and supply cell styles and headers. The converters return false for unusable
 * input and then leave the output untouched.
 */
#include "framework/CalibrationText.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include <cfloat>
#include <climits>
#include <cmath>

namespace Tracebench {

namespace {

bool fitsFloat(double d) { return std::isfinite(d) && std::fabs(d) <= double(FLT_MAX); }

bool fitsInt(double d) { return std::isfinite(d) && d > double(INT_MIN) - 1.0 && d < double(INT_MAX) + 1.0; }

} // namespace

bool VariantToFloat(const QVariant& value, float* out)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !fitsFloat(d))
        return false;
    *out = float(d);
    return true;
}

bool VariantToInt(const QVariant& value, int* out)
{
    // A number outside the range is refused before the conversion, which
    // would not say so.
    const int type = value.userType();
    // QVariant rounds a floating value, so 2.7 becomes 3. A value that rounds past the limit, such
    // as 2147483647.5, is caught by the check on v below.
    if ((type == QMetaType::Double || type == QMetaType::Float) && !fitsInt(value.toDouble()))
        return false;
    bool ok = false;
    const qlonglong v = value.toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    return true;
}

bool CsvFieldToFloat(const QByteArray& field, float* out)
{
    bool ok = false;
    const double d = QString::fromLatin1(field).toDouble(&ok);
    if (!ok || !fitsFloat(d))
        return false;
    *out = float(d);
    return true;
}

bool CsvFieldToInt(const QByteArray& field, int* out)
{
    bool ok = false;
    // Cuts the fraction off before the range check, so 2.7 gives 2, unlike a rounded cell value.
    const double d = std::trunc(QString::fromLatin1(field).toDouble(&ok));
    if (!ok || !fitsInt(d))
        return false;
    *out = int(d);
    return true;
}

// Splits at commas outside quotes. Quotes and backslashes stay in the fields, and a quote after a
// backslash does not open or close a quoted part. An empty line gives one empty field, and a
// trailing comma adds one.
QList<QByteArray> SplitCalibrationCsvLine(const QByteArray& line)
{
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (int k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '"' && (k == 0 || line[k - 1] != '\\'))
            quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.append(field);
            field.clear();
            continue;
        }
        field.append(c);
    }
    fields.append(field);
    return fields;
}

QVariant CalibrationCellStyle(int role, bool maskBitSet, bool editable)
{
    switch (role) {
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 10);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight);
    case Qt::BackgroundRole:
        return editable ? QBrush(QGuiApplication::palette().color(QPalette::Base)) : QBrush(Qt::black);
    case Qt::ForegroundRole:
        // Red marks a row whose mask bit is unset, whether or not the cell is editable.
        if (!maskBitSet)
            return QBrush(Qt::red);
        return editable ? QBrush(QGuiApplication::palette().color(QPalette::Text)) : QBrush(Qt::green);
    default:
        return QVariant();
    }
}

// Rows are numbered from 1. The Offset title needs exactly two columns, so a table with gains
// alone shows none.
QVariant CalibrationHeader(int section, Qt::Orientation orientation, int role, int columns)
{
    switch (role) {
    case Qt::DisplayRole:
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section == 0)
            return QCoreApplication::translate("QAbstractItemModel", "Gain");
        if (section == 1 && columns == 2)
            return QCoreApplication::translate("QAbstractItemModel", "Offset");
        return QVariant();
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 8);
    case Qt::TextAlignmentRole:
        return orientation == Qt::Horizontal ? int(Qt::AlignHCenter) : int(Qt::AlignRight);
    default:
        return QVariant();
    }
}

} // namespace Tracebench
