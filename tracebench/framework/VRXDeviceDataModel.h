#pragma once

#include "framework/DeviceDataTraits.h"

#include "models/CsvNumbers.h"
#include "models/VRXAbstractDeviceDataModel.h"
#include "units/MeasurementUnit.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QSaveFile>
#include <QString>

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace Tracebench {

// The last 100,000 samples of one device as a table (row 0 the channel
// header, column 0 the time, row r sample r - 1, oldest first), as plot data
// and as the data CSV. T is the device library's sample record, read through
// its DeviceDataTraits layout; N its channel count. The ring is allocated
// whole here, so streaming samples never allocates; a ring that cannot be
// allocated throws std::bad_alloc out of the constructor.
//
// All of it runs on the GUI thread: samples come in through the buffered
// models' queued AddData slots.
template <class T, int N>
class VRXDeviceDataModel : public PlotKit::VRXAbstractDeviceDataModel
{
public:
    using Record = T;
    using Traits = DeviceDataTraits<T>;
    static constexpr int Channels = N;
    static constexpr const DeviceRecordLayout& Layout = Traits::layout;
    static_assert(Traits::channels == N, "channel count of the record");
    static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

    explicit VRXDeviceDataModel(QObject* parent = nullptr)
        : PlotKit::VRXAbstractDeviceDataModel(parent)
        , m_ring(size_t(maxBufferSize))
    {
        for (int c = 0; c < N; ++c)
            m_valueOffsets[c] = ValueOffset<T>(c);
    }

    // Item-model side.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || row < 0 || column < 0 || column > N || row > m_shownRows)
            return QModelIndex();
        return createIndex(row, column);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_shownRows + 1;
    }

    QVariant deviceSpecificData(const QModelIndex& index, int role) const override
    {
        const int row = index.row();
        const int column = index.column();
        if (!index.isValid() || column > N || (row == 0 && column == 0))
            return QVariant();
        const int sample = row - 1 - pendingDrops();
        if (row > 0 && (sample < 0 || sample >= storedRows()))
            return QVariant(); // a row that left the ring, or none at all
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (row == 0)
                return channelLabel(column);
            if (column == 0)
                return timeText(sample);
            return unitText(channelValue(sample, column - 1), false);
        case Qt::ToolTipRole:
            if (row == 0)
                return QVariant();
            if (column == 0)
                return timeText(sample);
            return unitText(channelValue(sample, column - 1), true);
        case Qt::UserRole + 1:
            return doubleData(row, column);
        default:
            return QVariant();
        }
    }

    // channel from 0; sample is a row's sample (row - 1), which is its ring
    // position while no rows are pending. Nothing outside the ring is over
    // range.
    bool isOverrange(int channel, int sample) const override
    {
        const int position = sample - pendingDrops();
        if (position < 0 || position >= storedRows())
            return false;
        return RecordBytes::maskBit(&m_ring[size_t(position)], Layout.overrangeBits, channel);
    }

    // Plot side.
    bool SaveDataToFile(const QString& fileName) const override
    {
        if (Layout.writer == DataCsvWriter::Nothing || fileName.isEmpty())
            return false;
        return writeStandardCsv(fileName);
    }

    void Clear() override
    {
        beginResetModel();
        m_shownRows = 0;
        m_droppedRows = 0;
        m_ring.clear();
        endResetModel();
    }

    int NumberOfChannels() const override { return N; }

    int PlotWidthHintPoints() const override
    {
        return m_plotWidthHint != 0 ? m_plotWidthHint : VRXAbstractDeviceDataModel::PlotWidthHintPoints();
    }

    // Columns past the channels (the proxies pass 2000 and up here) and rows
    // without a stored sample answer 0.
    double doubleData(int row, int column) const override
    {
        if (row < 0 || column < 0 || column > N)
            return 0.0;
        if (row == 0)
            return column;
        const int sample = row - 1 - pendingDrops();
        if (sample < 0 || sample >= storedRows())
            return 0.0;
        if (column == 0)
            return RecordBytes::time(&m_ring[size_t(sample)]);
        const double raw = channelValue(sample, column - 1);
        const PlotKit::Units::MeasurementUnit* unit = units();
        return unit ? unit->scale(raw) : raw;
    }

    // Stored sample i, 0 the oldest; callers keep 0 <= i < SampleCount().
    const T* Sample(int i) const { return &m_ring[size_t(i)]; }
    int SampleCount() const { return int(m_ring.size()); }

    // Tells the views, in at most two blocks, what changed while auto update
    // was off: the rows that left the top, then the new rows at the bottom.
    void SyncRows()
    {
        const int gone = pendingDrops();
        if (gone > 0) {
            beginRemoveRows(QModelIndex(), 1, gone);
            m_shownRows -= gone;
            m_droppedRows = 0;
            endRemoveRows();
        }
        m_droppedRows = 0;
        const int stored = int(m_ring.size());
        if (m_shownRows < stored) {
            beginInsertRows(QModelIndex(), m_shownRows + 1, stored);
            m_shownRows = stored;
            endInsertRows();
        }
    }

    // The local date and time as the data CSV heads show it.
    static QString CurrentDateText()
    {
        return QDateTime::currentDateTime().toString(QStringLiteral("dd MMM yyyy hh:mm"));
    }

    void setPlotWidthHintPoints(int points) { m_plotWidthHint = points; }
    QString ipAddress() const { return m_ipAddress; }
    void setIPAddress(const QString& address) { m_ipAddress = address; }
    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& name) { m_deviceName = name; }

