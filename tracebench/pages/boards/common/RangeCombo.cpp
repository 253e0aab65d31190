#include "pages/boards/common/RangeCombo.h"

namespace Tracebench {

bool RangeCombo::Accepts(float value) const
{
    // The limits as floats, so that "1e-3" typed is inside.
    return value >= float(kSmallest) && value <= float(kLargest);
}

} // namespace Tracebench
