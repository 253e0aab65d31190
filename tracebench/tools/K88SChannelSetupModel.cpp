/*
 * Shows 32 channels with a check box each and a range shared by two neighbouring rows. SetRanges
 * and SetChannelMask replace their part of the state inside a model reset, so views read the table
 * afresh. Views can change just the check boxes, through setData, and ChannelMask gathers those
 * back into the bit order that SetChannelMask takes.
 */
#include "tools/K88SChannelSetupModel.h"

#include <QFont>

namespace {
// Indexed by range code. Code 0 is the widest range here, the reverse of the K27 table's order.
const char* const kRangeNames[] = {"10 mA", "1 mA", "100 uA", "10 uA"};

// Codes outside 0 to 3 show as the widest range.
int validRange(int code)
{
    return code >= 0 && code <= 3 ? code : 0;
}
} // namespace

K88SChannelSetupModel::K88SChannelSetupModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // All channels start enabled, so ChannelMask of a new model gives all 32 bits set.
    for (bool& on : m_enabled)
        on = true;
    for (int& code : m_pairRange)
        code = 0;
}

QString K88SChannelSetupModel::RangeName(int code)
{
    return QString::fromLatin1(kRangeNames[validRange(code)]);
}

void K88SChannelSetupModel::SetRanges(const int* codes)
{
    beginResetModel();
    // Reads kPairs entries; an unknown code is stored as 0, not kept for later.
    for (int k = 0; k < kPairs; ++k)
        m_pairRange[k] = validRange(codes[k]);
    endResetModel();
}

void K88SChannelSetupModel::SetRanges(const HwLink::K88SRange* codes)
{
    // Copied one by one because an array of the enumeration cannot be passed as an array of int.
    // The other overload then checks the codes and resets the model.
    int values[kPairs];
    for (int k = 0; k < kPairs; ++k)
        values[k] = int(codes[k]);
    SetRanges(values);
}

void K88SChannelSetupModel::SetChannelMask(quint32 mask)
{
    beginResetModel();
    // Bit i belongs to row i: mask 5 enables channels 0 and 2 and disables the others.
    for (int i = 0; i < kChannels; ++i)
        m_enabled[i] = (mask >> i) & 1u;
    endResetModel();
}

quint32 K88SChannelSetupModel::ChannelMask() const
{
    quint32 mask = 0;
    // The unsigned 1u matters for channel 31, where shifting a signed 1 would reach the sign bit.
    for (int i = 0; i < kChannels; ++i)
        if (m_enabled[i])
            mask |= 1u << i;
    return mask;
}

QModelIndex K88SChannelSetupModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= kChannels || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex K88SChannelSetupModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int K88SChannelSetupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kChannels;
}

int K88SChannelSetupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

bool K88SChannelSetupModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

QVariant K88SChannelSetupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Rows 6 and 7 both read m_pairRange[3].
        return index.column() == 0 ? QString() : RangeName(m_pairRange[index.row() / 2]);
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 13);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight);
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return int(m_enabled[index.row()] ? Qt::Checked : Qt::Unchecked);
        // An invalid value, unlike Unchecked, keeps views from drawing a box in the range column.
        return QVariant();
    default:
        return QVariant();
    }
}

bool K88SChannelSetupModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.model() != this || index.column() != 0)
        return false;
    // Views send Qt::Checked as 2 and Qt::Unchecked as 0, so toBool gives the state.
    m_enabled[index.row()] = value.toBool();
    emit dataChanged(index, index);
    return true;
}

QVariant K88SChannelSetupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1, so channel 0 has the header 1.
    if (orientation == Qt::Vertical)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Analog Output");
        if (section == 1)
            return tr("Range");
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter);
    return QVariant();
}

Qt::ItemFlags K88SChannelSetupModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item and has no flags.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.model() == this && index.column() == 0)
        return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled;
}
