/*
 * Routes Q45 records to the virtual handlers of a page. Both entry points share one table that
 * pairs a data type with a handler: ProcessUpdates serves posted updates, ProcessSingleUpdate the
 * result of one command. The handlers defined here do nothing and return false, so a page
 * overrides just those it needs.
 */
#include "boards/Q45/Q45Application.h"

#include "boards/QSeries/QSeriesApplication.h"

namespace HwLink {

namespace {

// A handler without a row is never reached from here, so a new record type needs both. Calls
// through a pointer to a virtual member still arrive at the page's override.
const VRXBoardUpdateRoute routes[] = {
    BoardRoute<&Q45Application::ProcessData>(Q45::DATA_TYPE),
    BoardRoute<&Q45Application::ProcessConfiguration>(Q45::CONFIGURATION_TYPE),
    BoardRoute<&Q45Application::ProcessCalibration>(Q45::CALIBRATION_TYPE),
    BoardRoute<&Q45Application::ProcessBoardValue>(Q45::VALUE_TYPE),
    BoardRoute<&Q45Application::ProcessBoardOutput>(Q45::OUTPUT_TYPE),
    BoardRoute<&Q45Application::ProcessBoardTemperature>(Q45::TEMPERATURE_TYPE),
    BoardRoute<&Q45Application::ProcessBoardPressure>(Q45::PRESSURE_TYPE),
    BoardRoute<&Q45Application::ProcessExternalBias>(Q45::EXTERNAL_BIAS_TYPE),
    BoardRoute<&Q45Application::ProcessSignalBias>(Q45::SIGNAL_BIAS_TYPE),
};

} // namespace

bool Q45Application::ProcessUpdates(VRX_Return* result)
{
    // The calibration type is passed separately because its posted entry can hold two sets, while
    // the handler takes one.
    return DispatchSeriesUpdates(this, routes, Q45::CALIBRATION_TYPE, result);
}

bool Q45Application::ProcessSingleUpdate(const VRX_Return* result)
{
    return DispatchBoardSingleUpdate(this, routes, result);
}

bool Q45Application::ProcessData(Q45::VRX_DataQ45*) { return false; }
bool Q45Application::ProcessConfiguration(Q45::VRX_ConfigurationQ45*) { return false; }
bool Q45Application::ProcessCalibration(Q45::VRX_CalibrationQ45*) { return false; }
bool Q45Application::ProcessBoardValue(Q45::VRX_ValueQ45*) { return false; }
bool Q45Application::ProcessBoardOutput(Q45::VRX_OutputQ45*) { return false; }
bool Q45Application::ProcessBoardTemperature(Q45::VRX_TemperatureQ45*) { return false; }
bool Q45Application::ProcessBoardPressure(Q45::VRX_PressureQ45*) { return false; }
bool Q45Application::ProcessExternalBias(Q45::VRX_ExternalBiasQ45*) { return false; }
bool Q45Application::ProcessSignalBias(Q45::VRX_SignalBiasQ45*) { return false; }

} // namespace HwLink
