/*
 * Sends host updates to a remote computer, over the datagram sender if there is one and otherwise
 * as an RPC call. Both senders are borrowed from the host, which swaps or withdraws them through
 * setSenders; one mutex keeps that from happening in the middle of a post.
 */
#include "hosts/VRXRPCHost_Client.h"

#include <rpc/rpc.h>

#include <ace/Log_Msg.h>

#include <string>

#include "rpc/VRXXdr.h"
#include "programs/HostProgram3.h"
#include "client/ProgramStubs.h"
#include "client/VRXRPCClient.h"
#include "hosts/edump_client.h"

namespace HwLink {

VRXRPCHost_Client::VRXRPCHost_Client(VRXRPCHost* host, edump_client* datagramSender, VRX_RPC::Client* rpcClient)
    : _host(host), _datagramSender(datagramSender), _rpcClient(rpcClient)
{
}

VRXRPCHost_Client::~VRXRPCHost_Client() = default;

void VRXRPCHost_Client::setSenders(edump_client* datagramSender, VRX_RPC::Client* rpcClient)
{
    std::lock_guard<std::mutex> guard(_sendersLock);
    _datagramSender = datagramSender;
    _rpcClient = rpcClient;
}

bool VRXRPCHost_Client::PostUpdate(HostUpdateMessage& message, unsigned long, VRX_Return* result)
{
    VRX_Return scratch;
    if (!result)
        result = &scratch;
    // Held for the whole send, so setSenders returns only when the old senders are no longer in
    // use.
    std::lock_guard<std::mutex> guard(_sendersLock);
    if (_datagramSender) {
        // A failed datagram is reported at once, with no second attempt over RPC.
        if (!_datagramSender->send(xdr_HostUpdateMessage, message)) {
            result->error = VRX_RPC_FAILURE;
            return false;
        }
        return true;
    }
    CLIENT* handle = _rpcClient ? _rpcClient->client() : nullptr;
    if (!handle) {
        // Neither sender: the host's communication is not (or no longer) up.
        result->error = VRX_RPC_FAILURE;
        result->message = "HwLink::VRXRPCHost_Client::PostUpdate: no sender";
        return false;
    }
    HostUpdateRequest request{};
    request.message = message;
    RPCResult reply{};
    const int status = CallProcedure(handle, HOST_POST_UPDATE, xdr_HostUpdateRequest, &request, xdr_RPCResult, &reply);
    bool ok = true;
    if (status != RPC_SUCCESS) {
        const char* text = clnt_sperror(handle, "HwLink::VRXRPCHost_Client::PostUpdate");
        ACE_DEBUG((LM_DEBUG, "%s\n", text));
        result->error = VRX_RPC_FAILURE;
        result->message = text ? text : "";
        ok = false;
    } else {
        // The call got through, so true is returned even if the reply carries an error; callers
        // must read result->error.
        result->error = static_cast<VRX_Error>(reply.code);
    }
    // Frees whatever decoding allocated inside reply, so its fields must be read before this.
    clnt_freeres(handle, reinterpret_cast<xdrproc_t>(xdr_RPCResult), reinterpret_cast<char*>(&reply));
    return ok;
}

} // namespace HwLink
