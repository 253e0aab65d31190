// The analog inputs of a device data model as a small table of latest
// values: one row per input, column 0 its name from the source's header row,
// column 1 its newest value in volts, green on black. The inputs are the
// contiguous source columns first .. first + count - 1. Read-only.
#pragma once

#include "models/VRXLatestPlotDataProxyModel.h"

#include <QPointer>

namespace Tracebench {

class VRXAnalogInProxyModel : public PlotKit::VRXLatestPlotDataProxyModel
{
    Q_OBJECT

public:
    VRXAnalogInProxyModel(int firstColumn, int count, QObject* parent = nullptr);
    ~VRXAnalogInProxyModel() override;

    void setSourceModel(QAbstractItemModel* model) override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection& selection) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The newest value of input row in column 1, 0.0 for any other column
    // and while the source holds no sample.
    virtual double LatestValue(int row, int column) const;
    // The source's samples, as the source writes them.
    virtual bool SaveDataToFile(const QString& fileName) const;

    int firstColumn() const { return m_first; }
    int inputCount() const { return m_count; }

private slots:
    void sourceRowsInserted();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QVector<int>& roles);

private:
    bool hasSample() const;
    int sourceLastRow() const;

    // Not owned; forgotten when it goes away.
    QPointer<QAbstractItemModel> m_source;
    int m_first;
    int m_count;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Tracebench
