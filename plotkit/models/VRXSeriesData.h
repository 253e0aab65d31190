#pragma once

#include <QPointF>
#include <QRectF>
#include <qwt_series_data.h>

namespace PlotKit {

class VRXAbstractPlotDataModel;

// One channel column of a plot model seen as (time, value) points. Keeps no
// copy of the data: every size() and sample() reads the model as it is now.
class VRXSeriesData : public QwtSeriesData<QPointF>
{
public:
    // endRow below startRow or past the model's last row means "to the end".
    VRXSeriesData(const VRXAbstractPlotDataModel* model, int column, int startRow, int endRow);
    VRXSeriesData(const VRXSeriesData& other);
    ~VRXSeriesData() override;

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    // Divisor for every y value; ignored unless > 0.
    void setScale(double s);

protected:
    const VRXAbstractPlotDataModel* model() const;
    int column() const;
    int startRow() const;
    double scale() const;

private:
    VRXSeriesData& operator=(const VRXSeriesData&) = delete;
    struct Private;
    void connectToModel();
    Private* d;
};

} // namespace PlotKit
