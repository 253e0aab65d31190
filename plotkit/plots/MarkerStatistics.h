#pragma once

// The numbers the scope's second marker shows between the two markers: sum,
// mean, root mean square and the sample standard deviation, the same in
// strip, scope and histogram mode.

#include <cmath>

namespace PlotKit {

struct MarkerStatistics
{
    unsigned count = 0;
    double sum = 0;
    double sumOfSquares = 0;

    void add(double v)
    {
        ++count;
        sum += v;
        sumOfSquares += v * v;
        // Welford's update: the spread about the running mean, free of the
        // cancellation of "mean of squares minus square of mean", which
        // goes negative (a NaN deviation) for values far from zero.
        const double delta = v - m_mean;
        m_mean += delta / count;
        m_spread += delta * (v - m_mean);
    }

    double mean() const { return count ? sum / count : 0.0; }
    double rms() const { return count ? std::sqrt(sumOfSquares / count) : 0.0; }
    // Divided by count - 1; 0 for fewer than two values.
    double standardDeviation() const { return count > 1 ? std::sqrt(m_spread / (count - 1)) : 0.0; }

private:
    double m_mean = 0;
    double m_spread = 0;
};

} // namespace PlotKit
