// The device side of the Q77 program for the Q77s this process plays.
#pragma once

#include "nx/IonChamberProgram.h"
#include "nx/Q77/Q77.h"
#include "programs/Q77Program.h"

namespace HwLink {

class Q77DeviceProgram : public IonChamberProgram<Q77, Q77ProgramHandler, Q77RecordSet> {
public:
    bool SetMonitorCharge(FloatRequest& request, RPCResult& result, const CallContext& context) override;
    bool Calibrate(IntRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    // A played Q77's ReadNVRAM; nothing for any other device.
    bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result) override;

    // Makes it the Q77 program's handler.
    static void Install();
};

} // namespace HwLink
