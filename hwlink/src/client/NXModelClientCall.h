// One call of a model program for a model client (steps of the common call
// form in client/VRXClientCall.h, over the model's connection and lock).
// Pulls in the RPC library: include it from the model clients' sources only.
#pragma once

#include <cstring>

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

// A read of the model's non-volatile memory (a procedure answering a byte
// buffer): the reply is copied into the caller's buffer record, the
// result's data on entry, whose length is its capacity. The record's
// length becomes the reply's, type 122, code 0, true. No record: 15 "No
// buffer provided."; no data pointer or too little room: 15 "Insufficient
// buffer provided."; an empty reply: -401; all with type 0 and false. A
// transport failure's text starts with the prefix.
template <class Stub>
bool ModelReadNVRAM(INXModelClientOwner* model, const char* prefix, VRX_Return* result, Stub stub, uint32_t size)
{
    // The call form clears the result's data: keep the caller's buffer.
    NVRAMBuffer* buffer = static_cast<NVRAMBuffer*>(result->data);
    NXModelEndpoint endpoint{model};
    return ClientCall::Call(
        endpoint, prefix, result, &xdr_NVRAMBuffer,
        [&](const NVRAMBuffer& reply) {
            auto refuse = [result](VRX_Error code, const char* text) {
                result->error = code;
                result->message = text;
                return false;
            };
            if (reply.length == 0 || !reply.data)
                return refuse(VRX_NO_DATA, "");
            if (!buffer)
                return refuse(VRX_NOT_SERVICEABLE, "No buffer provided.");
            if (!buffer->data || buffer->length < reply.length)
                return refuse(VRX_NOT_SERVICEABLE, "Insufficient buffer provided.");
            std::memcpy(buffer->data, reply.data, reply.length);
            buffer->length = reply.length;
            result->error = VRX_SUCCESS;
            result->message.clear();
            result->type = VRX_NVRAM_BUFFER;
            result->data = buffer;
            return true;
        },
        stub, size);
}

} // namespace HwLink
