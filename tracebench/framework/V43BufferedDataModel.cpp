#include "framework/V43BufferedDataModel.h"

namespace Tracebench {

V43BufferedDataModel::V43BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void V43BufferedDataModel::AddData(const V43::VRX_DataV43& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
