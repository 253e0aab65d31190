// What the proxies that show a block of a data model's columns share: proxy
// column 0 is the source's time column, proxy columns 1 .. count are the
// source columns first .. first + count - 1, rows are the source's rows.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QVector>

namespace Tracebench {
namespace ColumnBlock {

// The source cell behind proxy cell (row, column). Columns past the
// source's last one continue at source column 1, behind the time column.
QModelIndex toSource(const QAbstractItemModel* source, int row, int column, int first);

// The proxy column that shows source column sourceColumn, -1 for none.
int fromSourceColumn(int sourceColumn, int first, int count);

// The source of a block proxy built on the one-to-one plot proxy, whose
// base passes cell and header changes on at the source's column numbers:
// the link cuts those and gives the changes to the proxy's own handlers.
class SourceLink
{
public:
    SourceLink() = default;
    SourceLink(const SourceLink&) = delete;
    SourceLink& operator=(const SourceLink&) = delete;
    ~SourceLink() { release(); }

    QAbstractItemModel* model() const { return m_model; }
    // A plot model that the proxy does not hold yet.
    bool accepts(QAbstractItemModel* model) const;
    // Before the base takes the model, so that the proxy maps through it
    // while the base resets.
    void hold(QAbstractItemModel* model);

    // After the base took the model. Header changes of the source's columns
    // announce all of the proxy's; its rows are the source's.
    template <class Proxy>
    void attach(Proxy* proxy, void (Proxy::*cells)(const QModelIndex&, const QModelIndex&, const QVector<int>&))
    {
        if (!m_model)
            return;
        detach(proxy);
        m_connections << QObject::connect(m_model.data(), &QAbstractItemModel::dataChanged, proxy, cells)
                      << QObject::connect(m_model.data(), &QAbstractItemModel::headerDataChanged, proxy,
                                          [proxy](Qt::Orientation orientation, int first, int last) {
                                              if (orientation == Qt::Horizontal) {
                                                  first = 0;
                                                  last = proxy->columnCount() - 1;
                                              }
                                              emit proxy->headerDataChanged(orientation, first, last);
                                          });
    }

private:
    void detach(QObject* proxy);
    void release();

    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace ColumnBlock
} // namespace Tracebench
