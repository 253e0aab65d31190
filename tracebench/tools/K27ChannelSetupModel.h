// The four channels of a K27: current range, analog-output scale and
// analog-output value. The values are editable only while the page's
// analog output takes them from the table.
#pragma once

#include <QAbstractItemModel>

namespace Tracebench {

// Rows are channels and columns are the Column values. Input arrays are copied, so the caller's
// arrays need to last just for the call.
class K27ChannelSetupModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Also the number of entries that each of the array setters reads from its pointer.
    static const int kChannels = 4;
    // The numbers are the column positions themselves; index, columnCount and headerData rely on
    // them running from 0 to 2.
    enum Column { RangeColumn = 0, ScaleColumn = 1, ValueColumn = 2 };

    explicit K27ChannelSetupModel(QObject* parent = nullptr);

    void SetRanges(const int* codes);
    void SetOutputScales(const float* scales);
    void SetOutputValues(const float* values);
    void SetOutputValuesEditable(bool editable);

    // This getter and the two below do not check channel, which must be 0 to 3.
    int Range(int channel) const { return m_range[channel]; }
    float OutputScale(int channel) const { return m_scale[channel]; }
    float OutputValue(int channel) const { return m_value[channel]; }
    bool OutputValuesEditable() const { return m_valuesEditable; }

    static QString RangeName(int code);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Call it after the new values are stored, because views read them back during the signal.
    void columnChanged(int column);

    // Holds codes 0 to 3 at all times: SetRanges limits its input and setData refuses other codes.
    int m_range[kChannels];
    float m_scale[kChannels];
    float m_value[kChannels];
    bool m_valuesEditable = false;
};

} // namespace Tracebench
