#pragma once

#include "models/VRXAbstractDeviceDataModel.h"

namespace PlotKit {

// One channel of (time, value) samples in two rings of maxBufferSize entries.
// A full ring drops its oldest sample for each new one.
class VRXSingleChannelDataModel : public VRXAbstractDeviceDataModel
{
    Q_OBJECT
    Q_PROPERTY(QString channel READ channelName WRITE setChannelName)

public:
    explicit VRXSingleChannelDataModel(QObject* parent = nullptr);
    ~VRXSingleChannelDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    QVariant deviceSpecificData(const QModelIndex& index, int role) const override;
    bool isOverrange(int channel, int sample) const override;

    int NumberOfChannels() const override;
    double doubleData(int row, int column) const override;
    int PlotWidthHintPoints() const override;
    void setPlotWidthHintPoints(int points);
    void Clear() override;
    bool SaveDataToFile(const QString& fileName) const override;

    QString channelName() const;

    // Announces, in one step, the samples added while auto update was off.
    void UpdateView();

public slots:
    // A time of 0 starts a new acquisition: the model is cleared and the
    // sample kept. A repeated time is dropped.
    void AddData(double time, double value);
    void setChannelName(const QString& name);

private:
    struct Private;
    Private* d;
};

} // namespace PlotKit
