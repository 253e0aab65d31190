/*
 * Routes incoming QZ5 records to the page handler for their type. Both entry points give the same
 * route table to the shared dispatchers, so a record type added to it is known to the update path
 * and the command completion path alike. The handlers here ignore their record and return false,
 * so a page overrides just the ones it needs.
 */
#include "boards/QZ5/QZ5Application.h"

#include "boards/VRXBoardApplication.h"

namespace HwLink {

namespace {

// Each type must stay paired with the handler taking the struct the board keeps under it, as
// DATA_TYPE with VRX_DataQZ5.
const VRXBoardUpdateRoute routes[] = {
    BoardRoute<&QZ5Application::ProcessData>(QZ5::DATA_TYPE),
    BoardRoute<&QZ5Application::ProcessConfiguration>(QZ5::CONFIGURATION_TYPE),
    BoardRoute<&QZ5Application::ProcessCalibration>(QZ5::CALIBRATION_TYPE),
    BoardRoute<&QZ5Application::ProcessBoardValue>(QZ5::VALUE_TYPE),
    BoardRoute<&QZ5Application::ProcessBoardOutput>(QZ5::OUTPUT_TYPE),
    BoardRoute<&QZ5Application::ProcessExternalBias>(QZ5::EXTERNAL_BIAS_TYPE),
};

} // namespace

bool QZ5Application::ProcessUpdates(VRX_Return* result)
{
    return DispatchBoardUpdates(this, routes, result);
}

bool QZ5Application::ProcessSingleUpdate(const VRX_Return* result)
{
    return DispatchBoardSingleUpdate(this, routes, result);
}

bool QZ5Application::ProcessData(QZ5::VRX_DataQZ5*) { return false; }
bool QZ5Application::ProcessConfiguration(QZ5::VRX_ConfigurationQZ5*) { return false; }
bool QZ5Application::ProcessCalibration(QZ5::VRX_CalibrationQZ5*) { return false; }
bool QZ5Application::ProcessBoardValue(QZ5::VRX_ValueQZ5*) { return false; }
bool QZ5Application::ProcessBoardOutput(QZ5::VRX_OutputQZ5*) { return false; }
bool QZ5Application::ProcessExternalBias(QZ5::ExternalBiasQZ5*) { return false; }

} // namespace HwLink
