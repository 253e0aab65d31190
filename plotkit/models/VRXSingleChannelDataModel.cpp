#include "models/VRXSingleChannelDataModel.h"

#include "models/CsvNumbers.h"

#include <QFile>
#include <boost/circular_buffer.hpp>

namespace PlotKit {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

struct VRXSingleChannelDataModel::Private
{
    boost::circular_buffer<double> times{size_t(maxBufferSize)};
    boost::circular_buffer<double> values{size_t(maxBufferSize)};
    int shownRows = 0;
    int widthHintPoints = 0;
    QString channelName;
};

VRXSingleChannelDataModel::VRXSingleChannelDataModel(QObject* parent)
    : VRXAbstractDeviceDataModel(parent)
    , d(new Private)
{
}

VRXSingleChannelDataModel::~VRXSingleChannelDataModel()
{
    delete d;
}

QModelIndex VRXSingleChannelDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column > 1 || row > d->shownRows)
        return QModelIndex();
    return createIndex(row, column);
}

int VRXSingleChannelDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->shownRows + 1;
}

QVariant VRXSingleChannelDataModel::deviceSpecificData(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    const bool sampleRow = row >= 1 && size_t(row - 1) < d->values.size();
    if (row != 0 && !sampleRow)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        if (column == 0)
            return sampleRow ? QVariant(QString::number(d->times[size_t(row - 1)], 'e', 3)) : QVariant();
        if (!sampleRow)
            return role == Qt::ToolTipRole ? QVariant() : QVariant(QString::number(column));
        return role == Qt::ToolTipRole ? units()->formatSuffix(d->values[size_t(row - 1)])
                                       : units()->format(d->values[size_t(row - 1)]);
    case kDoubleRole:
        return doubleData(row, column);
    default:
        return QVariant();
    }
}

bool VRXSingleChannelDataModel::isOverrange(int, int) const
{
    return false;
}

int VRXSingleChannelDataModel::NumberOfChannels() const
{
    return 1;
}

double VRXSingleChannelDataModel::doubleData(int row, int column) const
{
    const bool sampleRow = row >= 1 && size_t(row - 1) < d->values.size();
    if (column == 0)
        return sampleRow ? d->times[size_t(row - 1)] : 0.0;
    if (!sampleRow)
        return column;
    return units()->scale(d->values[size_t(row - 1)]);
}

int VRXSingleChannelDataModel::PlotWidthHintPoints() const
{
    return d->widthHintPoints != 0 ? d->widthHintPoints : VRXAbstractDeviceDataModel::PlotWidthHintPoints();
}

void VRXSingleChannelDataModel::setPlotWidthHintPoints(int points)
{
    d->widthHintPoints = points;
}

QString VRXSingleChannelDataModel::channelName() const
{
    return d->channelName;
}

void VRXSingleChannelDataModel::setChannelName(const QString& name)
{
    d->channelName = name;
}

void VRXSingleChannelDataModel::Clear()
{
    beginResetModel();
    d->times.clear();
    d->values.clear();
    d->shownRows = 0;
    endResetModel();
}

void VRXSingleChannelDataModel::AddData(double time, double value)
{
    if (time == 0.0)
        Clear();
    if (!d->times.empty() && time == d->times.back())
        return;

    // One model change at a time: the oldest row leaves completely before the
    // new one is announced, so proxies and views never see nested changes.
    if (d->values.full()) {
        if (d->shownRows > 0) {
            beginRemoveRows(QModelIndex(), 1, 1);
            d->times.pop_front();
            d->values.pop_front();
            --d->shownRows;
            endRemoveRows();
        } else {
            d->times.pop_front();
            d->values.pop_front();
        }
    }
    if (autoUpdate()) {
        beginInsertRows(QModelIndex(), d->shownRows + 1, d->shownRows + 1);
        d->times.push_back(time);
        d->values.push_back(value);
        ++d->shownRows;
        endInsertRows();
    } else {
        d->times.push_back(time);
        d->values.push_back(value);
    }
}

void VRXSingleChannelDataModel::UpdateView()
{
    const int stored = int(d->values.size());
    if (d->shownRows >= stored)
        return;
    beginInsertRows(QModelIndex(), d->shownRows + 1, stored);
    d->shownRows = stored;
    endInsertRows();
}

bool VRXSingleChannelDataModel::SaveDataToFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QByteArray out;
    out.reserve(64 + d->shownRows * 40);
    out += "timestamp(s),channel_1,\n";
    for (int k = 0; k < d->shownRows; ++k) {
        out += csvTimeText(d->times[size_t(k)]);
        out += ',';
        out += csvValueText(d->values[size_t(k)]);
        out += ",\n";
    }
    const bool written = file.write(out) == out.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace PlotKit
