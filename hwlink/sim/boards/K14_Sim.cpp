/*
 * During static initialisation, enters K14_Sim in the simulator registry under K14_BOARD, builds
 * the one value record that is not all defaults, and supplies the current for each sample.
 */
#include "sim/boards/K14_Sim.h"

#include "boards/K14/K14.h"
#include "sim/VRXSimulators.h"

#include <cstring>

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<K14_Sim>(K14_BOARD);

K14::VRX_ValueK14 Value()
{
    K14::VRX_ValueK14 value{};
    // Bytes 2 and 3 of the record.
    std::memcpy(&value.bytes[1], &K14_Sim::VALUE_WORD, sizeof K14_Sim::VALUE_WORD);
    return value;
}

} // namespace

K14_Sim::K14_Sim(VRXBoard* board)
    : VRXFixedBoard_Sim(board, K14::VRX_ConfigurationK14{}, K14::VRX_OutputK14{}, K14::VRX_CalibrationK14{},
                        Value(), K14::VRX_DataK14{})
{
}

void K14_Sim::FillSample(uint8_t* bytes)
{
    // The random word's lowest bit chooses between the two currents: 0 gives 0, 1 gives 0.3.
    reinterpret_cast<K14::VRX_DataK14*>(bytes)->current = float(RandomWord() & 1) * 0.3f;
}

} // namespace HwLink
