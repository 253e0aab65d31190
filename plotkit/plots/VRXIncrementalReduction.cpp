/*
 * Builds the pixel-column grid for a scale map and tells whether a later map still fits it, which
 * lets bins outlive a sliding window.
 */
#include "plots/VRXIncrementalReduction.h"

#include <qwt_scale_map.h>

#include <cmath>

namespace PlotKit {

ReductionGrid ReductionGrid::forMap(const QwtScaleMap& map)
{
    ReductionGrid g;
    g.p1 = map.p1();
    g.p2 = map.p2();
    g.span = map.s2() - map.s1();
    const double pixels = map.p2() - map.p1();
    g.width = pixels != 0 ? g.span / pixels : g.span;
    // bin() divides by the width, so zero or a non-finite value becomes 1.0.
    if (!(g.width != 0) || !std::isfinite(g.width))
        g.width = 1.0;
    // Bin k holds the times Qwt puts on pixel column k.
    g.origin = map.s1() - (map.p1() + 0.5) * g.width;
    return g;
}

bool ReductionGrid::fits(const QwtScaleMap& map) const
{
    return map.p1() == p1 && map.p2() == p2 && std::fabs((map.s2() - map.s1()) - span) < std::fabs(width);
}

} // namespace PlotKit
