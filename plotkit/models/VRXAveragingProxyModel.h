#pragma once

#include "models/VRXPlotProxyModel.h"

namespace PlotKit {

struct VRXAveragingProxyModelPrivate;

// Replaces every channel value by an exponential running average of depth N:
// a_k = (1 - 1/N) a_(k-1) + (1/N) x_k, starting from the first sample. A
// sample that is not a finite number (a NaN for a missing value) shows as
// itself in its own row and is passed over by the average.
// Averages are computed when the source changes, not when a cell is read.
class VRXAveragingProxyModel : public VRXPlotProxyModel
{
    Q_OBJECT

public:
    explicit VRXAveragingProxyModel(QObject* parent = nullptr);
    ~VRXAveragingProxyModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    double doubleData(int row, int column) const override;
    void Clear() override;

public slots:
    void setAveraging(int depth);

protected:
    void sourceRowsInserted(const QModelIndex& sourceParent, int first, int last) override;
    void sourceRowsRemoved(const QModelIndex& sourceParent, int first, int last) override;
    void sourceModelReset() override;
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) override;

private:
    VRXAveragingProxyModelPrivate* d;
};

} // namespace PlotKit
