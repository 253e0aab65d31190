#include "sim/VRXBoard_Sim.h"

#include "boards/VRXBoard.h"
#include "hardware/VRXLoopInMessage9Bit.h"

namespace HwLink {

VRXBoard_Sim::VRXBoard_Sim(VRXBoard* board) : Device_Sim(board), _board(board)
{
}

VRXBoard_Sim::~VRXBoard_Sim() = default;

void VRXBoard_Sim::Deliver(VRXLoopInMessage9Bit* message)
{
    if (_board)
        _board->ProcessInMessage(message);
    else
        delete message;
}

} // namespace HwLink
