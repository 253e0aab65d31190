/*
 * Refuses periods of 1e-6 s or less, and NaN too.
 */
#include "pages/boards/common/AveragingCombo.h"

namespace Tracebench {

bool AveragingCombo::Accepts(float value) const
{
    return value > kShortest;
}

} // namespace Tracebench
