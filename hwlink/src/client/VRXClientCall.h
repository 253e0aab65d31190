// The call pattern every client of the NX programs shares: under the
// connection's lock, a stub with the request header {id hash, 0, 0}, the
// arguments and the handle; 17 "Client not initialized." without a
// connection, 18 with the RPC library's text after a transport failure
// (the owner then hears that the connection is lost, so that the device's
// messaging thread reconnects), else the reply.
//
// Pulls in the RPC library: include it from client sources only.
#pragma once

#include <rpc/rpc.h>

#include <mutex>

#include "client/VRXRPCClient.h"
#include "core/VRXRecords.h"
#include "core/VRXTypes.h"
#include "rpc/VRXXdr.h"

namespace HwLink {
namespace ClientCall {

extern const char* const CLIENT_NOT_INITIALISED_TEXT; // "Client not initialized."
// Prefix of the failure texts of the common call form.
extern const char* const CALL_PREFIX; // "HwLink::RPC_ClientCall"

// Type and data cleared; code and text stay.
void StartResult(VRX_Return* result);
// 17 "Client not initialized.", no data.
void SetClientNotInitialised(VRX_Return* result);
// 18 and the RPC library's text for the handle's last call with the
// prefix; the text is also logged at debug level.
void SetRPCClientError(__rpc_client* handle, const char* prefix, VRX_Return* result);
// A reply text becomes the result's message (logged at debug level); an
// empty or missing one clears it.
void TakeReplyText(const char* text, VRX_Return* result);

template <class R>
bool_t FreeReply(CLIENT* handle, bool_t (*proc)(XDR*, R*), R* reply)
{
    return clnt_freeres(handle, reinterpret_cast<xdrproc_t>(proc), reinterpret_cast<caddr_t>(reply));
}

// One call. Endpoint gives lock(), handle() (null while not connected),
// idHash() and connectionLost(). onReply(reply) fills the result from a
// reply that came and says whether the call went through; the reply is
// freed afterwards in every case.
template <class Endpoint, class Reply, class OnReply, class Stub, class... Arguments>
bool Call(Endpoint& endpoint, const char* prefix, VRX_Return* result, bool_t (*replyProc)(XDR*, Reply*),
          OnReply onReply, Stub stub, const Arguments&... arguments)
{
    std::lock_guard<std::recursive_mutex> guard(endpoint.lock());
    StartResult(result);
    CLIENT* handle = endpoint.handle();
    if (!handle) {
        SetClientNotInitialised(result);
        endpoint.connectionLost();
        return false;
    }
    Reply reply{};
    if (stub(RequestHeader{endpoint.idHash(), 0, 0}, arguments..., &reply, handle) != RPC_SUCCESS) {
        SetRPCClientError(handle, prefix, result);
        endpoint.connectionLost();
        return false;
    }
    const bool wentThrough = onReply(reply);
    FreeReply(handle, replyProc, &reply);
    return wentThrough;
}

// The common form for procedures that answer an RPCResult: its code and
// text become the result's; true, also when the code is not 0.
template <class Endpoint, class Stub, class... Arguments>
bool ResultCall(Endpoint& endpoint, VRX_Return* result, Stub stub, const Arguments&... arguments)
{
    return Call(
        endpoint, CALL_PREFIX, result, &xdr_RPCResult,
        [result](const RPCResult& reply) {
            result->error = reply.code;
            TakeReplyText(reply.text, result);
            return true;
        },
        stub, arguments...);
}

// The handle of a connection, null while there is none or it is not up.
inline CLIENT* HandleOf(VRX_RPC::TCPClient* connection)
{
    return connection ? connection->client() : nullptr;
}

} // namespace ClientCall
} // namespace HwLink
