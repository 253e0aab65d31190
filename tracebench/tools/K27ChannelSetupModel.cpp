/*
 * Keeps range, scale and value of four channels as a flat table. The Set functions store whole
 * columns and announce them through columnChanged; edits from a view come in through setData,
 * which checks the input before it stores and announces one cell. data turns the same arrays into
 * text or plain numbers, and m_valuesEditable takes effect through flags.
 */
#include "tools/K27ChannelSetupModel.h"

#include <QFont>

#include <cmath>

namespace Tracebench {

namespace {
// Indexed by range code, so the limit 3 in validRange and setData must follow the length of this
// list.
const char* const kRangeNames[] = {"1 uA", "10 uA", "100 uA", "1 mA"};
// Under this role data gives the stored number, not its text rounded to three digits.
const int kDoubleRole = Qt::UserRole + 1;

// Codes above 3 show as the widest range, codes below 0 as the narrowest.
int validRange(int code)
{
    return code < 0 ? 0 : code > 3 ? 3 : code;
}

QString floatText(float v)
{
    // Three significant digits: 0.12345 shows as 0.123 and 12345 as 1.23e+04.
    return QString::number(double(v), 'g', 3);
}
} // namespace

K27ChannelSetupModel::K27ChannelSetupModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    for (int i = 0; i < kChannels; ++i) {
        m_range[i] = 0;
        m_scale[i] = 0.0f;
        m_value[i] = 0.0f;
    }
}

QString K27ChannelSetupModel::RangeName(int code)
{
    return QString::fromLatin1(kRangeNames[validRange(code)]);
}

void K27ChannelSetupModel::columnChanged(int column)
{
    // column must be 0 to 2; for another one index gives invalid indexes and the signal names no
    // cells.
    emit dataChanged(index(0, column), index(kChannels - 1, column));
}

void K27ChannelSetupModel::SetRanges(const int* codes)
{
    // Limited before storing, so 7 is kept as 3 and -1 as 0, and Range later returns the limited
    // code.
    for (int i = 0; i < kChannels; ++i)
        m_range[i] = validRange(codes[i]);
    columnChanged(RangeColumn);
}

void K27ChannelSetupModel::SetOutputScales(const float* scales)
{
    for (int i = 0; i < kChannels; ++i)
        m_scale[i] = scales[i];
    columnChanged(ScaleColumn);
}

void K27ChannelSetupModel::SetOutputValues(const float* values)
{
    for (int i = 0; i < kChannels; ++i)
        m_value[i] = values[i];
    columnChanged(ValueColumn);
}

void K27ChannelSetupModel::SetOutputValuesEditable(bool editable)
{
    if (editable == m_valuesEditable)
        return;
    m_valuesEditable = editable;
    // Just the flags have changed, but the signal makes attached views ask for the column again.
    columnChanged(ValueColumn);
}

QModelIndex K27ChannelSetupModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= kChannels || column < 0 || column > 2)
        return QModelIndex();
    // Row and column identify a cell completely, so the index carries no pointer.
    return createIndex(row, column);
}

QModelIndex K27ChannelSetupModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int K27ChannelSetupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kChannels;
}

int K27ChannelSetupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

bool K27ChannelSetupModel::hasChildren(const QModelIndex& parent) const
{
    // The invisible root has children and the cells have none, which keeps the table flat for tree
    // views.
    return !parent.isValid();
}

QVariant K27ChannelSetupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int r = index.row();
    const int c = index.column();
    // For the range column this picks up the output value, which the cases below then leave
    // unused.
    const float v = c == ScaleColumn ? m_scale[r] : m_value[r];
    switch (role) {
    case Qt::DisplayRole:
        return c == RangeColumn ? QVariant(RangeName(m_range[r])) : QVariant(floatText(v));
    case Qt::EditRole:
        return c == RangeColumn ? QVariant(m_range[r]) : QVariant(floatText(v));
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 10);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight);
    case kDoubleRole:
        return c == RangeColumn ? QVariant(m_range[r]) : QVariant(v);
    default:
        return QVariant();
    }
}

bool K27ChannelSetupModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.model() != this)
        return false;
    const int r = index.row();
    bool ok = false;
    if (index.column() == RangeColumn) {
        const int code = value.toInt(&ok);
        // Unlike SetRanges, an edit outside 0 to 3 is refused rather than limited; the old range
        // stays and no signal goes out.
        if (!ok || code < 0 || code > 3)
            return false;
        m_range[r] = code;
    } else {
        const float v = value.toFloat(&ok);
        // A value that is no finite number would go to the device as it is.
        if (!ok || !std::isfinite(v))
            return false;
        (index.column() == ScaleColumn ? m_scale : m_value)[r] = v;
    }
    // Sent after the new value is stored, since views read the cell back during the signal.
    emit dataChanged(index, index);
    return true;
}

QVariant K27ChannelSetupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical)
            return QAbstractItemModel::headerData(section, orientation, role);
        switch (section) {
        case RangeColumn:
            return tr("Range ");
        case ScaleColumn:
            return tr("Out. Scale");
        case ValueColumn:
            return tr("Out. Value");
        default:
            return QVariant();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return int(orientation == Qt::Horizontal ? Qt::AlignHCenter : Qt::AlignRight);
    return QVariant();
}

Qt::ItemFlags K27ChannelSetupModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    // Without the enabled and selectable flags, views show the locked value column as disabled and
    // open no editor on it.
    if (index.column() == ValueColumn && !m_valuesEditable)
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

} // namespace Tracebench
