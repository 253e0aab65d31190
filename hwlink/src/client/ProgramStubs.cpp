/*
 * Runs the single blocking clnt_call that the typed stubs funnel into, with the shared 25-second
 * time-out.
 */
#include "client/ProgramStubs.h"

#include <rpc/rpc.h>

namespace HwLink {

int CallProcedure(CLIENT* client, uint32_t procedure, xdrproc_t argumentProc, const void* argument,
                  xdrproc_t resultProc, void* result)
{
    // clnt_call is a macro that dereferences the handle, so a closed connection must be answered
    // before it.
    if (!client)
        return RPC_FAILED;
    struct timeval timeout = {RPC_STUB_TIMEOUT_SEC, RPC_STUB_TIMEOUT_USEC};
    // The const is cast away only to fit the library's signature; the argument is just encoded.
    return clnt_call(client, procedure, argumentProc,
                     const_cast<caddr_t>(static_cast<const char*>(argument)), resultProc,
                     static_cast<caddr_t>(result), timeout);
}

} // namespace HwLink
