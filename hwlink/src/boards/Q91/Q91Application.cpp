/*
 * Routes Q91 records to typed page handlers, with one table serving both update paths. The paths
 * differ for calibration: host updates go through the series dispatcher, which can split an entry
 * holding two sets, while single updates go through the plain board dispatcher.
 */
#include "boards/Q91/Q91Application.h"

#include "boards/QSeries/QSeriesApplication.h"

namespace HwLink {

namespace {

const VRXBoardUpdateRoute routes[] = {
    BoardRoute<&Q91Application::ProcessData>(Q91::DATA_TYPE),
    BoardRoute<&Q91Application::ProcessConfiguration>(Q91::CONFIGURATION_TYPE),
    BoardRoute<&Q91Application::ProcessCalibration>(Q91::CALIBRATION_TYPE),
    BoardRoute<&Q91Application::ProcessBoardValue>(Q91::VALUE_TYPE),
    BoardRoute<&Q91Application::ProcessBoardOutput>(Q91::OUTPUT_TYPE),
    BoardRoute<&Q91Application::ProcessExternalBias>(Q91::EXTERNAL_BIAS_TYPE),
};

} // namespace

bool Q91Application::ProcessUpdates(VRX_Return* result)
{
    return DispatchSeriesUpdates(this, routes, Q91::CALIBRATION_TYPE, result);
}

bool Q91Application::ProcessSingleUpdate(const VRX_Return* result)
{
    return DispatchBoardSingleUpdate(this, routes, result);
}

// These defaults ignore the record and return false, so a page overrides just the handlers it
// needs.
bool Q91Application::ProcessData(Q91::VRX_DataQ91*) { return false; }
bool Q91Application::ProcessConfiguration(Q91::VRX_ConfigurationQ91*) { return false; }
bool Q91Application::ProcessCalibration(Q91::VRX_CalibrationQ91*) { return false; }
bool Q91Application::ProcessBoardValue(Q91::VRX_ValueQ91*) { return false; }
bool Q91Application::ProcessBoardOutput(Q91::VRX_OutputQ91*) { return false; }
bool Q91Application::ProcessExternalBias(Q91::VRX_ExternalBiasQ91*) { return false; }

} // namespace HwLink
