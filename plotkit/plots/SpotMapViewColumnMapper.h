#pragma once

#include "plots/SpotMapView.h"

namespace PlotKit {

// Turns the spot map's own column numbers into the columns of the model it
// reads. The base leaves them as they are; derive from it for a model whose
// columns lie elsewhere.
class SpotMapViewColumnMapper
{
public:
    virtual ~SpotMapViewColumnMapper();
    virtual int mapColumnToSource(SpotMapView::MapColumn column) const;
};

} // namespace PlotKit
