/*
 * Provides the instantiations that the header's extern template declarations promise.
 */
#include "tools/ProfileFitInstances.h"

template struct PlotKit::ThresholdCoG<double>;
template struct PlotKit::WindowCoG<double>;
