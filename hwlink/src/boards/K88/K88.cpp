/*
 * Registers the K88 creator at static initialisation and builds the board on the K-series base,
 * whose value reads start at byte 22 of the data record.
 */
#include "boards/K88/K88.h"

#include "boards/VRXBoardModels.h"

#include <cstddef>

namespace HwLink {

namespace {

VRXBoard* CreateK88(const char* name, uint8_t address, VRXHardware* parent)
{
    return new K88(name, address, parent);
}

const bool registered = VRXBoardModels::RegisterModel(K88_BOARD, {&CreateK88, nullptr});

} // namespace

K88::K88(const char* name, uint8_t address, VRXHardware* parent)
    : KSeriesBoard(name, K88_BOARD, address, parent, CHANNEL_COUNT, offsetof(VRX_DataK88, values))
{
    (void)registered;
    SetRecordsPosted(false);
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
}

K88::~K88()
{
    // Called here while this class's records still exist; they are destroyed before the base
    // destructor runs.
    Shutdown();
}

} // namespace HwLink
