/*
 * Supplies the item-model and plot behaviour that device tables share, leaving rows, values and
 * the channel count to subclasses. A cell query enters through data(), which answers colours,
 * fonts, alignment and check boxes itself and passes text and number roles on to
 * deviceSpecificData(). The check boxes of row 0 are kept as one bit per channel, written by
 * setData() and read back through data(). Sampling is paced by a timer that does nothing but raise
 * sampleDue, which a subclass tests and clears as samples arrive.
 */
#include "models/VRXAbstractDeviceDataModel.h"

#include "models/VRXPlotColors.h"
#include "models/VRXSeriesData.h"

#include <QBrush>
#include <QIcon>
#include <QTimer>
#include <bitset>

namespace PlotKit {

// The definitions give both constants an address, which is needed as soon as code binds one to a
// reference, as std::min does.
const int VRXAbstractDeviceDataModel::maxBufferSize;
const int VRXAbstractDeviceDataModel::MODEL_MAX_CHANNELS;
// Shared by all models: each new Private points at these two objects, so a units pointer must not
// be deleted through a model.
const Units::MeasurementUnit VRXAbstractDeviceDataModel::defaultUnits(1.0, QStringLiteral("A"), 1.0);
const Units::S VRXAbstractDeviceDataModel::defaultXUnits(1.0);

namespace {
// Must keep the same value as the constants of this name in the averaging and latest-value
// proxies, which answer or forward the role by number.
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

struct VRXAbstractDeviceDataModel::Private
{
    const Units::MeasurementUnit* units = &defaultUnits;
    const Units::MeasurementUnit* xUnits = &defaultXUnits;
    QTimer* timer = nullptr;
    std::bitset<MODEL_MAX_CHANNELS> shownChannels;
    bool autoUpdate = true;
    QIcon editIcon;
};

VRXAbstractDeviceDataModel::VRXAbstractDeviceDataModel(QObject* parent)
    : QAbstractItemModel(parent)
    , d(new Private)
{
    // unitsChanged may cross queued connections.
    qRegisterMetaType<const Units::MeasurementUnit*>();
    d->shownChannels.set();
    d->timer = new QTimer(this);
    d->editIcon = QIcon::fromTheme(QStringLiteral("edit-rename"));
    connect(d->timer, &QTimer::timeout, this, &VRXAbstractDeviceDataModel::collectSample);
}

VRXAbstractDeviceDataModel::~VRXAbstractDeviceDataModel()
{
    // The timer is left alone here: it is a child of this object and goes with QObject's
    // destructor.
    delete d;
}

QModelIndex VRXAbstractDeviceDataModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int VRXAbstractDeviceDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : NumberOfChannels() + 1;
}

bool VRXAbstractDeviceDataModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid();
}

QVariant VRXAbstractDeviceDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    // The corner cell belongs to no channel. Without this early return it would get a check box,
    // for channel -1.
    if (row == 0 && column == 0)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("Time (s)")) : QVariant();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
    case Qt::UserRole:
    case kDoubleRole:
        return deviceSpecificData(index, role);
    case Qt::DecorationRole:
        // flags() is virtual, so a subclass that makes cells editable gets the icon without
        // overriding this role.
        return (flags(index) & Qt::ItemIsEditable) ? QVariant(d->editIcon) : QVariant();
    case Qt::FontRole:
        if (row >= 1)
            return dataFont();
        return QFont(QStringLiteral("Arial"), 10, 63);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (column == 0)
            return QBrush(Qt::black);
        if (row == 0)
            return QBrush(VRXPlotColors::color(column - 1));
        // Table positions become zero-based here: the cell at row 1, column 1 asks for channel 0,
        // sample 0.
        return QBrush(isOverrange(column - 1, row - 1) ? Qt::red : Qt::black);
    case Qt::ForegroundRole:
        if (row == 0)
            return QBrush(Qt::black);
        return isOverrange(column - 1, row - 1) ? QBrush(Qt::white) : QBrush(QColor(0, 255, 0));
    case Qt::CheckStateRole:
        if (row != 0)
            return QVariant();
        return isChannelShown(column - 1) ? int(Qt::Checked) : int(Qt::Unchecked);
    default:
        return QVariant();
    }
}

bool VRXAbstractDeviceDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only a header check box can be set. Column 3 switches channel 2; a channel from
    // MODEL_MAX_CHANNELS on is refused because it has no bit. Setting the state it already has
    // succeeds without a signal.
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() != 0
        || index.row() >= rowCount() || index.column() < 1)
        return false;
    const int channel = index.column() - 1;
    if (channel >= MODEL_MAX_CHANNELS)
        return false;
    const bool on = value.toBool();
    if (d->shownChannels.test(size_t(channel)) != on) {
        d->shownChannels.set(size_t(channel), on);
        emit dataChanged(index, index);
    }
    return true;
}

QVariant VRXAbstractDeviceDataModel::headerData(int section, Qt::Orientation orientation,
                                                int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    // Header text is read from row 0, so a model with no rows yields an empty header.
    if (role == Qt::DisplayRole)
        return data(index(0, section), Qt::DisplayRole);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags VRXAbstractDeviceDataModel::flags(const QModelIndex& index) const
{
    // The root is no item: Qt's model checks allow it no flags but drop-enabled.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.row() == 0 && index.column() >= 1)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QFont VRXAbstractDeviceDataModel::dataFont() const
{
    return QFont(QStringLiteral("Arial"), 13, QFont::Normal);
}

bool VRXAbstractDeviceDataModel::isOverrange(int, int) const
{
    return false;
}

int VRXAbstractDeviceDataModel::PlotWidthHintPoints() const { return 256; }
double VRXAbstractDeviceDataModel::PlotWidthHint() const { return 0.0; }
const Units::MeasurementUnit* VRXAbstractDeviceDataModel::units() const { return d->units; }
const Units::MeasurementUnit* VRXAbstractDeviceDataModel::xUnits() const { return d->xUnits; }
int VRXAbstractDeviceDataModel::MaxBufferSize() const { return maxBufferSize; }

QwtSeriesData<QPointF>* VRXAbstractDeviceDataModel::seriesData(int column, int startRow,
                                                               int endRow) const
{
    return new VRXSeriesData(this, column, startRow, endRow);
}

void VRXAbstractDeviceDataModel::SetUnits(const Units::MeasurementUnit* units)
{
    d->units = units;
    emit unitsChanged(units);
    const int rows = rowCount();
    if (rows > 1)
        emit dataChanged(index(1, 1), index(rows - 1, columnCount() - 1));
}

// With a positive period the first sample is due after one full interval, since sampleDue is
// cleared before the timer starts. With zero or less the timer stays stopped and the flag is left
// set.
void VRXAbstractDeviceDataModel::setPeriod(int milliseconds)
{
    period = milliseconds;
    d->timer->stop();
    if (milliseconds <= 0) {
        sampleDue = true;
        return;
    }
    sampleDue = false;
    d->timer->start(milliseconds);
}

void VRXAbstractDeviceDataModel::collectSample()
{
    sampleDue = true;
}

bool VRXAbstractDeviceDataModel::autoUpdate() const { return d->autoUpdate; }
void VRXAbstractDeviceDataModel::setAutoUpdate(bool on) { d->autoUpdate = on; }

bool VRXAbstractDeviceDataModel::isChannelShown(int channel) const
{
    // The bounds come first because bitset::test throws for a position outside the set.
    return channel >= 0 && channel < MODEL_MAX_CHANNELS && d->shownChannels.test(size_t(channel));
}

} // namespace PlotKit
