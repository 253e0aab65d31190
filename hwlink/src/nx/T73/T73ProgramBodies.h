// Device-side bodies of the T73 program for the T73s this process plays:
// each calls the played device's synchronous operation with the decoded
// record or channel. Every procedure changes the device, so each is taken
// only from a caller the device accepts.
#pragma once

#include "programs/T73Program.h"

namespace HwLink {

class T73ProgramBodies : public T73ProgramHandler {
public:
    static T73ProgramBodies& Instance();

    bool SetConfiguration(T73ConfigurationRequest& request, RPCResult& result, const CallContext& context) override;
    bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool SetEncoderConfiguration(T73EncoderRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetTestPulseConfiguration(T73TestPulseRequest& request, RPCResult& result,
                                   const CallContext& context) override;
    bool ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool CalibrateDiscriminators(IntRequest& request, RPCResult& result, const CallContext& context) override;
    bool CalibrateHV(IntRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetCalibration(T73CalibrationRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool ClearOverflow(IntRequest& request, RPCResult& result, const CallContext& context) override;
};

} // namespace HwLink
