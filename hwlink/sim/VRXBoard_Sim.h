// The simulator of one board on a loop of a played NX device: the board
// owns it (it is attached when the board is built, see VRXBoardModels). The
// played device hands it the commands addressed to its board: the generic
// board commands (message type 3) to ProcessCommand, the board's model
// commands (type 4) to ProcessDeviceSpecificCommand; the device's worker
// lets it produce data. Its answers go into the board's in-queue, so the
// board decodes them as it decodes a real reply.
#pragma once

#include "sim/Device_Sim.h"

namespace HwLink {

class VRXBoard;

class VRXBoard_Sim : public Device_Sim {
public:
    explicit VRXBoard_Sim(VRXBoard* board);
    ~VRXBoard_Sim() override;

    // Answers one model command of the board; the message is the reply's
    // from then on.
    virtual bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* command) = 0;

    VRXBoard* board() const { return _board; }

protected:
    // Into the board's in-queue.
    void Deliver(VRXLoopInMessage9Bit* message) override;

    VRXBoard* const _board;
};

} // namespace HwLink
