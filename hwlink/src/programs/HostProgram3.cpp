/*
 * Accepts update posts from devices: the dispatcher routes on the procedure number, and postUpdate
 * decodes the message, acknowledges it and passes it to the sink held in the process-wide slot.
 * The acknowledgement leaves before the sink runs, so it tells the device only whether a sink was
 * installed, not whether the update was taken. Posts that arrive before SetHostProgramSink are
 * answered and dropped.
 */
#include "programs/HostProgram3.h"

#include <rpc/rpc.h>

#include <ace/Log_Msg.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>

#include "rpc/VRXRPCService.h"
#include "rpc/VRXXdr.h"
#include "programs/ProgramHandlerSlot.h"
#include "programs/VRXProgramTables.h"

namespace HwLink {

HostProgramSink::~HostProgramSink() = default;

namespace {

using SinkSlot = ProgramHandlerSlot<HostProgramSink>;

// The cast drops the record type, so each call must pair the routine with a pointer to the
// matching record by hand.
template <class T>
xdrproc_t routine(bool_t (*proc)(XDR*, T*))
{
    return reinterpret_cast<xdrproc_t>(proc);
}

void freeArguments(SVCXPRT* transport, HostUpdateRequest* request)
{
    if (!svc_freeargs(transport, routine(&xdr_HostUpdateRequest), reinterpret_cast<caddr_t>(request))) {
        ACE_ERROR((LM_CRITICAL, "HostService unable to free arguments!\n"));
        VRX_RPC::Service::DropConnection(transport);
    }
}

void postUpdate(svc_req*, SVCXPRT* transport)
{
    // Read once, so the code in the reply and the later decision to forward agree even if the sink
    // is replaced in between.
    HostProgramSink* sink = SinkSlot::Installed();
    RPCResult result{};
    SetRPCResult(&result, sink ? VRX_SUCCESS : VRX_CLIENT_NOT_INITIALISED, "");

    // A datagram transport answers from the buffer the call sits in, so
    // there the argument must be taken before the reply goes out.
    const bool datagram = VRX_RPC::Service::TransportProtocol(transport) == IPPROTO_UDP;
    const uint32_t caller = CallerAddress(transport);
    auto reply = [&]() {
        if (!svc_sendreply(transport, routine(&xdr_RPCResult), reinterpret_cast<caddr_t>(&result)))
            svcerr_systemerr(transport);
    };

    // Other transports reply before decoding, so a decode failure there is only logged: the device
    // already has its answer.
    if (!datagram)
        reply();

    // Zeroed because XDR decoding allocates where a pointer is null, and freeing after a partial
    // decode must find null in the parts it never reached.
    HostUpdateRequest request{};
    if (!svc_getargs(transport, routine(&xdr_HostUpdateRequest), reinterpret_cast<caddr_t>(&request))) {
        in_addr from;
        from.s_addr = caller;
        ACE_ERROR((LM_ERROR, "Error decoding HostUpdateMessage from %s\n", inet_ntoa(from)));
        if (datagram)
            svcerr_decode(transport);
        freeArguments(transport, &request);
        service_program_freeresult(transport, routine(&xdr_RPCResult), &result);
        return;
    }
    if (datagram)
        reply();

    if (sink && result.code == VRX_SUCCESS) {
        VRX_Return scratch;
        // The reply has gone by now, so the return value and scratch are dropped.
        sink->PostUpdate(request.message, caller, &scratch);
    }
    freeArguments(transport, &request);
    service_program_freeresult(transport, routine(&xdr_RPCResult), &result);
}

} // namespace

HostProgramSink* SetHostProgramSink(HostProgramSink* sink)
{
    return SinkSlot::Install(sink);
}

void host_service_program_3(svc_req* request, SVCXPRT* transport)
{
    const auto start = std::chrono::steady_clock::now();
    switch (request->rq_proc) {
    case NULL_PROCEDURE:
        svc_sendreply(transport, VoidProc(), nullptr);
        return;
    case HOST_POST_UPDATE:
        postUpdate(request, transport);
        break;
    default:
        svcerr_noproc(transport);
        return;
    }
    const long long lapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    // Exactly 500 ms stays silent; 501 ms is logged. The time includes the sink's own work.
    if (lapsed > 500)
        ACE_DEBUG((LM_DEBUG, "%IVRXRPCHost::host_service_program_3() %s line %d time lapsed %d\n",
                   __FILE__, __LINE__, static_cast<int>(lapsed)));
}

} // namespace HwLink
