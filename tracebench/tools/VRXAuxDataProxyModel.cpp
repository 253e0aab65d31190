/*
 * Presents the time column and one block of source columns as a plot model, reading each number
 * from the source on demand. Column 0 is the time and column c is source column firstColumn() + c
 * - 1; data, doubleData and the colours all follow this shift. Row 0 serves as a header made from
 * m_names, and roles not settled here are passed on to the mapped source cell.
 */
#include "tools/VRXAuxDataProxyModel.h"

#include "models/VRXPlotColors.h"
#include "units/MeasurementUnit.h"

#include <QBrush>

#include <algorithm>

namespace Tracebench {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
} // namespace

VRXAuxDataProxyModel::VRXAuxDataProxyModel(int firstColumn, int count, const QStringList& names,
                                           QObject* parent)
    : ColumnBlockProxyModel(firstColumn, count, parent)
    , m_names(names)
{
}

VRXAuxDataProxyModel::~VRXAuxDataProxyModel() = default;

double VRXAuxDataProxyModel::doubleData(int row, int column) const
{
    const PlotKit::VRXAbstractPlotDataModel* source = sourcePlotModel();
    if (!source || column < 0 || column > blockCount())
        return 0.0;
    // With a first column of 33, column 1 reads source column 33 and column 3 reads 35.
    return source->doubleData(row, column == 0 ? 0 : firstColumn() + column - 1);
}

QVariant VRXAuxDataProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int r = index.row();
    const int c = index.column();
    if (r == 0 && c == 0)
        return QVariant();
    const PlotKit::Units::MeasurementUnit* unit = units();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (c == 0)
            return timeText(r);
        // A name list shorter than the block leaves the remaining headers empty.
        if (r == 0)
            return c - 1 < m_names.size() ? QVariant(m_names.at(c - 1)) : QVariant();
        return unit ? unit->formatUnscaled(doubleData(r, c)) : QString::number(doubleData(r, c));
    case Qt::ToolTipRole:
        if (c == 0)
            return timeText(r);
        if (r > 0)
            return unit ? unit->formatSuffixUnscaled(doubleData(r, c)) : QString::number(doubleData(r, c));
        break;
    case Qt::BackgroundRole:
        // The colour of the source channel the column shows.
        if (r == 0)
            return QBrush(PlotKit::VRXPlotColors::color(firstColumn() + c - 2));
        break;
    case Qt::CheckStateRole:
        // Every column of the block is always shown.
        if (r == 0)
            return int(Qt::Checked);
        break;
    case kDoubleRole:
        return doubleData(r, c);
    default:
        break;
    }
    // Cases that break out, such as the tool tip of a header cell, end here too.
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.data(role) : QVariant();
}

bool VRXAuxDataProxyModel::setData(const QModelIndex&, const QVariant&, int)
{
    // Refuses check box changes as well, in keeping with the header cells that data reports as
    // checked.
    return false;
}

} // namespace Tracebench
