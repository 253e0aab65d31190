/*
 * Passes construction through to VRXBoardModel; ISeries itself adds no state or setup.
 */
#include "boards/QSeries/ISeries.h"

namespace HwLink {

ISeries::ISeries(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, type, address, parent)
{
}

ISeries::~ISeries() = default;

} // namespace HwLink
