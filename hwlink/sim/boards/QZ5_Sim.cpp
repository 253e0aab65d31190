/*
 * During static initialisation, enters QZ5_Sim in the simulator registry under QZ5_BOARD, with
 * preset output and value records and one random current per sample.
 */
#include "sim/boards/QZ5_Sim.h"

#include "boards/QZ5/QZ5.h"
#include "sim/VRXSimulators.h"
#include "sim/boards/CurrentSample.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<QZ5_Sim>(QZ5_BOARD);

QZ5::VRX_OutputQZ5 Output()
{
    QZ5::VRX_OutputQZ5 output{};
    output.integrationPeriod = 0.001f;
    output.range = 0.000001f;
    output.acquisitionMode = 1;
    output.integrationAverages = 1;
    output.readAverages = 1;
    output.resolution = 16;
    return output;
}

QZ5::VRX_ValueQZ5 Value()
{
    QZ5::VRX_ValueQZ5 value{};
    value.capacitance[0] = 100;
    value.capacitance[1] = 3300;
    return value;
}

} // namespace

// Output() and Value() run once per simulator; the base class keeps byte copies, so later reads
// don't call them again.
QZ5_Sim::QZ5_Sim(VRXBoard* board)
    : VRXFixedBoard_Sim(board, QZ5::VRX_ConfigurationQZ5{}, Output(), QZ5::VRX_CalibrationQZ5{}, Value(),
                        QZ5::VRX_DataQZ5{})
{
}

void QZ5_Sim::FillSample(uint8_t* bytes)
{
    // The mask keeps 15 bits, a value from 0 to 32767.
    reinterpret_cast<QZ5::VRX_DataQZ5*>(bytes)->value = SimulatedCurrent(RandomWord() & 0x7FFF, 0);
}

} // namespace HwLink
