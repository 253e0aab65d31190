/*
 * Keeps one voltage per row and sits between a view that edits the values and a device that
 * refreshes them. User entries come in through setData, which reduces them to single precision and
 * announces the change; refreshes come in through either SetOutput and reach the rows one by one
 * through setRow. The two paths meet in m_edited: between edit and editingFinished, setRow still
 * stores a new value for that cell but sends no signal for it. The code here sends nothing to the
 * device; callers read the values with Output or Outputs.
 */
#include "tools/V17OutputModel.h"

#include "tools/VoltUnit.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tracebench {

namespace {
const int kValueRole = Qt::UserRole;
const int kDoubleRole = Qt::UserRole + 1;

// The analog outputs of an output record: single-precision floats packed
// behind its leading byte, as many as the record holds.
const int kRecordFloats = int((sizeof(HwLink::V17::VRX_OutputV17) - 1) / sizeof(float));
} // namespace

V17OutputModel::V17OutputModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_outputs(2, 0.0)
{
}

void V17OutputModel::SetNumberOfChannels(int n)
{
    beginResetModel();
    // Rows that remain keep their voltages and added rows start at 0.0; a negative n leaves no
    // rows.
    m_outputs.resize(std::max(0, n));
    // The reset invalidates plain model indexes, so the remembered cell has to be dropped with it.
    m_edited = QModelIndex();
    endResetModel();
}

QModelIndex V17OutputModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_outputs.size() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex V17OutputModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int V17OutputModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_outputs.size();
}

int V17OutputModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool V17OutputModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_outputs.isEmpty();
}

QVariant V17OutputModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() >= m_outputs.size())
        return QVariant();
    const double v = m_outputs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return VoltUnit().format(v);
    case Qt::ToolTipRole:
        return VoltUnit().formatSuffix(v);
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 13);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case kValueRole:
    case kDoubleRole:
        return v;
    default:
        return QVariant();
    }
}

bool V17OutputModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.model() != this
        || index.column() != 0 || index.row() >= m_outputs.size())
        return false;
    bool ok = false;
    const double entered = value.toDouble(&ok);
    // The device keeps single precision; an entry that is no finite number
    // there (text such as "inf", or beyond the float range) is refused.
    const float stored = float(entered);
    if (!ok || !std::isfinite(stored))
        return false;
    // Stores the rounded value, not the typed one: 0.1 becomes about 0.10000000149, the same
    // double SetOutput produces from a record holding that float.
    m_outputs[index.row()] = double(stored);
    emit dataChanged(index, index);
    return true;
}

QVariant V17OutputModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QStringLiteral("DAC (V)");
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags V17OutputModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item and has no flags.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.model() == this)
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled;
}

// The row is not checked here; both SetOutput overloads keep it below the size of m_outputs. An
// invalid m_edited equals no cell, so without an open editor each call emits.
void V17OutputModel::setRow(int row, double value)
{
    m_outputs[row] = value;
    const QModelIndex cell = index(row, 0);
    // The open editor keeps the user's text; the next refresh after it closes shows the device's value.
    if (cell != m_edited)
        emit dataChanged(cell, cell);
}

void V17OutputModel::SetOutput(const HwLink::V17::VRX_OutputV17& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // Rows beyond what the record holds keep their earlier values.
    const int rows = std::min(m_outputs.size(), kRecordFloats);
    for (int i = 0; i < rows; ++i) {
        float v;
        // The floats follow a single byte, row 0 in bytes 1 to 4 and row 1 in bytes 5 to 8, so
        // they are unaligned and must be copied out rather than read through a float pointer.
        std::memcpy(&v, bytes + 1 + 4 * i, sizeof v);
        setRow(i, double(v));
    }
}

void V17OutputModel::SetOutput(const QVector<double>& values)
{
    const int rows = std::min(m_outputs.size(), values.size());
    for (int i = 0; i < rows; ++i)
        setRow(i, values.at(i));
}

void V17OutputModel::edit(const QModelIndex& index)
{
    m_edited = index;
}

void V17OutputModel::editingFinished()
{
    // Emits nothing itself, so a value stored while the editor was open is announced only by a
    // later setRow.
    m_edited = QModelIndex();
}

} // namespace Tracebench
