/*
 * Hands each Q12 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/Q12BufferedDataModel.h"

namespace Tracebench {

Q12BufferedDataModel::Q12BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q12BufferedDataModel::AddData(const Q12::VRX_DataQ12& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
