/*
 * Lets the user measure with two markers and draws the newest sample as one bar per channel.
 * Clicks and selections only store a position or a channel and attach markers, then ask for a
 * repaint; the next pass snaps the markers to samples and writes their readouts. The pass also
 * selects the first marker's column in the selection model, which can call back into
 * selectionChanged, where m_plotting stops another repaint request. The first marker has to be
 * placed before the second, whose readout measures the distance between them. Labels are moved
 * apart last, once their final text fixes their size.
 */
#include "plots/VRXScopePlotView.h"

#include "models/VRXAbstractPlotDataModel.h"
#include "models/VRXPlotColors.h"
#include "plots/MarkerStatistics.h"
#include "plots/OptionValues.h"
#include "plots/VRXScopePlotViewPrivate.h"
#include "plots/VRX_HistogramItem.h"
#include "units/MeasurementUnit.h"
#include "units/Units.h"

#include <QItemSelectionModel>
#include <qwt_plot.h>
#include <qwt_plot_histogram.h>
#include <qwt_series_data.h>

#include <algorithm>
#include <cmath>

// The measuring side of VRXScopePlotView: the two markers with their
// readouts, their link to the selection model, and the histogram pass.

namespace PlotKit {

using namespace ScopeView;

namespace {

// Marker readouts are tables in a fixed-width font on a dark, half
// transparent ground.
QwtText markerLabel(const QString& text)
{
    // Plain text keeps a channel name that contains markup from being laid out as rich text.
    QwtText label(text, QwtText::PlainText);
    label.setFont(QFont(QStringLiteral("Monospace"), 9));
    label.setColor(VRXPlotColors::labelTextColor());
    label.setBackgroundBrush(QBrush(VRXPlotColors::labelBackgroundColor()));
    return label;
}

// A number of the readout between the markers, right-aligned in 12
// characters.
QString field(double value)
{
    // Precision -1 selects the default of six significant digits, so 1.5 becomes nine spaces and
    // "1.5". The width is a minimum: longer text is not cut.
    return QStringLiteral("%1").arg(value, 12, 'g', -1, QLatin1Char(' '));
}

QString field(const QString& text)
{
    return QStringLiteral("%1").arg(text, 12, QLatin1Char(' '));
}

QString statisticsText(const QString& markerText, const MarkerStatistics& s)
{
    // One arg call with all strings fills the places in a single go, so a "%2" inside a channel
    // name stays as it is. Chained calls would replace it.
    return QStringLiteral("%1\n      Sum: %2\n     Mean: %3\n      RMS: %4\n Std. Dev: %5")
        .arg(markerText, field(s.sum), field(s.mean()), field(s.rms()), field(s.standardDeviation()));
}

} // namespace

// Switching off removes the markers at once; while off, neither a click nor a selection attaches
// them again.
void VRXScopePlotView::enablePlotMarker(bool on)
{
    d->markersEnabled = on;
    if (!on)
        d->detachMarkers();
}

void VRXScopePlotView::SelectPoint1(const QPointF& point)
{
    placeMarker(0, point);
}

void VRXScopePlotView::SelectPoint2(const QPointF& point)
{
    placeMarker(1, point);
}

// A marker the user places takes the nearest curve in the next pass.
void VRXScopePlotView::placeMarker(int index, const QPointF& point)
{
    if (!d->markersEnabled)
        return;
    // An attached Qwt item reports a new value to its plot, so the marker is moved while detached.
    d->markers[index]->detach();
    d->markers[index]->setValue(point);
    d->attach(index);
    // -1 means no channel is bound. The histogram pass then derives the channel from the marker's
    // x position.
    d->markerChannels[index] = -1;
    RequestReplotRefresh();
}

QString VRXScopePlotView::markerText(double x, int channel, double value) const
{
    // Without x units the readout falls back to "Number" and the bare value. Row 0 of the model
    // carries the channel's name, and its background colour for styleMarker, rather than a sample.
    const Units::MeasurementUnit* xUnits = d->plotModel->xUnits();
    const QString name = model()->data(model()->index(0, channel), Qt::DisplayRole).toString();
    return QStringLiteral("%1: %2\nChannel %3\n%4")
        .arg(xUnits ? xUnits->description() : tr("Number"), xUnits ? xUnits->format(x) : QString::number(x),
             name, QString::number(value, 'g', 6));
}

void VRXScopePlotView::styleMarker(int index, const QString& text, int channel, bool labelLeft)
{
    QwtPlotMarker* marker = d->markers[index].data();
    marker->setLabel(markerLabel(text));
    const QBrush colour = model()->data(model()->index(0, channel), Qt::BackgroundRole).value<QBrush>();
    marker->setLinePen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    marker->setLabelAlignment((labelLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
}

void VRXScopePlotView::selectMarkerCell(int row, int channel)
{
    // Only a marker the user sees moves the table, and only to a sample
    // of a channel: an unplaced marker would pull the page's table to it
    // on every pass, and a marker that found no channel would tie itself
    // to the time column.
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !d->attached(0) || row < 1 || channel < 1)
        return;
    const QModelIndex cell = model()->index(row, channel);
    if (!cell.isValid())
        return;
    // Columns widens the selection to the channel's whole column and Clear drops the previous one.
    // When this changes the selected column, selectionChanged stores it as the first marker's
    // channel, so a marker placed by click stays on the curve it found.
    const auto flags = QItemSelectionModel::Clear | QItemSelectionModel::Select | QItemSelectionModel::Current
        | QItemSelectionModel::Columns;
    selection->select(cell, flags);
    selection->setCurrentIndex(cell, flags);
}

void VRXScopePlotView::setStripMarker(const MarkerData& marker, int index, const std::pair<int, int>& rows,
                                      const std::pair<double, double>& range)
{
    // The marker stands at value, while the readout shows rawValue; the two may differ.
    QwtPlotMarker* m = d->markers[index].data();
    m->setValue(marker.time, marker.value);
    const QString text = markerText(marker.time, marker.channel, marker.rawValue);
    const double width = range.second - range.first;
    // In the last quarter of the visible range the label goes left of its line to stay on the
    // canvas: with 0 to 10 s shown, from 7.5 s on.
    styleMarker(index, text, marker.channel, marker.time >= range.first + 0.75 * width);
    if (index == 0) {
        selectMarkerCell(marker.row, marker.channel);
        return;
    }
    // From here on only the second marker is handled. A negative row means that a marker found no
    // sample, and the readout then keeps its plain text without statistics.
    if (!d->attached(0) || !d->attached(1) || rows.first < 0 || rows.second < 0)
        return;
    QwtPlotMarker* first = d->markers[0].data();
    const double dt = std::fabs(first->xValue() - m->xValue());
    const Units::MeasurementUnit* xUnits = d->plotModel->xUnits();
    // Period and frequency make sense only on a time axis. Markers at 2.0 s and 2.5 s read a
    // period of 0.5 s and a frequency of 2 Hz. The statistics cover the second marker's channel,
    // both end rows included, whichever marker comes first.
    if (xUnits && xUnits->type() == kSecondsUnitType && marker.channel >= 1) {
        MarkerStatistics s;
        for (int r = std::min(rows.first, rows.second); r <= std::max(rows.first, rows.second); ++r)
            s.add(d->plotModel->doubleData(r, marker.channel));
        const Units::Hz hz(1.0);
        m->setLabel(markerLabel(
            QStringLiteral("%1\n   Period: %2\nFrequency: %3\n      Sum: %4\n     Mean: %5\n      RMS: %6\n Std. Dev: %7")
                .arg(text, field(xUnits->formatSuffix(dt)), field(hz.formatSuffix(1.0 / dt)), field(s.sum),
                     field(s.mean()), field(s.rms()), field(s.standardDeviation()))));
    }
    // Two close labels face away from each other.
    if (0.25 * width > dt)
        (m->xValue() < first->xValue() ? m : first)->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The quarter rule above compares times, not label widths, so the real rectangles are checked
    // once both texts are set.
    separateMarkerLabels();
}

// Repeats Qwt's own placement arithmetic, because the marker doesn't reveal where it will draw its
// label. It has to stay in step with the alignments that styleMarker and separateMarkerLabels set.
QRectF VRXScopePlotView::markerLabelRect(int index) const
{
    const QwtPlotMarker* marker = d->markers[index].data();
    const QwtText label = marker->label();
    const QwtPlot* plot = qwtPlot();
    if (label.isEmpty() || !marker->plot())
        return QRectF();
    // Where Qwt puts the label of a vertical line.
    const QRectF canvas = plot->canvas()->contentsRect();
    // The canvas font is only a fallback for labels without a font of their own; markerLabel sets
    // one.
    const QSizeF size = label.textSize(plot->canvas()->font());
    const double x = plot->canvasMap(marker->xAxis()).transform(marker->xValue());
    // A pen of width 0 still draws a hairline, hence the half pixel. With pen width 1, spacing 2,
    // the line at x 100 and a label 80 wide, the offset is 2.5 and the left edge is 17.5 on the
    // left side or 102.5 on the right.
    const double penHalf = marker->linePen().widthF() / 2.0;
    const double offset = (penHalf == 0.0 ? 0.5 : penHalf) + marker->spacing();
    const Qt::Alignment align = marker->labelAlignment();
    double left = x - size.width() / 2;
    if (align & Qt::AlignLeft)
        left = x - offset - size.width();
    else if (align & Qt::AlignRight)
        left = x + offset;
    // The canvas is held as a QRectF, whose bottom lies one past the last pixel row, which
    // explains the minus 1 for bottom labels.
    double top = canvas.center().y() - size.height() / 2;
    if (align & Qt::AlignTop)
        top = canvas.top() + offset;
    else if (align & Qt::AlignBottom)
        top = canvas.bottom() - 1 - offset - size.height();
    return QRectF(QPointF(left, top), size);
}

// Two readouts that would cover each other: each is tried on the other side
// of its line, first the second, then the first, then both, as long as it
// stays on the canvas; with no room beside each other the second readout
// goes to the foot of its line.
void VRXScopePlotView::separateMarkerLabels()
{
    if (!d->attached(0) || !d->attached(1))
        return;
    QwtPlotMarker* markers[2] = {d->markers[0].data(), d->markers[1].data()};
    // An empty rectangle intersects nothing, so a marker without a readout counts as apart.
    auto apart = [this]() { return !markerLabelRect(0).intersects(markerLabelRect(1)); };
    if (apart())
        return;
    const QRectF canvas = qwtPlot()->canvas()->contentsRect();
    auto onCanvas = [&](int k) {
        const QRectF r = markerLabelRect(k);
        return r.left() >= canvas.left() && r.right() <= canvas.right();
    };
    // Mirrors the horizontal side and keeps the vertical one: right and top becomes left and top.
    // A centred label goes left.
    auto across = [](Qt::Alignment a) {
        const Qt::Alignment vertical = a & Qt::AlignVertical_Mask;
        return ((a & Qt::AlignLeft) ? Qt::AlignRight : Qt::AlignLeft) | vertical;
    };
    // Each trial starts from these saved alignments, not from what the previous trial left behind.
    const Qt::Alignment given[2] = {markers[0]->labelAlignment(), markers[1]->labelAlignment()};
    const bool flips[3][2] = {{false, true}, {true, false}, {true, true}};
    for (const auto& flip : flips) {
        for (int k = 0; k < 2; ++k)
            markers[k]->setLabelAlignment(flip[k] ? across(given[k]) : given[k]);
        if (apart() && onCanvas(0) && onCanvas(1))
            return;
    }
    // The last trial left both labels flipped, so the first is put back before the second goes to
    // the foot. This doesn't stick, since styleMarker aligns both to the top again in the next
    // pass.
    markers[0]->setLabelAlignment(given[0]);
    markers[1]->setLabelAlignment((given[1] & Qt::AlignHorizontal_Mask) | Qt::AlignBottom);
}


void VRXScopePlotView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // The ranges, not indexes(): a selected column of a full ring would
    // be listed cell by cell.
    const auto range = std::find_if(selected.cbegin(), selected.cend(),
                                    [](const QItemSelectionRange& r) { return !r.isEmpty(); });
    // A change that only deselects brings no new range and takes the markers off.
    if (range == selected.cend()) {
        d->detachMarkers();
        return;
    }
    if (!d->markersEnabled)
        return;
    // Only the left column of the first non-empty range counts, even when several columns were
    // selected.
    const int column = range->left();
    d->markerChannels[0] = column;
    // The pass's own selection comes after it placed the marker on its bar.
    if (m_plotMode == HistogramMode && !m_plotting)
        d->markers[0]->setValue(column, 0);
    d->attach(0);
    d->attach(1);
    // A change that comes out of a running pass must not request the next one, or each pass could
    // trigger another.
    if (sender() != this && !m_plotting)
        RequestReplotRefresh();
}


void VRXScopePlotView::PlotHistogramMode()
{
    QwtPlot* plot = qwtPlot();
    QAbstractItemModel* m = model();
    const VRXAbstractPlotDataModel* pm = d->plotModel;
    // Column 0 holds the time and row 0 the headings, so there are q channels, and a model with
    // fewer than two rows has no sample to show.
    const int q = m->columnCount() - 1;
    const int last = m->rowCount() - 1;
    if (q < 1 || last < 1) {
        m_histogram->detach();
        d->detachMarkers();
        plot->updateAxes();
        return;
    }
    // Indexed by model column, with entry 0 unused. Unchecked channels stay 0 and keep their place
    // on the axis; a channel without a check state counts as shown.
    QVector<double> values(q + 1, 0.0);
    QVector<QwtIntervalSample> bars;
    bars.reserve(q);
    for (int c = 1; c <= q; ++c) {
        const QVariant check = m->data(m->index(0, c), Qt::CheckStateRole);
        if (!(check.isValid() && check.toInt() == Qt::Unchecked))
            values[c] = pm->doubleData(last, c);
        // A value that is not finite gets a bar of height 0, but values keeps it for the readouts.
        // Channel 3 spans 2.5 to 3.5, so a marker at x 3 stands in the middle of its bar.
        bars << QwtIntervalSample(std::isfinite(values[c]) ? values[c] : 0.0, QwtInterval(c - 0.5, c + 0.5));
    }
    m_histogram->setSamples(bars);
    m_histogram->attach(plot);

    // The markers measure across channels in the newest sample.
    const double t = m->data(m->index(last, 0), kTimeRole).toDouble();
    int channels[2];
    QString texts[2];
    for (int k = 0; k < 2; ++k) {
        QwtPlotMarker* marker = d->markers[k].data();
        // A bound channel wins over the position. Whatever falls outside 1 to q, such as the time
        // column or a channel the model no longer has, ends up on channel 1.
        int c = d->markerChannels[k] >= 0 ? d->markerChannels[k] : roundedOption(marker->xValue(), 1);
        if (c < 1 || c > q)
            c = 1;
        channels[k] = c;
        // Snapping x to the channel number lets an unbound marker find the same bar again in the
        // next pass. The readout still gives the sample time, since x here is no time.
        marker->setValue(c, values[c]);
        texts[k] = markerText(t, c, values[c]);
        styleMarker(k, texts[k], c, c >= 0.75 * q);
    }
    selectMarkerCell(last, channels[0]);
    // Markers on channels 3 and 6 sum up the four values from 3 to 6; unchecked channels in
    // between count as 0. Two markers on the same channel show no statistics.
    if (d->attached(0) && d->attached(1) && channels[0] != channels[1]) {
        const int lo = std::min(channels[0], channels[1]);
        const int hi = std::max(channels[0], channels[1]);
        MarkerStatistics s;
        for (int c = lo; c <= hi; ++c)
            s.add(values[c]);
        d->markers[1]->setLabel(markerLabel(statisticsText(texts[1], s)));
        // With 16 channels, markers less than 4 apart turn the label of the left one outwards.
        if (0.25 * q > hi - lo)
            d->markers[channels[1] < channels[0] ? 1 : 0]->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
        separateMarkerLabels();
    }

    for (int t = 0; t < 4; ++t) {
        const QVector<VRX_HistogramItem*>& items = m_items[t];
        if (items.isEmpty())
            continue;
        // The channels are split evenly among the items of a kind, rounded down: 64 channels and 2
        // items give 32 each, while 10 channels and 3 items give 3 each and leave the last channel
        // to none.
        const int per = q / items.size();
        for (int k = 0; k < items.size(); ++k) {
            VRX_HistogramItem* item = items[k];
            QVector<float> segment;
            // i counts channels from 0, while values starts them at 1.
            for (int i = k * per; i < (k + 1) * per && i < q; ++i)
                segment << float(values[i + 1]);
            // Item k reads its own block of device values from the newest row: with 5 values per
            // item, item 1 takes offsets 5 to 9 from kDeviceValueColumn.
            const int m5 = item->deviceValueCount();
            QVector<float> device;
            for (int j = 0; j < m5; ++j)
                device << float(pm->doubleData(last, kDeviceValueColumn + m5 * k + j));
            // Calculated before it is attached, so the item joins the plot with results for this
            // sample.
            item->calculate(k * per, segment, q, device);
            item->attach(plot);
        }
    }
    // The axes are updated last because autoscaling looks at the items attached by then.
    const Units::MeasurementUnit* units = pm->units();
    plot->setAxisTitle(QwtPlot::yLeft, boldTitle(units ? units->description() : tr("Number"), 10));
    plot->updateAxes();
}


} // namespace PlotKit
