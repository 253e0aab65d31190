#pragma once

#include "framework/CalibrationRecords.h"
#include "framework/CalibrationText.h"

#include "models/CsvNumbers.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tracebench {

// A device's calibration of N channels as a table: row r is channel r,
// column 0 its gain, column 1 its offset; a channel whose mask bit is clear
// shows red. The table edits its own copy of the record; the page sends it
// to the device when the user asks.
//
// T is laid out as ceil(N / 32) mask words, N float gains and N offsets
// (floats, or 32-bit integers where CalibrationTraits says so).
template <class T, int N>
class VRXCalibrationModel : public QAbstractItemModel
{
public:
    using Record = T;
    static constexpr int Channels = N;
    static constexpr bool IntegerOffsets = CalibrationTraits<T>::integerOffsets;
    static constexpr int MaskWords = (N + 31) / 32;
    static_assert(std::is_trivially_copyable<T>::value, "calibration records are copied as bytes");
    static_assert(sizeof(T) == size_t(4 * MaskWords + 8 * N), "mask words, gains and offsets");

    explicit VRXCalibrationModel(QObject* parent = nullptr, bool editable = true)
        : QAbstractItemModel(parent)
        , m_editable(editable)
    {
        std::memset(&m_record, 0, sizeof m_record);
    }

    void SetCalibration(const T& calibration)
    {
        m_record = calibration;
        emit dataChanged(index(0, 0), index(N - 1, 1));
    }
    const T& Calibration() const { return m_record; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable)
    {
        m_editable = editable;
        emit dataChanged(index(0, 0), index(N - 1, 1));
    }

    float gain(int channel) const { return read<float>(gainAt(channel)); }
    // The offset as shown (an integer offset converted).
    double offset(int channel) const
    {
        if constexpr (IntegerOffsets)
            return read<int32_t>(offsetAt(channel));
        else
            return read<float>(offsetAt(channel));
    }
    bool maskBit(int channel) const
    {
        return (read<uint32_t>(4 * (channel / 32)) >> (channel % 32)) & 1u;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || row < 0 || row >= N || column < 0 || column >= 2)
            return QModelIndex();
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : N; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= N || index.column() >= 2)
            return QVariant();
        const int channel = index.row();
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const double value = index.column() == 0 ? double(gain(channel)) : offset(channel);
            return QString::number(value, 'g', 6);
        }
        return CalibrationCellStyle(role, maskBit(channel), m_editable);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (!m_editable || !index.isValid() || index.row() >= N || index.column() >= 2
            || (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        const int channel = index.row();
        if (index.column() == 0) {
            float g;
            if (!VariantToFloat(value, &g))
                return false;
            write(gainAt(channel), g);
        } else if constexpr (IntegerOffsets) {
            int o;
            if (!VariantToInt(value, &o))
                return false;
            write(offsetAt(channel), int32_t(o));
        } else {
            float o;
            if (!VariantToFloat(value, &o))
                return false;
            write(offsetAt(channel), o);
        }
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsEnabled;
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (m_editable)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        return CalibrationHeader(section, orientation, role, 2);
    }

    // "gain,offset" and one line per channel, numbers that read back
    // exactly. The old file stays whole unless every byte went out.
    virtual bool SaveToFile(const QString& fileName) const
    {
        if (fileName.isEmpty())
            return false;
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QByteArray out("gain,offset\n");
        for (int c = 0; c < N; ++c) {
            out += PlotKit::csvFloatText(gain(c));
            out += ',';
            if constexpr (IntegerOffsets)
                out += QByteArray::number(read<int32_t>(offsetAt(c)));
            else
                out += PlotKit::csvFloatText(read<float>(offsetAt(c)));
            out += '\n';
        }
        // flush() before commit(): a short write left in the buffer would go
        // unnoticed by commit().
        return file.write(out) == out.size() && file.flush() && file.commit();
    }

    // Reads up to N data lines into rows 0, 1, ...: a line counts when it
    // starts with a digit or "-"; its first field is the gain and its
    // second the offset; a field that is no number keeps the old value.
    // False when the file cannot be read or holds no data line.
    virtual bool LoadFromFile(const QString& fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        int row = 0;
        while (!file.atEnd() && row < N) {
            QByteArray line = file.readLine();
            line.replace('\r', QByteArray()).replace('\n', QByteArray());
            if (line.isEmpty() || !((line[0] >= '0' && line[0] <= '9') || line[0] == '-'))
                continue;
            const QList<QByteArray> fields = SplitCalibrationCsvLine(line);
            float g;
            if (CsvFieldToFloat(fields[0], &g))
                write(gainAt(row), g);
            if (fields.size() > 1) {
                if constexpr (IntegerOffsets) {
                    int o;
                    if (CsvFieldToInt(fields[1], &o))
                        write(offsetAt(row), int32_t(o));
                } else {
                    float o;
                    if (CsvFieldToFloat(fields[1], &o))
                        write(offsetAt(row), o);
                }
            }
            ++row;
        }
        // Only the rows read are announced; a file without one data line
        // loaded nothing, and says so.
        if (row == 0)
            return false;
        emit dataChanged(index(0, 0), index(row - 1, 1));
        return true;
    }

private:
    static constexpr int gainAt(int channel) { return 4 * MaskWords + 4 * channel; }
    static constexpr int offsetAt(int channel) { return 4 * MaskWords + 4 * N + 4 * channel; }

    template <class V>
    V read(int at) const
    {
        V v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(&m_record) + at, sizeof v);
        return v;
    }
    template <class V>
    void write(int at, V v)
    {
        std::memcpy(reinterpret_cast<unsigned char*>(&m_record) + at, &v, sizeof v);
    }

    T m_record;
    bool m_editable;
};

} // namespace Tracebench
