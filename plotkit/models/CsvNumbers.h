#pragma once

// Numbers of the data CSV files: each written so that it reads back as the
// very double it was.

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <charconv>

namespace PlotKit {

// Fixed point with 9 decimals while that reads back exactly, otherwise the
// shortest text that does: the file keeps every time as it was measured.
inline QByteArray csvTimeText(double t)
{
    const QByteArray fixed = QByteArray::number(t, 'f', 9);
    if (fixed.toDouble() == t)
        return fixed;
    return QString::number(t, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// The shortest text that reads back exactly.
inline QByteArray csvValueText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// The shortest text that reads back as the same float (0.1f gives "0.1",
// not the 17 digits of the double it widens to). Locale-free.
inline QByteArray csvFloatText(float v)
{
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, v);
    return QByteArray(text, int(end.ptr - text));
}

} // namespace PlotKit
