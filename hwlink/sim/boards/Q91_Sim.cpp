/*
 * During static initialisation, enters Q91_Sim in the simulator registry under Q91_BOARD, answers
 * reads with default records and fills every charge channel from random words.
 */
#include "sim/boards/Q91_Sim.h"

#include "boards/Q91/Q91.h"
#include "sim/VRXSimulators.h"
#include "sim/boards/CurrentSample.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<Q91_Sim>(Q91_BOARD);

} // namespace

Q91_Sim::Q91_Sim(VRXBoard* board)
    : VRXFixedBoard_Sim(board, Q91::VRX_ConfigurationQ91{}, Q91::VRX_OutputQ91{}, Q91::VRX_CalibrationQ91{},
                        Q91::VRX_ValueQ91{}, Q91::VRX_DataQ91{})
{
}

void Q91_Sim::FillSample(uint8_t* bytes)
{
    auto* record = reinterpret_cast<Q91::VRX_DataQ91*>(bytes);
    record->overrange = 2;
    record->sampleTime = 0.0001f;
    // Two values of 0 to 32767 from each random word.
    uint32_t bits = 0;
    for (unsigned i = 0; i < Q91::CHANNEL_COUNT; ++i) {
        // An even channel draws a word and uses bits 0 to 14; the odd one after it shifts the same
        // word and uses bits 16 to 30.
        bits = (i % 2) ? bits >> 16 : RandomWord();
        record->charge[i] = SimulatedCurrent(bits & 0x7FFF, int(i));
    }
}

} // namespace HwLink
