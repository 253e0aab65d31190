#pragma once

#include "framework/CalibrationRecords.h"
#include "framework/CalibrationText.h"

#include "models/CsvNumbers.h"

#include <QAbstractItemModel>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tracebench {

// A board's gain calibration of N channels as a one-column table: row r is
// channel r's gain; a channel whose mask bit is clear shows red. The table
// edits its own copy of the record; the page sends it when the user asks.
//
// T holds one 32-bit channel mask and N float gains: the mask first, or
// after the gains where CalibrationTraits says so; whatever follows is kept
// as it came and not shown.
template <class T, int N>
class VRXGainCalibrationModel : public QAbstractItemModel
{
public:
    using Record = T;
    static constexpr int Channels = N;
    static constexpr bool MaskAfterGains = CalibrationTraits<T>::maskAfterGains;
    static_assert(N >= 1 && N <= 32, "one mask word");
    static_assert(std::is_trivially_copyable<T>::value, "calibration records are copied as bytes");
    static_assert(sizeof(T) >= size_t(4 + 4 * N), "a mask and N gains");

    explicit VRXGainCalibrationModel(QObject* parent = nullptr, bool editable = true)
        : QAbstractItemModel(parent)
        , m_editable(editable)
    {
        std::memset(&m_record, 0, sizeof m_record);
    }

    void SetCalibration(const T& calibration)
    {
        m_record = calibration;
        emit dataChanged(index(0, 0), index(N - 1, 0));
    }
    const T& Calibration() const { return m_record; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable)
    {
        m_editable = editable;
        emit dataChanged(index(0, 0), index(N - 1, 0));
    }

    float gain(int channel) const
    {
        float g;
        std::memcpy(&g, bytes() + gainAt(channel), sizeof g);
        return g;
    }
    bool maskBit(int channel) const
    {
        uint32_t mask;
        std::memcpy(&mask, bytes() + maskAt, sizeof mask);
        return (mask >> channel) & 1u;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || row < 0 || row >= N || column != 0)
            return QModelIndex();
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : N; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= N || index.column() != 0)
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::number(double(gain(index.row())), 'g', 6);
        return CalibrationCellStyle(role, maskBit(index.row()), m_editable);
    }

    // A text that is no finite number, or one too large for a float, is
    // refused and the gain kept.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (!m_editable || !index.isValid() || index.row() >= N || index.column() != 0
            || (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        float g;
        if (!VariantToFloat(value, &g))
            return false;
        std::memcpy(reinterpret_cast<unsigned char*>(&m_record) + gainAt(index.row()), &g, sizeof g);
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
        return CalibrationHeader(section, orientation, role, 1);
    }

    // "gain" and one line per channel, numbers that read back exactly. The
    // old file stays whole unless every byte went out.
    virtual bool SaveToFile(const QString& fileName) const
    {
        if (fileName.isEmpty())
            return false;
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QByteArray out("gain\n");
        for (int c = 0; c < N; ++c)
            out += PlotKit::csvFloatText(gain(c)) + '\n';
        // flush() before commit(): a short write left in the buffer would go
        // unnoticed by commit().
        return file.write(out) == out.size() && file.flush() && file.commit();
    }

private:
    static constexpr int maskAt = MaskAfterGains ? 4 * N : 0;
    static constexpr int gainAt(int channel) { return (MaskAfterGains ? 0 : 4) + 4 * channel; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(&m_record); }

    T m_record;
    bool m_editable;
};

} // namespace Tracebench