protected:
    // The arrival rule of the buffered models' AddData slots.
    void AddSample(const T& sample)
    {
        if (!AcceptsRecord(sample))
            return;
        if (RecordBytes::time(&sample) == 0.0)
            Clear(); // a new acquisition starts
        if (!sampleDue)
            return;
        if (period > 0)
            sampleDue = false;
        if (!m_ring.empty() && repeats(m_ring.back(), sample))
            return;

        const bool full = m_ring.full();
        if (autoUpdate()) {
            // Rows stored while auto update was off are announced first, so
            // that the single-row announcements below match what views hold.
            if (m_droppedRows > 0 || m_shownRows < int(m_ring.size()))
                SyncRows();
            if (full) {
                beginRemoveRows(QModelIndex(), 1, 1);
                m_ring.pop_front();
                --m_shownRows;
                endRemoveRows();
            }
            beginInsertRows(QModelIndex(), m_shownRows + 1, m_shownRows + 1);
            m_ring.push_back(sample);
            ++m_shownRows;
            endInsertRows();
            return;
        }
        if (full && m_shownRows > 0 && m_droppedRows < unsigned(maxBufferSize))
            ++m_droppedRows;
        m_ring.push_back(sample); // a full ring overwrites its oldest sample
    }

    // Channel c (from 0) of stored sample s as the record holds it.
    double channelValue(int sample, int channel) const
    {
        return RecordValue(m_ring[size_t(sample)], m_valueOffsets[channel]);
    }

    // Where cells and plots read each channel; a model that shows another
    // set of values (the K27's uncompensated currents) points them there.
    int m_valueOffsets[N];

