// The averaging period of a board, in seconds: a number above 1e-6.
#pragma once

#include "pages/boards/common/ValueCombo.h"

namespace Tracebench {

class AveragingCombo : public ValueCombo {
    Q_OBJECT
public:
    static constexpr double kShortest = 1e-6;
    using ValueCombo::ValueCombo;

protected:
    bool Accepts(float value) const override;
};

} // namespace Tracebench
