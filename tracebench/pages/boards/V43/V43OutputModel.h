// The eight analog outputs of the V43 board as an editable table. A record
// from the board refreshes every row; the row being edited takes the value
// but holds back its notification, so an open editor keeps the user's text.
#pragma once

#include "tools/V17OutputModel.h"

#include "boards/V43/V43.h"

namespace Tracebench {

class V43OutputModel : public V17OutputModel
{
    Q_OBJECT

public:
    explicit V43OutputModel(QObject* parent = nullptr);

public slots:
    void SetOutput(const HwLink::V43::VRX_OutputV43& record);
};

} // namespace Tracebench
