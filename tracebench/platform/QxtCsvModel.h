// A read-only table of a CSV file: fields split on a separator character,
// double-quoted fields may hold the separator, line breaks and doubled
// quotes; the first line is the header when asked. Rows shorter than the
// widest one read as empty cells.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class QIODevice;

class QxtCsvModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QxtCsvModel(QObject* parent = nullptr);
    QxtCsvModel(const QString& fileName, QObject* parent = nullptr, bool withHeader = false,
                QChar separator = QLatin1Char(','));

    // Replaces the table with the file's (an unreadable file leaves it
    // empty); false when the file cannot be read.
    bool setSource(const QString& fileName, bool withHeader = false, QChar separator = QLatin1Char(','));
    void setSource(QIODevice* file, bool withHeader = false, QChar separator = QLatin1Char(','));

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The records of a CSV text.
    static QVector<QStringList> Parse(const QString& text, QChar separator);

private:
    QStringList _header;
    QVector<QStringList> _rows;
    int _columns = 0;
};
