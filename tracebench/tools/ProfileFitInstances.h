// The double-precision centre-of-gravity fits the pages' data models call,
// compiled once in the program library rather than in every caller.
#pragma once

#include "fit/ProfileFits.h"

extern template struct PlotKit::ThresholdCoG<double>;
extern template struct PlotKit::WindowCoG<double>;