private:
    int storedRows() const { return int(m_ring.size()); }

    // Rows the views know whose samples have left the ring since the last
    // SyncRows: row r shows sample r - 1 - pendingDrops(), so each row keeps
    // its sample until the views are told, and those rows show nothing.
    int pendingDrops() const { return int(std::min<unsigned>(m_droppedRows, unsigned(m_shownRows))); }

    static bool repeats(const T& newest, const T& sample)
    {
        const int first = ValueOffset<T>(0);
        return RecordBytes::field(&newest, Layout.triggerCount) == RecordBytes::field(&sample, Layout.triggerCount)
               && RecordValue(newest, first) == RecordValue(sample, first);
    }

    static QString channelLabel(int column)
    {
        if (Layout.label == ChannelLabel::Letter)
            return QString(QChar(char16_t(u'A' + (column - 1) % 26)));
        return QString::number(column);
    }

    QString timeText(int sample) const
    {
        return QString::number(RecordBytes::time(&m_ring[size_t(sample)]), 'e', 3);
    }

    QString unitText(double value, bool withSuffix) const
    {
        const PlotKit::Units::MeasurementUnit* unit = units();
        if (!unit)
            return QString::number(value);
        return withSuffix ? unit->formatSuffix(value) : unit->format(value);
    }

    // The standard data CSV: the head, the header and one line per row the
    // views know, every field ending in a comma; each number reads back
    // exactly.
    // Written to a temporary file that replaces the old one only when every
    // byte went out.
    bool writeStandardCsv(const QString& fileName) const { return writeCsv(fileName, true, -1); }

protected:
    // The data CSV: with or without its date, name and address lines, and
    // with a last "digitals" column of the sample byte at digitalsAt (none
    // when it is below 0).
    bool writeCsv(const QString& fileName, bool headed, int digitalsAt) const
    {
        if (fileName.isEmpty())
            return false;
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QByteArray out;
        out.reserve(kChunk + 8192);
        if (headed) {
            out += "Date: " + CurrentDateText().toUtf8() + '\n';
            if (!m_deviceName.isEmpty())
                out += "Device Name: " + m_deviceName.toUtf8() + '\n';
            if (!m_ipAddress.isEmpty())
                out += "IP Address: " + m_ipAddress.toUtf8() + '\n';
        }
        out += "timestamp(s),triggercount,overrange,";
        for (int k = 1; k <= N; ++k)
            out += "channel_" + QByteArray::number(k) + ',';
        if (digitalsAt >= 0)
            out += "digitals";
        out += '\n';

        char number[32];
        const int rows = m_shownRows - pendingDrops(); // the rows the views know, oldest first
        for (int s = 0; s < rows; ++s) {
            const T& sample = m_ring[size_t(s)];
            out += PlotKit::csvTimeText(RecordBytes::time(&sample));
            out += ',';
            out += QByteArray::number(RecordBytes::field(&sample, Layout.triggerCount));
            out += ',';
            const uint32_t overrange = (RecordBytes::field(&sample, Layout.csvOverrange) >> Layout.csvOverrangeShift)
                                       & Layout.csvOverrangeMask;
            out += QByteArray::number(overrange);
            out += ',';
            for (int c = 0; c < N; ++c) {
                // The text of PlotKit::csvFloatText, without a buffer per value.
                const int at = ValueOffset<T>(c);
                const std::to_chars_result end =
                    Layout.values == ChannelValue::Count
                        ? std::to_chars(number, number + sizeof number, RecordBytes::u32(&sample, at))
                        : std::to_chars(number, number + sizeof number, RecordBytes::f32(&sample, at));
                out.append(number, int(end.ptr - number));
                out += ',';
            }
            if (digitalsAt >= 0)
                out += QByteArray::number(reinterpret_cast<const unsigned char*>(&sample)[digitalsAt]);
            out += '\n';
            if (out.size() >= kChunk) {
                if (file.write(out) != out.size())
                    return false;
                out.resize(0);
            }
        }
        // flush() before commit(): a short write left in the buffer would go
        // unnoticed by commit().
        return file.write(out) == out.size() && file.flush() && file.commit();
    }

private:
    static constexpr int kChunk = 1 << 20;

    boost::circular_buffer<T> m_ring;
    int m_shownRows = 0;
    unsigned m_droppedRows = 0;
    int m_plotWidthHint = 0;
    QString m_ipAddress;
    QString m_deviceName;
};

} // namespace Tracebench
