/*
 * Hands each V17 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/V17BufferedDataModel.h"

namespace Tracebench {

V17BufferedDataModel::V17BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void V17BufferedDataModel::AddData(const V17::VRX_DataV17& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
