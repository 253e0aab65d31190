// The device side of the Q99 program for the Q99s this process plays.
#pragma once

#include "nx/IonChamberProgram.h"
#include "nx/Q99/Q99.h"
#include "programs/Q99Program.h"

namespace HwLink {

class Q99DeviceProgram : public IonChamberProgram<Q99, Q99ProgramHandler, Q99RecordSet> {
public:
    bool Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context) override;

    // Makes it the Q99 program's handler.
    static void Install();
};

} // namespace HwLink
