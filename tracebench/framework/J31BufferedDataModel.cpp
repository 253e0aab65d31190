/*
 * Registers the record types for queued delivery, then hands J31 samples to the shared model's
 * AddSample.
 */
#include "framework/J31BufferedDataModel.h"

namespace Tracebench {

J31BufferedDataModel::J31BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void J31BufferedDataModel::AddData(const J31::VRX_DataJ31& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
