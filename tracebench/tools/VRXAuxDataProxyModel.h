// A block of a device data model's columns as a plot model of its own: the
// time column and source columns first .. first + count - 1 under names the
// page gives, so that a scope plots only these. Read-only.
#pragma once

#include "tools/ColumnBlock.h"

#include "models/VRXPlotProxyModel.h"

#include <QStringList>

namespace PlotKit {
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Tracebench {

class VRXAuxDataProxyModel : public PlotKit::VRXPlotProxyModel
{
    Q_OBJECT

public:
    VRXAuxDataProxyModel(int firstColumn, int count, const QStringList& names, QObject* parent = nullptr);
    ~VRXAuxDataProxyModel() override;

    void setSourceModel(QAbstractItemModel* model) override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Saving and clearing reach the source, whose samples these are.
    double doubleData(int row, int column) const override;

    int firstColumn() const { return m_first; }
    QStringList names() const { return m_names; }

signals:
    // For views that follow a unit change; the proxy itself never emits it.
    void unitsChanged(const PlotKit::Units::MeasurementUnit* units);

private slots:
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QVector<int>& roles);

private:
    int m_first;
    int m_count;
    QStringList m_names;
    ColumnBlock::SourceLink m_link;
};

} // namespace Tracebench
