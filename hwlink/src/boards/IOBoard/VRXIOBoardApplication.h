// The subscriber interface of an I/O board (V17, V43, J31): one handler per
// record of the board and one for the temperature, and the dispatch of host
// updates (the five records with their lengths, and 121) and of command
// results (also the temperature) to them.
#pragma once

#include "boards/IOBoard/VRXIOBoard.h"
#include "boards/VRXBoardApplication.h"
#include "core/VRXApplication.h"

namespace HwLink {

// Board names its records DataRecord, OutputRecord, ValueRecord,
// CalibrationRecord and ConfigurationRecord and their update types
// SAMPLE_DATA, OUTPUT_DATA, VALUE_DATA, CALIBRATION_DATA and
// CONFIGURATION_DATA.
template <class Board>
class VRXIOBoardApplication : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override
    {
        // The temperature is a command result only.
        return DispatchBoardUpdates(this, Routes(), RECORD_ROUTES, result);
    }
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        return DispatchBoardSingleUpdate(this, Routes(), RECORD_ROUTES + 1, result);
    }

    virtual bool ProcessData(typename Board::DataRecord*) { return false; }
    virtual bool ProcessConfiguration(typename Board::ConfigurationRecord*) { return false; }
    virtual bool ProcessCalibration(typename Board::CalibrationRecord*) { return false; }
    virtual bool ProcessBoardValue(typename Board::ValueRecord*) { return false; }
    virtual bool ProcessBoardOutput(typename Board::OutputRecord*) { return false; }
    virtual bool ProcessBoardTemperature(float*) { return false; }

private:
    static constexpr size_t RECORD_ROUTES = 5;
    static const VRXBoardUpdateRoute* Routes()
    {
        static const VRXBoardUpdateRoute routes[RECORD_ROUTES + 1] = {
            BoardRoute<&VRXIOBoardApplication::ProcessBoardOutput>(Board::OUTPUT_DATA),
            BoardRoute<&VRXIOBoardApplication::ProcessCalibration>(Board::CALIBRATION_DATA),
            BoardRoute<&VRXIOBoardApplication::ProcessConfiguration>(Board::CONFIGURATION_DATA),
            BoardRoute<&VRXIOBoardApplication::ProcessBoardValue>(Board::VALUE_DATA),
            BoardRoute<&VRXIOBoardApplication::ProcessData>(Board::SAMPLE_DATA),
            BoardRoute<&VRXIOBoardApplication::ProcessBoardTemperature>(VRXIOBoard::TEMPERATURE_DATA),
        };
        return routes;
    }
};

} // namespace HwLink
