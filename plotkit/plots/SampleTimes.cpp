#include "plots/SampleTimes.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <algorithm>

namespace PlotKit {

namespace {

// A step back in time, or one that a time that is not a number takes part
// in: either leaves the times unsorted.
bool disorder(double before, double after)
{
    return !(after >= before);
}

} // namespace

void SampleTimes::invalidate()
{
    m_valid = false;
}

void SampleTimes::append(double t)
{
    if (count() > 0 ? disorder(m_times.back(), t) : t != t)
        ++m_descents;
    m_times.push_back(t);
}

void SampleTimes::sync(const VRXAbstractPlotDataModel* model, int rows)
{
    if (!m_valid || count() > rows) {
        m_times.clear();
        m_head = 0;
        m_descents = 0;
        m_valid = true;
    }
    // Grown in steps, not by the few rows of each pass.
    const size_t needed = m_head + size_t(std::max(rows, 0));
    if (m_times.capacity() < needed)
        m_times.reserve(std::max(needed, 2 * m_times.capacity()));
    for (int r = count() + 1; r <= rows; ++r)
        append(model->doubleData(r, 0));
}

void SampleTimes::dropHead(int rows)
{
    if (!m_valid)
        return;
    if (rows >= count()) {
        invalidate();
        return;
    }
    for (int k = 0; k < rows; ++k) {
        const size_t i = m_head + size_t(k);
        if (k == 0 && m_times[i] != m_times[i])
            --m_descents;
        if (disorder(m_times[i], m_times[i + 1]))
            --m_descents;
    }
    // The new first time stands alone now.
    if (m_times[m_head + size_t(rows)] != m_times[m_head + size_t(rows)])
        ++m_descents;
    m_head += size_t(rows);
    // Keep the dropped part from growing without end.
    if (m_head > m_times.size() / 2 && m_head > 4096) {
        m_times.erase(m_times.begin(), m_times.begin() + long(m_head));
        m_head = 0;
    }
}

int SampleTimes::lastBefore(double t) const
{
    const int n = count();
    if (ordered()) {
        const auto begin = m_times.begin() + long(m_head);
        const int k = int(std::lower_bound(begin, m_times.end(), t) - begin); // rows below t
        return std::max(1, k);
    }
    int first = 1;
    for (int r = 1; r <= n; ++r)
        if (at(r) < t)
            first = r;
    return first;
}

int SampleTimes::firstAfter(double t) const
{
    const int n = count();
    if (ordered()) {
        const auto begin = m_times.begin() + long(m_head);
        const int k = int(std::upper_bound(begin, m_times.end(), t) - begin) + 1; // first row above t
        return std::min(k, n);
    }
    for (int r = 1; r < n; ++r)
        if (at(r) > t)
            return r;
    return n;
}

int SampleTimes::firstFrom(double t) const
{
    const int n = count();
    if (ordered()) {
        const auto begin = m_times.begin() + long(m_head);
        const int k = int(std::lower_bound(begin, m_times.end(), t) - begin) + 1;
        return k <= n ? k : -1;
    }
    for (int r = 1; r <= n; ++r)
        if (at(r) >= t)
            return r;
    return -1;
}

} // namespace PlotKit
