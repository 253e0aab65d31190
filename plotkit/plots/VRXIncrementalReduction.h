#pragma once

// Curves reduced to what a canvas of whole pixel columns can show, kept from
// one plot pass to the next. Samples fall into bins one pixel column wide,
// counted from a fixed origin in model time, so a bin keeps its samples
// however the window slides: a new sample joins its bin, samples that left
// the window leave theirs, and the bins are made again only when the window's
// width has drifted by a pixel or the canvas changed. Each bin keeps the
// first, lowest, highest and last sample it got; a line drawn through those
// covers the pixels a line through all of them covers.

#include "plots/VRXDiscontinuousPlotCurve.h"

#include <QPointF>

#include <cmath>
#include <deque>
#include <vector>

class QwtScaleMap;

namespace PlotKit {

// Bins of one pixel column of the map they were made for.
struct ReductionGrid
{
    double origin = 0; // where bin 0 begins, in model time
    double width = 0;  // model time per pixel; negative on a reversed axis
    double span = 0;   // the scale width of that map
    double p1 = 0, p2 = 0;

    // Bins whose borders fall between the map's pixel columns, as Qwt rounds.
    static ReductionGrid forMap(const QwtScaleMap& map);
    bool valid() const { return width != 0 && std::isfinite(width) && std::isfinite(origin); }
    double bin(double t) const { return std::floor((t - origin) / width); }
    // The step in pixels of this grid from one time to the next.
    double pixels(double from, double to) const { return (to - from) / width; }
    // Whether the map shows these bins as whole pixel columns: the same
    // canvas, and a scale whose width differs by less than a pixel.
    bool fits(const QwtScaleMap& map) const;
};

// One bin's share of a run of the line.
struct ReducedCell
{
    double bin;
    int count;
    QPointF first, low, high, last; // (time, value)
    int lowAt, highAt;              // their order among the bin's samples
    long long firstRow, lastRow;    // rows counted from the reduction's base
    bool runStart;                  // the line starts again here
    // The finite values among the bin's (low and high may be infinite);
    // low > high when there is none.
    double finiteLow, finiteHigh;
};

// One channel's cells in row order. Runs break where VRXDiscontinuousPlotCurve
// breaks its line: a pause, a step back in time, a value that is not a
// number.
class ChannelCells
{
public:
    // The next row's sample; step: pixels from the row before.
    void add(long long row, double t, double y, double bin, double step)
    {
        // A value that is not a number ends the run and starts none.
        if (y != y) {
            m_inRun = false;
            return;
        }
        const bool runStart = !m_inRun || !m_rule.accept(step);
        if (runStart) {
            m_rule.restart();
            m_inRun = true;
        }
        const bool finite = std::isfinite(y);
        if (!runStart && !cells.empty() && cells.back().bin == bin) {
            ReducedCell& c = cells.back();
            const QPointF p(t, y);
            if (y < c.low.y()) {
                c.low = p;
                c.lowAt = c.count;
            } else if (y > c.high.y()) {
                c.high = p;
                c.highAt = c.count;
            }
            c.last = p;
            c.lastRow = row;
            ++c.count;
            if (finite) {
                c.finiteLow = std::min(c.finiteLow, y);
                c.finiteHigh = std::max(c.finiteHigh, y);
            }
            return;
        }
        const QPointF p(t, y);
        cells.push_back(ReducedCell{bin, 1, p, p, p, p, 0, 0, row, row, runStart, finite ? y : HUGE_VAL,
                                    finite ? y : -HUGE_VAL});
    }
    // Makes the next sample start a run.
    void breakRun() { m_inRun = false; }
    void clear()
    {
        cells.clear();
        m_inRun = false;
    }

