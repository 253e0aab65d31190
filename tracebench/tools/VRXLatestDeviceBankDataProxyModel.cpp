/*
 * Presents a table of channels as a table of banks, where row b stands for source rows b * size up
 * to, but not including, (b + 1) * size. Nothing is cached: sums and check states are worked out
 * from the source each time a view asks, and checking a bank writes to its channels. A change of
 * bank size or source model, or a reset of the source, resets this model, since each can change
 * the number of banks. Changed source data only announces the sum column again.
 */
#include "tools/VRXLatestDeviceBankDataProxyModel.h"

#include "models/VRXAbstractDeviceDataModel.h"
#include "units/MeasurementUnit.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>

namespace Tracebench {

namespace {

// Must be the role number under which the source model hands out a channel's plain numeric value;
// the sums are built from it.
constexpr int kPlotRole = Qt::UserRole + 1;

} // namespace

VRXLatestDeviceBankDataProxyModel::VRXLatestDeviceBankDataProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

VRXLatestDeviceBankDataProxyModel::~VRXLatestDeviceBankDataProxyModel() = default;

void VRXLatestDeviceBankDataProxyModel::SetBankSize(int size)
{
    // A bank of no channels would divide by zero.
    if (size < 1)
        return;
    // A new size changes the row count and the range behind every row, so views must drop all they
    // hold.
    beginResetModel();
    m_bankSize = size;
    endResetModel();
}

void VRXLatestDeviceBankDataProxyModel::SetBankSize(const QString& text)
{
    bool ok = false;
    const int size = text.toInt(&ok, 10);
    // Text such as "abc" or "12.5" fails to parse and keeps the current size. "0" parses, but the
    // other overload turns it down.
    if (ok)
        SetBankSize(size);
}

// One past the bank's last source row, cut to what the source has. With 40 rows and size 16, bank
// 1 ends at 32, while bank 2 would end at 48 and is cut to 40. Needs a source model.
int VRXLatestDeviceBankDataProxyModel::EndRow(int bank) const
{
    return std::min(FirstRow(bank + 1), sourceModel()->rowCount());
}

void VRXLatestDeviceBankDataProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Setting the same model again must not connect its signals a second time.
    if (model == sourceModel())
        return;
    beginResetModel();
    // Drops just the connections made below, so the previous model can no longer reset or refresh
    // this one.
    for (const QMetaObject::Connection& connection : qAsConst(m_connections))
        disconnect(connection);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        using M = QAbstractItemModel;
        using P = VRXLatestDeviceBankDataProxyModel;
        m_connections << connect(model, &M::dataChanged, this, &P::UpdateData)
                      << connect(model, &M::headerDataChanged, this, &P::UpdateHeaders)
                      // The source's rows follow its own source: the banks
                      // are counted again with them.
                      << connect(model, &M::modelAboutToBeReset, this, &P::beginResetModel)
                      << connect(model, &M::modelReset, this, &P::endResetModel);
    }
    endResetModel();
}

void VRXLatestDeviceBankDataProxyModel::UpdateData()
{
    const int rows = rowCount();
    // With less than one full bank there are no rows, and the indexes for the signal would be
    // invalid.
    if (rows > 0)
        emit dataChanged(index(0, 1), index(rows - 1, 1));
}

void VRXLatestDeviceBankDataProxyModel::UpdateHeaders()
{
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

QModelIndex VRXLatestDeviceBankDataProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!sourceModel() || parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= 2)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex VRXLatestDeviceBankDataProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int VRXLatestDeviceBankDataProxyModel::rowCount(const QModelIndex& parent) const
{
    if (!sourceModel() || parent.isValid())
        return 0;
    // Integer division leaves out the remainder: 70 channels in banks of 16 give 4 rows, and
    // channels 64 to 69 belong to none.
    return sourceModel()->rowCount() / m_bankSize;
}

int VRXLatestDeviceBankDataProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QModelIndex VRXLatestDeviceBankDataProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid())
        return QModelIndex();
    // A bank maps to its first channel, so mapping there and back is not one to one: with size 16,
    // source row 20 maps to bank 1, which maps back to row 16.
    return sourceModel()->index(proxyIndex.row() * m_bankSize, proxyIndex.column());
}

QModelIndex VRXLatestDeviceBankDataProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceModel() || !sourceIndex.isValid())
        return QModelIndex();
    // A channel beyond the last full bank gets an invalid index, because index() rejects the row.
    return index(sourceIndex.row() / m_bankSize, sourceIndex.column());
}

QVariant VRXLatestDeviceBankDataProxyModel::data(const QModelIndex& index, int role) const
{
    if (!sourceModel() || !index.isValid())
        return QVariant();
    const int bank = index.row();
    const bool sum = index.column() == 1;
    switch (role) {
    case Qt::DisplayRole:
        if (!sum)
            return QStringLiteral("%1 - %2").arg(FirstRow(bank)).arg(FirstRow(bank + 1));
        {
            // A value that is missing or not a number converts to 0 and adds nothing. The sum is
            // shown with six significant digits, so 1234567 reads 1.23457e+06.
            double total = 0.0;
            for (int r = FirstRow(bank); r < EndRow(bank); ++r)
                total += sourceModel()->index(r, 1).data(kPlotRole).toDouble();
            return QString::number(total, 'g', 6);
        }
    case Qt::FontRole:
        return sum ? QFont(QStringLiteral("Arial"), 12) : QFont(QStringLiteral("Arial"), 10, 63);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return sum ? QBrush(Qt::black) : QBrush(Qt::lightGray);
    case Qt::ForegroundRole:
        return sum ? QBrush(QColor(0, 255, 0)) : QBrush(Qt::black);
    case Qt::CheckStateRole: {
        if (sum)
            return QVariant();
        // The first channel's state, unless checked and unchecked mix.
        int state = -1;
        // Here -1 means no channel read yet. States 2, 2, 0 (checked, checked, unchecked) stop at
        // the third with 1, partially checked; later channels cannot change that.
        for (int r = FirstRow(bank); r < EndRow(bank); ++r) {
            const int next = sourceModel()->index(r, 0).data(Qt::CheckStateRole).toInt();
            if (state < 0) {
                state = next;
            } else if ((next == Qt::Checked && state == Qt::Unchecked) || (next == Qt::Unchecked && state == Qt::Checked)) {
                state = Qt::PartiallyChecked;
                break;
            }
        }
        // If no channel was read, -1 becomes 0, which is Qt::Unchecked.
        return std::max(state, 0);
    }
    default:
        return QVariant();
    }
}

bool VRXLatestDeviceBankDataProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!sourceModel() || !index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // The bank keeps no state of its own; its box is next read back from these channels.
    for (int r = FirstRow(index.row()); r < EndRow(index.row()); ++r)
        sourceModel()->setData(sourceModel()->index(r, 0), value, Qt::CheckStateRole);
    return true;
}

// Neither set includes ItemIsSelectable, so views cannot select the rows; only the bank column can
// be checked.
Qt::ItemFlags VRXLatestDeviceBankDataProxyModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled;
}

QVariant VRXLatestDeviceBankDataProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Channels");
        if (section != 1)
            return QVariant();
        // The unit of the device data model behind the latest-value proxy.
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(sourceModel());
        // The unit lies two models down: the source must itself be a proxy over a device data
        // model. If either cast fails or there is no unit, the header stays empty.
        const auto* device =
            proxy ? qobject_cast<const PlotKit::VRXAbstractDeviceDataModel*>(proxy->sourceModel()) : nullptr;
        if (!device || !device->units())
            return QVariant();
        return QStringLiteral("Sum Data (%1)").arg(device->units()->name());
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter);
    return QAbstractProxyModel::headerData(section, orientation, role);
}

} // namespace Tracebench
