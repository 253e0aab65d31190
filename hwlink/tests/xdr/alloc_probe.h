// Watches the C heap (which the XDR routines allocate from) while a probe is
// open: how many blocks were taken and given back, and the largest request.
#pragma once

#include <cstddef>

namespace AllocProbe {

struct Figures {
    long allocations = 0;
    long frees = 0;
    size_t largest = 0;
};

void start();
Figures stop();

} // namespace AllocProbe
