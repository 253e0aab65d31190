/*
 * Takes a board record that arrives as a VRX_Return and sends it to the typed handler for its type
 * code. Both update paths share one route table, and the single-update path also prints a trace
 * line for three of the five types. The handlers here are do-nothing defaults for a derived page
 * to override.
 */
#include "boards/Q46/Q46Application.h"

#include "boards/VRXBoardApplication.h"

#include <cstdio>

namespace HwLink {

namespace {

const VRXBoardUpdateRoute routes[] = {
    BoardRoute<&Q46Application::ProcessData>(Q46::DATA_TYPE),
    BoardRoute<&Q46Application::ProcessConfiguration>(Q46::CONFIGURATION_TYPE),
    BoardRoute<&Q46Application::ProcessCalibration>(Q46::CALIBRATION_TYPE),
    BoardRoute<&Q46Application::ProcessBoardValue>(Q46::VALUE_TYPE),
    BoardRoute<&Q46Application::ProcessBoardOutput>(Q46::OUTPUT_TYPE),
};

} // namespace

bool Q46Application::ProcessUpdates(VRX_Return* result)
{
    return DispatchBoardUpdates(this, routes, result);
}

bool Q46Application::ProcessSingleUpdate(const VRX_Return* result)
{
    // The trace comes before the dispatch, so it appears whatever the handler returns; a null or
    // failed result prints nothing yet is still passed on.
    if (result && result->error == VRX_SUCCESS) {
        if (result->type == Q46::CALIBRATION_TYPE)
            std::printf("ProcessSingleUpdate Calibration\n");
        else if (result->type == Q46::CONFIGURATION_TYPE)
            std::printf("ProcessSingleUpdate Configuration\n");
        else if (result->type == Q46::VALUE_TYPE)
            std::printf("ProcessSingleUpdate Value\n");
    }
    return DispatchBoardSingleUpdate(this, routes, result);
}

bool Q46Application::ProcessData(Q46::VRX_DataQ46*) { return false; }
bool Q46Application::ProcessConfiguration(Q46::VRX_ConfigurationQ46*) { return false; }
bool Q46Application::ProcessCalibration(Q46::VRX_CalibrationQ46*) { return false; }
bool Q46Application::ProcessBoardValue(Q46::VRX_ValueQ46*) { return false; }
bool Q46Application::ProcessBoardOutput(Q46::VRX_OutputQ46*) { return false; }

} // namespace HwLink
