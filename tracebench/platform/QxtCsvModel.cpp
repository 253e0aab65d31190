/*
 * Reads a whole CSV source into memory, parses it into records and serves them to views as a flat
 * table. Both setSource overloads end in one model reset, and parsing comes before it, so views
 * never see half a table. _columns is the width of the widest record, header included, and the
 * lookups fill in for whatever a shorter record lacks.
 */
#include "platform/QxtCsvModel.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

QxtCsvModel::QxtCsvModel(QObject* parent) : QAbstractTableModel(parent) {}

QxtCsvModel::QxtCsvModel(const QString& fileName, QObject* parent, bool withHeader, QChar separator)
    : QAbstractTableModel(parent)
{
    setSource(fileName, withHeader, separator);
}

bool QxtCsvModel::setSource(const QString& fileName, bool withHeader, QChar separator)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        beginResetModel();
        _header.clear();
        _rows.clear();
        _columns = 0;
        endResetModel();
        return false;
    }
    setSource(&file, withHeader, separator);
    return true;
}

// The device must already be open for reading; it is read from its current position to the end and
// stays the caller's.
void QxtCsvModel::setSource(QIODevice* file, bool withHeader, QChar separator)
{
    QTextStream stream(file);
    QVector<QStringList> records = Parse(stream.readAll(), separator);
    beginResetModel();
    _header.clear();
    if (withHeader && !records.isEmpty())
        _header = records.takeFirst();
    _rows = records;
    // A header of 2 names over rows of 3 and 1 fields gives 3 columns.
    _columns = _header.size();
    for (const QStringList& row : _rows)
        _columns = std::max(_columns, row.size());
    endResetModel();
}

// Walks the text once, with quoted telling whether separators and line breaks are plain
// characters. fieldStarted tells an empty quoted field from no field: a line holding just ""
// yields a record with one empty field, a blank line yields none.
QVector<QStringList> QxtCsvModel::Parse(const QString& text, QChar separator)
{
    QVector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // The text "b,""c""" becomes b,"c": each doubled quote adds one and skips its
                // twin, and the last single one closes the field.
                if (i + 1 < length && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a field only at its start; in ab"c it is kept as a character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            record << field;
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < length && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
                record << field;
                records << record;
            }
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The last line may lack a line break; a quote still open at the end keeps the text read so
    // far.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
}

int QxtCsvModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _rows.size();
}

int QxtCsvModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _columns;
}

QVariant QxtCsvModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QStringList& row = _rows.at(index.row());
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

QVariant QxtCsvModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal && section >= 0 && section < _header.size())
        return _header.at(section);
    // Columns beyond the header, and rows, get the base class's numbers, counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags QxtCsvModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
