/*
 * Fills VRX_Return records for the stages of a client call: the cleared start, a missing
 * connection, a transport failure and the text of a reply.
 */
#include "client/VRXClientCall.h"

#include <ace/Log_Msg.h>

namespace HwLink {
namespace ClientCall {

// Set from a literal at compile time, so other sources can read it during their own static
// initialisation.
const char* const CLIENT_NOT_INITIALISED_TEXT = "Client not initialized.";
const char* const CALL_PREFIX = "HwLink::RPC_ClientCall";

void StartResult(VRX_Return* result)
{
    result->data = nullptr;
    result->type = VRX_NO_DATA_TYPE;
}

void SetClientNotInitialised(VRX_Return* result)
{
    StartResult(result);
    result->error = VRX_CLIENT_NOT_INITIALISED;
    result->message = CLIENT_NOT_INITIALISED_TEXT;
}

// Must run before the handle is used again, since the library's text describes its latest call.
// Without a handle or a text the prefix alone becomes the message.
void SetRPCClientError(CLIENT* handle, const char* prefix, VRX_Return* result)
{
    const char* text = handle ? clnt_sperror(handle, prefix) : nullptr;
    result->error = VRX_RPC_FAILURE;
    result->message = text ? text : prefix;
    ACE_DEBUG((LM_DEBUG, "%s\n", result->message.c_str()));
}

// Copies the text, because Call frees the reply soon afterwards.
void TakeReplyText(const char* text, VRX_Return* result)
{
    if (text && *text) {
        ACE_DEBUG((LM_DEBUG, "%s\n", text));
        result->message = text;
    } else {
        result->message.clear();
    }
}

} // namespace ClientCall
} // namespace HwLink
