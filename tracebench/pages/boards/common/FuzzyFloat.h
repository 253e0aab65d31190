// Whether a value the user typed is the one the board reports: equal when
// they differ by at most a 100,000th of the smaller magnitude, so a value
// that went through the board's float and back is not sent again.
#pragma once

#include <algorithm>
#include <cmath>

namespace Tracebench {

class FuzzyFloat {
public:
    static bool Equal(double a, double b)
    {
        return std::fabs(a - b) * 100000.0 <= std::min(std::fabs(a), std::fabs(b));
    }
};

} // namespace Tracebench
