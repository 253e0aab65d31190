/*
 * During static initialisation, enters J61_Sim in the simulator registry under J61_BOARD, and
 * supplies the fixed records and constant sample values that VRXFixedBoard_Sim sends.
 */
#include "sim/boards/J61_Sim.h"

#include "boards/J61/J61.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<J61_Sim>(J61_BOARD);

J61::VRX_OutputJ61 Output()
{
    J61::VRX_OutputJ61 output{};
    output.period = 0.001f;
    output.bufferedSamples = 0xFFFFFFFF;
    return output;
}

} // namespace

J61_Sim::J61_Sim(VRXBoard* board)
    : VRXFixedBoard_Sim(board, J61::VRX_ConfigurationJ61{}, Output(), J61::VRX_CalibrationJ61{},
                        J61::VRX_ValueJ61{}, J61::VRX_DataJ61{})
{
}

void J61_Sim::FillSample(uint8_t* bytes)
{
    // GenerateData has already stamped the first 17 bytes, so only the values are written.
    auto* record = reinterpret_cast<J61::VRX_DataJ61*>(bytes);
    record->values[0] = 0.23f;
    record->values[1] = -1.34f;
}

} // namespace HwLink