    std::deque<ReducedCell> cells;

private:
    CurveRunRule m_rule;
    bool m_inRun = false;
};

// The cells of several channels over a window of rows, made for a map and
// kept up to date as rows arrive at the end and leave at the head.
class VRXIncrementalReduction
{
public:
    // Reduces rows first to last of the columns for xMap, from what the
    // last update left when that is still right for them. time(row) and
    // value(row, column) read the model.
    template <typename Time, typename Value>
    void update(const QwtScaleMap& xMap, const std::vector<int>& columns, int first, int last, Time time,
                Value value);
    // The model changed other than by rows at its end and head.
    void invalidate() { m_valid = false; }
    // The model let go of this many rows at its head.
    void dropHead(int rows) { m_base += rows; }

    const ReductionGrid& grid() const { return m_grid; }
    const std::vector<int>& columns() const { return m_columns; }
    const std::deque<ReducedCell>& cells(size_t channel) const { return m_channels[channel].cells; }
    // Whether the last update kept the bins it had.
    bool extended() const { return m_extended; }

private:
    template <typename Time, typename Value>
    void append(long long from, long long to, Time time, Value value);
    template <typename Time, typename Value>
    void trimFront(long long first, Time time, Value value);

    bool m_valid = false;
    bool m_extended = false;
    ReductionGrid m_grid;
    std::vector<int> m_columns;
    std::vector<ChannelCells> m_channels;
    long long m_base = 0; // rows let go since the cells were counted
    long long m_first = 0, m_last = -1;
    double m_lastTime = 0;
};

template <typename Time, typename Value>
void VRXIncrementalReduction::update(const QwtScaleMap& xMap, const std::vector<int>& columns, int first, int last,
                                     Time time, Value value)
{
    const long long from = first + m_base;
    const long long to = last + m_base;
    m_extended = m_valid && m_grid.fits(xMap) && columns == m_columns && from >= m_first && to >= m_last
        && from <= m_last;
    if (!m_extended) {
        m_grid = ReductionGrid::forMap(xMap);
        m_columns = columns;
        m_channels.assign(columns.size(), ChannelCells());
        m_first = from;
        m_last = from - 1;
        m_valid = m_grid.valid();
    }
    append(m_last + 1, to, time, value);
    if (from > m_first)
        trimFront(from, time, value);
    m_first = from;
    m_last = std::max(m_last, to);
}

template <typename Time, typename Value>
void VRXIncrementalReduction::append(long long from, long long to, Time time, Value value)
{
    // Rows outer, channels inner: models keep a sample's channels side by side.
    for (long long r = from; r <= to; ++r) {
        const int row = int(r - m_base);
        const double t = time(row);
        const double bin = m_grid.bin(t);
        const double step = m_grid.pixels(m_lastTime, t);
        for (size_t i = 0; i < m_columns.size(); ++i)
            m_channels[i].add(r, t, value(row, m_columns[i]), bin, step);
        m_lastTime = t;
    }
    if (to >= from)
        m_last = to;
}

template <typename Time, typename Value>
void VRXIncrementalReduction::trimFront(long long first, Time time, Value value)
{
    for (size_t i = 0; i < m_channels.size(); ++i) {
        std::deque<ReducedCell>& cells = m_channels[i].cells;
        while (!cells.empty() && cells.front().lastRow < first)
            cells.pop_front();
        if (cells.empty())
            continue;
        if (cells.front().firstRow < first) {
            // The window begins inside this bin: what is left of it is made
            // again from its rows.
            const ReducedCell cut = cells.front();
            cells.pop_front();
            ChannelCells again;
            double previous = 0;
            for (long long r = first; r <= cut.lastRow; ++r) {
                const int row = int(r - m_base);
                const double t = time(row);
                again.add(r, t, value(row, m_columns[i]), cut.bin, m_grid.pixels(previous, t));
                previous = t;
            }
            for (auto it = again.cells.rbegin(); it != again.cells.rend(); ++it)
                cells.push_front(*it);
        }
        if (!cells.empty())
            cells.front().runStart = true;
    }
}

} // namespace PlotKit
