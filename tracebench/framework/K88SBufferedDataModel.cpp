/*
 * Registers the record types for queued delivery, then hands K88S samples to the shared model's
 * AddSample.
 */
#include "framework/K88SBufferedDataModel.h"

namespace Tracebench {

K88SBufferedDataModel::K88SBufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void K88SBufferedDataModel::AddData(const K88SData& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
