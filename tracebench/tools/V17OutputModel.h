// Analog output voltages, one editable row each: the V17 board's DACs and the
// analog outputs the K88S, Q77 and Q99 pages show the same way. A refresh
// writes the device's values without disturbing the cell being edited.
#pragma once

#include "boards/V17/V17.h"

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QVector>

namespace Tracebench {

class V17OutputModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit V17OutputModel(QObject* parent = nullptr);

    void SetNumberOfChannels(int n);
    int NumberOfChannels() const { return m_outputs.size(); }
    double Output(int row) const { return m_outputs.value(row); }
    QVector<double> Outputs() const { return m_outputs; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    void SetOutput(const HwLink::V17::VRX_OutputV17& record);
    void SetOutput(const QVector<double>& values);
    void edit(const QModelIndex& index);
    void editingFinished();

private:
    void setRow(int row, double value);

    QVector<double> m_outputs;
    QModelIndex m_edited;
};

} // namespace Tracebench
