/*
 * Registers the record types for queued delivery, then hands J61 samples to the shared model's
 * AddSample.
 */
#include "framework/J61BufferedDataModel.h"

namespace Tracebench {

J61BufferedDataModel::J61BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void J61BufferedDataModel::AddData(const J61::VRX_DataJ61& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
