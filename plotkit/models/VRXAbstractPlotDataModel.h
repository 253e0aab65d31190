#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <qwt_series_data.h>

namespace PlotKit {

namespace Units {
class MeasurementUnit;
}

// What a plot reads from a model: numbers, units and a drawable series.
// Always the second base of a class whose first base is a Qt item model.
// Table shape: row 0 is the header row, column 0 the sample time, columns
// 1..NumberOfChannels the channels, rows 1.. the samples, oldest first.
class VRXAbstractPlotDataModel
{
public:
    VRXAbstractPlotDataModel() = default;
    VRXAbstractPlotDataModel(const VRXAbstractPlotDataModel&) = default;
    VRXAbstractPlotDataModel& operator=(const VRXAbstractPlotDataModel&) = default;

    virtual ~VRXAbstractPlotDataModel();
    virtual bool SaveDataToFile(const QString& fileName) const = 0;
    virtual void Clear() = 0;
    virtual int NumberOfChannels() const;
    virtual int PlotWidthHintPoints() const = 0;
    virtual double PlotWidthHint() const = 0;
    virtual const Units::MeasurementUnit* units() const = 0;
    virtual const Units::MeasurementUnit* xUnits() const = 0;
    // Column 0: time in x units; channel columns: value scaled by units().
    virtual double doubleData(int row, int column) const = 0;
    // A new series over this model; the caller (the curve) owns it.
    virtual QwtSeriesData<QPointF>* seriesData(int column, int startRow, int endRow) const = 0;
    virtual int MaxBufferSize() const = 0;
};

} // namespace PlotKit

Q_DECLARE_INTERFACE(PlotKit::VRXAbstractPlotDataModel, "PlotKit.VRXAbstractPlotDataModel")
