/*
 * Hands each QZ5 sample to the base model, once the constructor has registered the sample
 * metatypes.
 */
#include "framework/QZ5BufferedDataModel.h"

namespace Tracebench {

QZ5BufferedDataModel::QZ5BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void QZ5BufferedDataModel::AddData(const QZ5::VRX_DataQZ5& sample)
{
    AddSample(sample);
}

} // namespace Tracebench
