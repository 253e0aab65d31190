/*
 * Gives the table one row per analog output and hands each record to the base model as doubles.
 */
#include "pages/boards/V43/V43OutputModel.h"

#include <QVector>

namespace Tracebench {

V43OutputModel::V43OutputModel(QObject* parent)
    : V17OutputModel(parent)
{
    SetNumberOfChannels(int(HwLink::V43::ANALOG_OUTPUTS));
}

void V43OutputModel::SetOutput(const HwLink::V43::VRX_OutputV43& record)
{
    QVector<double> values(static_cast<int>(HwLink::V43::ANALOG_OUTPUTS));
    // The record is read by index without a check, so it must hold ANALOG_OUTPUTS values.
    for (int i = 0; i < values.size(); ++i)
        values[i] = double(record.analogOutputs[i]);
    V17OutputModel::SetOutput(values);
}

} // namespace Tracebench
