// Device-side bodies of the K88S program for the K88S devices this process
// plays: each finds its device by the request's id hash and calls the same
// synchronous operation of it (a played K88S has no model client, so a
// passing call answers 0 and an empty text; a failed check its code and
// text).
#pragma once

#include "programs/K88SProgram.h"

namespace HwLink {

class K88SServerProcedures : public K88SProgramHandler {
public:
    static K88SServerProcedures& Instance();
    // Makes these the K88S program's bodies.
    static void Install();

    bool SetConfiguration(K88SConfigurationRequest& request, RPCResult& result, const CallContext& context) override;
    bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool SetEncoderConfiguration(K88SEncoderRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetOutputWaveform(K88SWaveformRequest& request, RPCResult& result, const CallContext& context) override;
    bool Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    bool SetCalibration(K88SCalibrationRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetOutput(K88SOutputRequest& request, RPCResult& result, const CallContext& context) override;
    bool SetCompensation(K88SCompensationRequest& request, RPCResult& result, const CallContext& context) override;
};

} // namespace HwLink
