// Start, pause and stop gates on one trigger input: the record carries only
// the start edge; pause and stop always take the other edge.
#pragma once

namespace Tracebench {

class GatePairing {
public:
    // Edge indexes: 0 rising, 1 falling.
    static int PartnerEdge(int startEdge) { return startEdge == 0 ? 1 : 0; }
    // The start edge for an edge picked in the pause or the stop gate; -1
    // for an index that is no edge.
    static int StartEdgeFor(int partnerEdge)
    {
        if (partnerEdge == 0)
            return 1;
        if (partnerEdge == 1)
            return 0;
        return -1;
    }
};

} // namespace Tracebench
