/*
 * Passes Q99 calibration requests to the device that Serve supplies. Install registers one static
 * handler, which lasts until the process ends.
 */
#include "nx/Q99/Q99DeviceProgram.h"

namespace HwLink {

bool Q99DeviceProgram::Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context)
{
    return Serve(request.header, result, context, [&](Q99* d, VRX_Return* a) {
        d->Calibrate(request.channel, static_cast<Q99Capacitor>(request.choice), a);
    });
}

void Q99DeviceProgram::Install()
{
    static Q99DeviceProgram program;
    SetQ99ProgramHandler(&program);
}

} // namespace HwLink
