// A block of a device data model's columns as a plot model of its own: the
// time column and source columns first .. first + count - 1 under names the
// page gives, so that a scope plots only these. Read-only.
#pragma once

#include "tools/ColumnBlockProxyModel.h"

#include <QStringList>

namespace PlotKit {
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Tracebench {

class VRXAuxDataProxyModel : public ColumnBlockProxyModel
{
    Q_OBJECT

public:
    VRXAuxDataProxyModel(int firstColumn, int count, const QStringList& names, QObject* parent = nullptr);
    ~VRXAuxDataProxyModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Saving and clearing reach the source, whose samples these are.
    double doubleData(int row, int column) const override;

    QStringList names() const { return m_names; }

signals:
    // For views that follow a unit change; the proxy itself never emits it.
    void unitsChanged(const PlotKit::Units::MeasurementUnit* units);

private:
    QStringList m_names;
};

} // namespace Tracebench
