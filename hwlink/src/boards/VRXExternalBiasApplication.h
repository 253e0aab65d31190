// The subscriber interface of a board model with an external-bias read-back
// beside its five records (K14, Q12): one handler per record, and the
// dispatch of host updates (each record with its length, and 121) and of
// command results to them.
#pragma once

#include "boards/VRXBoardApplication.h"
#include "core/VRXApplication.h"

namespace HwLink {

// Board names its records DataRecord, OutputRecord, ValueRecord,
// CalibrationRecord, ConfigurationRecord and ExternalBiasRecord and their
// update types SAMPLE_DATA, OUTPUT_DATA, VALUE_DATA, CALIBRATION_DATA,
// CONFIGURATION_DATA and EXTERNAL_BIAS_DATA.
template <class Board>
class VRXExternalBiasApplication : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override
    {
        return DispatchBoardUpdates(this, Routes(), ROUTES, result);
    }
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        return DispatchBoardSingleUpdate(this, Routes(), ROUTES, result);
    }

    virtual bool ProcessData(typename Board::DataRecord*) { return false; }
    virtual bool ProcessConfiguration(typename Board::ConfigurationRecord*) { return false; }
    virtual bool ProcessCalibration(typename Board::CalibrationRecord*) { return false; }
    virtual bool ProcessBoardValue(typename Board::ValueRecord*) { return false; }
    virtual bool ProcessBoardOutput(typename Board::OutputRecord*) { return false; }
    virtual bool ProcessExternalBias(typename Board::ExternalBiasRecord*) { return false; }

private:
    static constexpr size_t ROUTES = 6;
    static const VRXBoardUpdateRoute* Routes()
    {
        static const VRXBoardUpdateRoute routes[ROUTES] = {
            BoardRoute<&VRXExternalBiasApplication::ProcessData>(Board::SAMPLE_DATA),
            BoardRoute<&VRXExternalBiasApplication::ProcessConfiguration>(Board::CONFIGURATION_DATA),
            BoardRoute<&VRXExternalBiasApplication::ProcessCalibration>(Board::CALIBRATION_DATA),
            BoardRoute<&VRXExternalBiasApplication::ProcessBoardValue>(Board::VALUE_DATA),
            BoardRoute<&VRXExternalBiasApplication::ProcessBoardOutput>(Board::OUTPUT_DATA),
            BoardRoute<&VRXExternalBiasApplication::ProcessExternalBias>(Board::EXTERNAL_BIAS_DATA),
        };
        return routes;
    }
};

} // namespace HwLink
