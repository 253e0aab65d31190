#pragma once

#include "models/VRXPlotProxyModel.h"

namespace PlotKit {

// Subtracts, per channel, an offset captured from the newest sample when the
// user zeroes the display. Offsets are kept in the base unit so that a later
// change of units keeps the zero right.
class VRXZeroingProxyModel : public VRXPlotProxyModel
{
    Q_OBJECT

public:
    explicit VRXZeroingProxyModel(QObject* parent = nullptr);
    ~VRXZeroingProxyModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    double doubleData(int row, int column) const override;

public slots:
    void zeroNow();
    void zeroClear();

protected:
    void sourceModelReset() override;

private:
    struct Private;
    Private* d;
};

} // namespace PlotKit
