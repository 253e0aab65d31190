// The full-scale range of a current-input board, in coulombs: a number
// from 1e-12 to 1e-3.
#pragma once

#include "pages/boards/common/ValueCombo.h"

namespace Tracebench {

class RangeCombo : public ValueCombo {
    Q_OBJECT
public:
    static constexpr double kSmallest = 1e-12;
    static constexpr double kLargest = 1e-3;
    using ValueCombo::ValueCombo;

protected:
    bool Accepts(float value) const override;
};

} // namespace Tracebench
