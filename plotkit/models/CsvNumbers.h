#pragma once

// Numbers of the data CSV files: each written so that it reads back as the
// very double it was.

#include <QByteArray>
#include <QLocale>
#include <QString>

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

} // namespace PlotKit
