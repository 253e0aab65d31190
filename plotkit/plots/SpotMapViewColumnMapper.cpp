/*
 * Maps each column to its own enum value, so SizeColumn reads column 1.
 */
#include "plots/SpotMapViewColumnMapper.h"

namespace PlotKit {

SpotMapViewColumnMapper::~SpotMapViewColumnMapper() = default;

int SpotMapViewColumnMapper::mapColumnToSource(SpotMapView::MapColumn column) const
{
    return int(column);
}

} // namespace PlotKit
