// A plot model over a block of a data model's columns: column 0 is the
// source's time column, columns 1 .. count are the source columns first ..
// first + count - 1, rows are the source's rows. What the block proxies
// share: the cell mapping, and changes of the source passed on only for the
// cells the proxy has.
#pragma once

#include "models/VRXPlotProxyModel.h"

#include <QList>
#include <QPointer>

namespace Tracebench {

class ColumnBlockProxyModel : public PlotKit::VRXPlotProxyModel
{
    Q_OBJECT

public:
    ColumnBlockProxyModel(int firstColumn, int count, QObject* parent = nullptr);
    ~ColumnBlockProxyModel() override;

    // Plot models only; the one the proxy holds is ignored.
    void setSourceModel(QAbstractItemModel* model) override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    // Columns past the source's last one continue at source column 1,
    // behind the time column.
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    int firstColumn() const { return m_first; }
    int blockCount() const { return m_count; }

protected:
    // Source cells changed; by default the proxy cells of the changed source
    // columns (the time column, the part of the block) are announced.
    virtual void sourceCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QVector<int>& roles);
    // The proxy column that shows a source column, -1 for none.
    int proxyColumn(int sourceColumn) const;
    // The sample time of a row as the block proxies' time column shows it.
    QString timeText(int row) const { return QString::number(doubleData(row, 0), 'e', 3); }

private slots:
    void cellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void headersChanged(Qt::Orientation orientation, int first, int last);

private:
    const int m_first;
    const int m_count;
    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Tracebench
