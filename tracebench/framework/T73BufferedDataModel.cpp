/*
 * Hands each T73 sample to the base model, once the constructor has registered the metatypes.
 */
#include "framework/T73BufferedDataModel.h"

namespace Tracebench {

T73BufferedDataModel::T73BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void T73BufferedDataModel::AddData(const T73Data& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
