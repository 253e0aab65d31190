/*
 * Hands Q77 samples to the base model and stores the fit options, from which it derives the
 * centre-of-gravity mode and value.
 */
#include "framework/Q77BufferedDataModel.h"

#include <QDebug>

#include <cmath>

namespace Tracebench {

Q77BufferedDataModel::Q77BufferedDataModel(QObject* parent)
    : VRXDeviceDataModel(parent)
{
    RegisterDeviceDataMetaTypes();
}

void Q77BufferedDataModel::AddData(const Q77Data& sample)
{
    AddSample(sample);
}

void Q77BufferedDataModel::SetCoGOptions(bool enabled, QVector<double> options, int n)
{
    m_cogEnabled = enabled;
    m_cogOptions = options;
    m_cogOptions.detach();
    // Both option setters write this one setting, so the last call decides it.
    m_fitChannelSetting = n;
    if (options.size() < 3) {
        qDebug() << "SetCogOptions options size is less than 3";
        return;
    }
    // The mode rounds half away from zero; any mode but 0 is the window.
    const bool window = std::round(options[0]) != 0.0;
    // For example {0.5, 0.1, 6} gives mode 1 and value 6, {0.4, 0.1, 6} mode 0 and value 0.1.
    m_cogMode = window ? 1 : 0;
    m_cogValue = window ? options[2] : options[1];
}

void Q77BufferedDataModel::SetRegressionOptions(bool enabled, QVector<double> options, int n)
{
    m_regressionEnabled = enabled;
    m_regressionOptions = options;
    m_regressionOptions.detach();
    m_fitChannelSetting = n;
}

} // namespace Tracebench
