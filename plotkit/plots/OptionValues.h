#pragma once

// Whole numbers taken from option lists that come from the user or a
// settings file: the number a value stands for, or the fallback when it
// stands for none (not a number, or beyond int).

#include <climits>
#include <cmath>

namespace PlotKit {

inline int truncatedOption(double value, int fallback)
{
    if (!(value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0))
        return fallback;
    return int(value);
}

// Halves round upwards, as qRound does.
inline int roundedOption(double value, int fallback)
{
    return truncatedOption(std::floor(value + 0.5), fallback);
}

} // namespace PlotKit
