// A list of waveforms shown as a device data model, so that tables and the
// scope plot view draw it: column c is waveform c - 1, row 0 the names, row r
// value r - 1, column 0 the sample index. Reads and writes the waveform CSV.
#pragma once

#include "tools/Waveform.h"

#include "models/VRXAbstractDeviceDataModel.h"

#include <QVector>

namespace Tracebench {

class WaveformModel : public PlotKit::VRXAbstractDeviceDataModel
{
    Q_OBJECT

public:
    // Files larger than this are not waveform lists; the load box never reads them.
    static const qint64 kMaxFileSize = 16 * 1024 * 1024;

    explicit WaveformModel(QObject* parent = nullptr);
    ~WaveformModel() override;

    // 0 keeps every waveform; otherwise new ones go first and the last one
    // drops out when the list grows past the maximum.
    void SetMaxWaveforms(int count);
    int MaxWaveforms() const { return m_maxCount; }
    Waveform WaveformAt(int column) const;
    void AddWaveform(const Waveform& waveform);
    QVector<Waveform> Waveforms() const { return m_waveforms; }

    // False, with the model unchanged, for a path that is no readable regular
    // file of at most kMaxFileSize bytes.
    bool LoadCSV(const QString& fileName);
    // Writes nothing when the model holds no waveform.
    void SaveCSV(const QString& fileName) const;

    // The file's text: the names line and one line per value index.
    QByteArray csvText() const;
    // Fields of one line, split at commas outside double quotes.
    static QStringList SplitFields(const QString& line);
    // A name the file can hold: Latin-1, no field or line separator, no
    // quote, and not starting like a number (a digit or '-').
    static bool IsValidName(const QString& name);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant deviceSpecificData(const QModelIndex& index, int role) const override;
    bool isOverrange(int channel, int sample) const override;

    bool SaveDataToFile(const QString& fileName) const override;
    void Clear() override;
    int NumberOfChannels() const override;
    int PlotWidthHintPoints() const override;
    double PlotWidthHint() const override;
    double doubleData(int row, int column) const override;

private:
    int longest() const;

    QVector<Waveform> m_waveforms;
    int m_maxCount = 0;
};

} // namespace Tracebench
