// The samples of one channel table of a device's real-time engine (the map,
// the time-slice database or the row database) as a table, as plot data and
// as a CSV file. Row 0 is the channel header, rows 1.. the samples oldest
// first; column 0 the time, column c channel c - 1. The newest 100,000
// samples are kept in a ring allocated whole at construction.
//
// A memory channel's cell can be edited: the model asks for the new value
// (SetMemoryChannelValue) and the device's later samples bring it.
//
// GUI thread only: samples arrive through queued signals.
#pragma once

#include "tools/RTDatabaseSample.h"

#include "core/VRXRecords.h"
#include "models/VRXAbstractDeviceDataModel.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

#include <boost/circular_buffer.hpp>

namespace Tracebench {

class RTDatabaseModel : public PlotKit::VRXAbstractDeviceDataModel {
    Q_OBJECT

public:
    static constexpr int RING_SIZE = 100000;

    // types: RTChannelType per channel; memoryChannels: the memory-channel
    // number (hardware channel + 1) per channel, 0 for none; timeslice in
    // microseconds. Throws std::bad_alloc when the ring cannot be had.
    RTDatabaseModel(const QVector<int>& types, const QList<QString>& names, const QVector<int>& memoryChannels,
                    quint32 timeslice, QObject* parent = nullptr);
    ~RTDatabaseModel() override;

    // The time-slice database's update rate.
    void SetUpdateRate(quint32 rate);
    // Announces the samples stored while auto update was off.
    void SyncRows();
    // The cell of the newest shown row in the named channel's column (the
    // header cell while no sample is shown); nothing for an unknown name.
    QVariant LatestValue(const QString& name, int role = Qt::DisplayRole) const;

    int SampleCount() const { return int(m_samples.size()); }
    const RTDatabaseSample& Sample(int i) const { return m_samples[size_t(i)]; }

    // Item-model side.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant deviceSpecificData(const QModelIndex& index, int role) const override;
    bool isOverrange(int channel, int sample) const override;

    // Plot side.
    bool SaveDataToFile(const QString& fileName) const override;
    void Clear() override;
    int NumberOfChannels() const override;
    int PlotWidthHintPoints() const override;
    double PlotWidthHint() const override;
    double doubleData(int row, int column) const override;

signals:
    void SetMemoryChannelValue(int memoryChannel, QVariant value);

public slots:
    // Spelled in full, as queued connections by name spell it. (The moc
    // code is compiled in the model's own source: the main window class
    // Tracebench::Tracebench would hide the namespace elsewhere.)
    void AddData(Tracebench::RTDatabaseSample sample);
    // Replaces the content with the rows of a map block and frees the
    // block's value array (the slot owns it).
    void SetData(HwLink::RTMap map);

private:
    QString ValueText(const RTDatabaseSample& sample, int channel) const;
    double Value(const RTDatabaseSample& sample, int channel) const;

    int m_channelCount;
    QVector<int> m_types;
    QList<QString> m_names;
    QVector<int> m_memoryChannels;
    // Column of each name (its first channel): pages look values up by name
    // at every refresh.
    QHash<QString, int> m_columns;
    quint32 m_timeslice;
    quint32 m_updateRate = 0;
    boost::circular_buffer<RTDatabaseSample> m_samples;
    int m_shownRows = 0;
};

} // namespace Tracebench

Q_DECLARE_METATYPE(HwLink::RTMap)
