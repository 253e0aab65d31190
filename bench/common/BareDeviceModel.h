// The reference device model of the model benchmarks: a ring of samples
// (time + one float per channel) in one allocation, announcing rows as a
// page's model does, with nothing else (no record layout, no arrival rule).
#pragma once

#include "models/VRXAbstractDeviceDataModel.h"
#include "units/MeasurementUnit.h"

#include <algorithm>
#include <vector>

namespace BenchCommon {

// Keeps the newest kCapacity samples in preallocated arrays used as a ring and shows them to views
// as table rows below a header row 0. AddData stores a sample and, with auto update on, announces
// it at once; with it off, the change waits for SyncRows. Hence m_count tells what is stored,
// m_shown what views were told, and m_dropped what was overwritten since the last SyncRows.
// Readers reach the arrays through slot(), which counts from the oldest sample at m_head.
template <int Channels>
class BareDeviceModel : public PlotKit::VRXAbstractDeviceDataModel
{
public:
    static const int kCapacity = PlotKit::VRXAbstractDeviceDataModel::maxBufferSize;

    BareDeviceModel()
        : m_times(size_t(kCapacity)), m_values(size_t(kCapacity) * Channels)
    {
    }

    void AddData(double time, const float* values)
    {
        if (m_count == kCapacity) {
            // Oldest sample leaves first; a quiet model tells views later.
            if (autoUpdate() && m_shown > 0) {
                beginRemoveRows(QModelIndex(), 1, 1);
                m_head = (m_head + 1) % kCapacity;
                --m_count;
                --m_shown;
                endRemoveRows();
            } else {
                m_head = (m_head + 1) % kCapacity;
                --m_count;
                ++m_dropped;
            }
        }
        // The slot after the newest sample. In a full ring one sample has just left, so this is
        // the slot it freed.
        const size_t slot = size_t((m_head + m_count) % kCapacity);
        if (autoUpdate())
            beginInsertRows(QModelIndex(), m_shown + 1, m_shown + 1);
        m_times[slot] = time;
        std::copy(values, values + Channels, m_values.begin() + long(slot * Channels));
        ++m_count;
        if (autoUpdate()) {
            ++m_shown;
            endInsertRows();
        }
    }

    // Announces what changed since the last refresh in at most two steps.
    void SyncRows()
    {
        // Samples that came and went between two refreshes were never announced: with 10 rows
        // shown and 30 dropped, only 10 are removed.
        const int gone = std::min(m_dropped, m_shown);
        if (gone > 0) {
            beginRemoveRows(QModelIndex(), 1, gone);
            m_shown -= gone;
            endRemoveRows();
        }
        m_dropped = 0;
        // After 150 adds to a full, fully shown ring of N, rows 1 to 150 went above and rows N-149
        // to N are inserted here.
        if (m_shown < m_count) {
            beginInsertRows(QModelIndex(), m_shown + 1, m_count);
            m_shown = m_count;
            endInsertRows();
        }
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_shown + 1;
    }
    QVariant deviceSpecificData(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        if (index.row() == 0)
            return QString("Ch %1").arg(index.column());
        if (index.column() == 0)
            return QString::number(doubleData(index.row(), 0), 'e', 3);
        return units()->format(raw(index.row(), index.column()));
    }
    int NumberOfChannels() const override { return Channels; }
    double doubleData(int row, int column) const override
    {
        if (row == 0)
            return column;
        if (column == 0)
            return m_times[slot(row)];
        return units()->scale(raw(row, column));
    }
    void Clear() override
    {
        beginResetModel();
        m_head = m_count = m_shown = m_dropped = 0;
        endResetModel();
    }
    bool SaveDataToFile(const QString&) const override { return false; }

private:
    // Row 1 is the oldest sample. Row 0 has no slot, so callers must handle the header first.
    size_t slot(int row) const { return size_t((m_head + row - 1) % kCapacity); }
    // Column 0 is the time, kept apart, so column 1 reads the first float of the slot.
    double raw(int row, int column) const { return m_values[slot(row) * Channels + size_t(column - 1)]; }

    std::vector<double> m_times;
    std::vector<float> m_values;
    int m_head = 0, m_count = 0, m_shown = 0, m_dropped = 0;
};

} // namespace BenchCommon
