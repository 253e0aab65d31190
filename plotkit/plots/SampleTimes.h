#pragma once

// The time column of a plot model, kept between plot passes so that a pass
// reads only the rows that arrived since the last one.

#include <cstddef>
#include <vector>

namespace PlotKit {

class VRXAbstractPlotDataModel;

class SampleTimes
{
public:
    // Forgets every time: the next sync reads them all.
    void invalidate();
    // Rows 1 to rows of the model, reading those not held yet.
    void sync(const VRXAbstractPlotDataModel* model, int rows);
    // The model let go of this many rows at its head.
    void dropHead(int rows);

    int count() const { return int(m_times.size() - m_head); }
    double at(int row) const { return m_times[m_head + std::size_t(row) - 1]; }
    // Whether no time is smaller than the one before it.
    bool ordered() const { return m_descents == 0; }

    // The last row whose time is below t, 1 when there is none.
    int lastBefore(double t) const;
    // The first row below the last whose time is above t; the last row
    // when there is none.
    int firstAfter(double t) const;
    // The first row whose time is t or later; -1 when there is none.
    int firstFrom(double t) const;

private:
    void append(double t);
    std::vector<double> m_times;
    std::size_t m_head = 0;
    int m_descents = 0; // steps back in time among the rows held
    bool m_valid = false;
};

} // namespace PlotKit
