// One call of a model program for a model client (steps of the common call
// form in client/VRXClientCall.h, over the model's connection and lock).
// Pulls in the RPC library: include it from the model clients' sources only.
#pragma once

#include "client/NXModelClient.h"
#include "client/VRXClientCall.h"

namespace HwLink {

struct NXModelEndpoint {
    INXModelClientOwner* model;
    std::recursive_mutex& lock() { return model->ModelClientLock(); }
    CLIENT* handle() { return ClientCall::HandleOf(model->ModelConnection()); }
    uint32_t idHash() const { return model->ModelIDHash(); }
    void connectionLost() { model->ModelConnectionLost(); }
};

// A procedure answering an RPCResult: code and text into the result.
template <class Stub, class... Arguments>
bool ModelCall(INXModelClientOwner* model, VRX_Return* result, Stub stub, const Arguments&... arguments)
{
    NXModelEndpoint endpoint{model};
    return ClientCall::ResultCall(endpoint, result, stub, arguments...);
}

// A procedure answering another record: onReply(reply) fills the result
// and says whether the call went through; the reply is freed afterwards.
template <class Reply, class OnReply, class Stub, class... Arguments>
bool ModelCallWith(INXModelClientOwner* model, VRX_Return* result, bool_t (*replyProc)(XDR*, Reply*),
                   OnReply onReply, Stub stub, const Arguments&... arguments)
{
    NXModelEndpoint endpoint{model};
    return ClientCall::Call(endpoint, ClientCall::CALL_PREFIX, result, replyProc, onReply, stub, arguments...);
}

} // namespace HwLink
