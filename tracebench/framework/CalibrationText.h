// What every calibration table shares: converting a cell's input and a CSV
// field to a gain or an offset (refusing what is no finite number or does
// not fit), splitting a CSV line, and the look of cells and headers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace Tracebench {

// Stores into out only a finite number that fits a float; returns whether
// it did.
bool VariantToFloat(const QVariant& value, float* out);
// The same for the integer offsets: a whole number that fits 32 bits.
bool VariantToInt(const QVariant& value, int* out);

// A CSV field as a gain or float offset: finite and within float range.
bool CsvFieldToFloat(const QByteArray& field, float* out);
// As an integer offset: the number truncated toward zero (3.9 gives 3,
// -3.9 gives -3), within 32 bits.
bool CsvFieldToInt(const QByteArray& field, int* out);

// Splits at commas outside double quotes. A quote toggles the quoting
// unless a backslash comes before it; quotes and backslashes stay in the
// fields; empty fields count.
QList<QByteArray> SplitCalibrationCsvLine(const QByteArray& line);

// Font, alignment and colours of a calibration cell; invalid for the
// display and edit roles, which the table answers itself.
QVariant CalibrationCellStyle(int role, bool maskBitSet, bool editable);
// The horizontal headers "Gain" and "Offset" (columns 1 or 2), the
// vertical row numbers, fonts and alignment.
QVariant CalibrationHeader(int section, Qt::Orientation orientation, int role, int columns);

} // namespace Tracebench
