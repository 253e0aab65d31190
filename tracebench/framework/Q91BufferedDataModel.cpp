/*
 * Hands each Q91 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/Q91BufferedDataModel.h"

namespace Tracebench {

Q91BufferedDataModel::Q91BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q91BufferedDataModel::AddData(const Q91::VRX_DataQ91& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
