/*
 * Registers the record types for queued delivery, then hands K14 samples to the shared model's
 * AddSample.
 */
#include "framework/K14BufferedDataModel.h"

namespace Tracebench {

K14BufferedDataModel::K14BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void K14BufferedDataModel::AddData(const K14::VRX_DataK14& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
