// The volt unit the tools' tables show their voltages in (scale 1, three
// decimals), one instance for the program's life.
#pragma once

#include "units/Units.h"

namespace Tracebench {

inline const PlotKit::Units::V& VoltUnit()
{
    static const PlotKit::Units::V unit(1.0);
    return unit;
}

} // namespace Tracebench
