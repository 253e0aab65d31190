#pragma once

#include "models/VRXAbstractPlotDataModel.h"
#include "units/MeasurementUnit.h"
#include "units/Units.h"

#include <QAbstractItemModel>
#include <QFont>

namespace PlotKit {

// Base of every table of device samples. Row 0 is the header row (channel
// name, colour, check box), column 0 the sample time, columns 1..N channels,
// rows 1.. samples. Subclasses supply the rows and values.
class VRXAbstractDeviceDataModel : public QAbstractItemModel, public VRXAbstractPlotDataModel
{
    Q_OBJECT
    Q_INTERFACES(PlotKit::VRXAbstractPlotDataModel)

public:
    static const int maxBufferSize = 100000;
    static const int MODEL_MAX_CHANNELS = 256;
    static const Units::MeasurementUnit defaultUnits;
    static const Units::S defaultXUnits;

    explicit VRXAbstractDeviceDataModel(QObject* parent = nullptr);
    ~VRXAbstractDeviceDataModel() override;

    // Item-model side.
    QModelIndex parent(const QModelIndex& index) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual QVariant deviceSpecificData(const QModelIndex& index, int role) const = 0;
    virtual QFont dataFont() const;
    // channel and sample count from 0; channel -1 is the time column.
    virtual bool isOverrange(int channel, int sample) const;

    // Plot side.
    int NumberOfChannels() const override = 0;
    int PlotWidthHintPoints() const override;
    double PlotWidthHint() const override;
    const Units::MeasurementUnit* units() const override;
    const Units::MeasurementUnit* xUnits() const override;
    QwtSeriesData<QPointF>* seriesData(int column, int startRow, int endRow) const override;
    int MaxBufferSize() const override;

    // Sampling period in ms; <= 0 makes every sample due.
    void setPeriod(int milliseconds);
    bool autoUpdate() const;
    void setAutoUpdate(bool on);

public slots:
    virtual void SetUnits(const PlotKit::Units::MeasurementUnit* units);

signals:
    void unitsChanged(const PlotKit::Units::MeasurementUnit* units);

protected:
    // Arrival rule of the thinning subclasses: take a sample only while
    // sampleDue is set, and clear it after taking one when period is not 0.
    int period = 0;
    bool sampleDue = true;

private slots:
    void collectSample();

private:
    bool isChannelShown(int channel) const;
    struct Private;
    Private* d;
};

} // namespace PlotKit
