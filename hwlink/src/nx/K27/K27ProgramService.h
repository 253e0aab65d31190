// The device-side bodies of the K27 program for the K27s this process
// plays: each finds its device by the request's id hash and runs the
// device's synchronous operation with the request's argument.
#pragma once

#include "programs/K27Program.h"

namespace HwLink {

class K27ProgramService : public K27ProgramHandler {
public:
    bool SetConfiguration(K27ConfigurationRequest& request, RPCResult& result, const CallContext& context) override;
    bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool SetOutput(K27OutputRequest& request, RPCResult& result, const CallContext& context) override;
    bool Calibrate(IntRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool SetCalibration(K27CalibrationRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetCompensation(K27CompensationRequest& request, RPCResult& result, const CallContext& context) override;
    bool EnablePid(K27PidArgsRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetPidParameters(K27PidSetupRequest& request, RPCResult& result, const CallContext& context) override;
};

} // namespace HwLink
