/*
 * During static initialisation, enters V17_Sim in the simulator registry under V17_BOARD, and
 * supplies its preset output record and constant input values.
 */
#include "sim/boards/V17_Sim.h"

#include "boards/V17/V17.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<V17_Sim>(V17_BOARD);

V17::VRX_OutputV17 Output()
{
    V17::VRX_OutputV17 output{};
    output.period = 0.001f;
    output.triggerPoints = 0xFFFFFFFF;
    return output;
}

} // namespace

V17_Sim::V17_Sim(VRXBoard* board)
    : VRXFixedBoard_Sim(board, V17::VRX_ConfigurationV17{}, Output(), V17::VRX_CalibrationV17{},
                        V17::VRX_ValueV17{}, V17::VRX_DataV17{})
{
}

void V17_Sim::FillSample(uint8_t* bytes)
{
    auto* record = reinterpret_cast<V17::VRX_DataV17*>(bytes);
    // Bits 0 and 1 are set. The stamp in the first 17 bytes is left as it is.
    record->digitalInputs = 3;
    record->analogInputs[0] = 0.23f;
    record->analogInputs[1] = -1.34f;
}

} // namespace HwLink
