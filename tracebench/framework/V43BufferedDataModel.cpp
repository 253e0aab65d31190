/*
 * Hands V43 samples to the base model and saves them through its CSV writer.
 */
#include "framework/V43BufferedDataModel.h"

#include <cstddef>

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

namespace Tracebench {

bool V43BufferedDataModel::SaveDataToFile(const QString& fileName) const
{
    // The writer gets the byte offset of digitalInputs within a sample.
    return writeCsv(fileName, false, int(offsetof(V43::VRX_DataV43, digitalInputs)));
}

} // namespace Tracebench
