/*
 * Hands each Q99 sample to the base model, once the constructor has registered the metatypes.
 */
#include "framework/Q99BufferedDataModel.h"

namespace Tracebench {

Q99BufferedDataModel::Q99BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q99BufferedDataModel::AddData(const Q99Data& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
