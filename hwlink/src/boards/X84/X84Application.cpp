/*
 * Passes record updates to one virtual handler per record type, using the same table for host
 * updates and command results. The handlers here do nothing and answer false, so a page overrides
 * just those it needs.
 */
#include "boards/X84/X84Application.h"

#include "boards/VRXBoardApplication.h"

namespace HwLink {

namespace {

// Calling through a pointer to a virtual member reaches the page's override. A further record type
// needs an entry here to be heard by either dispatcher.
const VRXBoardUpdateRoute routes[] = {
    BoardRoute<&X84Application::ProcessBoardOutput>(X84::OUTPUT_DATA),
    BoardRoute<&X84Application::ProcessCalibration>(X84::CALIBRATION_DATA),
    BoardRoute<&X84Application::ProcessConfiguration>(X84::CONFIGURATION_DATA),
    BoardRoute<&X84Application::ProcessBoardValue>(X84::VALUE_DATA),
    BoardRoute<&X84Application::ProcessData>(X84::SAMPLE_DATA),
};

} // namespace

bool X84Application::ProcessUpdates(VRX_Return* result)
{
    return DispatchBoardUpdates(this, routes, result);
}

bool X84Application::ProcessSingleUpdate(const VRX_Return* result)
{
    return DispatchBoardSingleUpdate(this, routes, result);
}

bool X84Application::ProcessData(X84::VRX_DataX84*)
{
    return false;
}

bool X84Application::ProcessConfiguration(X84::VRX_ConfigurationX84*)
{
    return false;
}

bool X84Application::ProcessCalibration(X84::VRX_CalibrationX84*)
{
    return false;
}

bool X84Application::ProcessBoardValue(X84::VRX_ValueX84*)
{
    return false;
}

bool X84Application::ProcessBoardOutput(X84::VRX_OutputX84*)
{
    return false;
}

} // namespace HwLink
