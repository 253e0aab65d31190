/*
 * Gives the plot interface its destructor and a default of one channel.
 */
#include "models/VRXAbstractPlotDataModel.h"

namespace PlotKit {

VRXAbstractPlotDataModel::~VRXAbstractPlotDataModel() = default;

int VRXAbstractPlotDataModel::NumberOfChannels() const
{
    return 1;
}

} // namespace PlotKit
