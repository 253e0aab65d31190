/*
 * Hands each Q46 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/Q46BufferedDataModel.h"

namespace Tracebench {

Q46BufferedDataModel::Q46BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q46BufferedDataModel::AddData(const Q46::VRX_DataQ46& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
