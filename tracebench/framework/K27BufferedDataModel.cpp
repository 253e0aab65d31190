/*
 * Feeds K27 samples to the shared model and switches which four floats of a record it reads.
 */
#include "framework/K27BufferedDataModel.h"

#include <cstddef>

namespace Tracebench {

K27BufferedDataModel::K27BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void K27BufferedDataModel::AddData(const K27Data& sample)
{
    AddSample(sample);
}

void K27BufferedDataModel::setUseCompensated(bool on)
{
    // The offsets change inside a model reset so that views read their cells again; channel 2
    // moves between byte 44 (compensated) and 28.
    beginResetModel();
    m_useCompensated = on;
    const int first = int(on ? offsetof(K27Data, channels) : offsetof(K27Data, currents));
    for (int c = 0; c < Channels; ++c)
        m_valueOffsets[c] = first + 4 * c;
    endResetModel();
}

} // namespace Tracebench
