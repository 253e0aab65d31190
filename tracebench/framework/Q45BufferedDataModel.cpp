/*
 * Hands each Q45 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/Q45BufferedDataModel.h"

namespace Tracebench {

Q45BufferedDataModel::Q45BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q45BufferedDataModel::AddData(const Q45::VRX_DataQ45& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
