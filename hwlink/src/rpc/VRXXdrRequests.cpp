// XDR routines of the argument records of the device and model programs.
#include "rpc/VRXXdr.h"
#include "rpc/VRXXdrCoding.h"

namespace HwLink {

using namespace XdrCoding;

// The 12-byte header goes first, and a failure there stops the rest. Freeing passes through the
// header, which owns no memory, to the second part; the other request routines rely on the same
// chain.
bool_t xdr_MemChannelRequest(XDR* xdrs, MemChannelRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_MemChannelArgs(xdrs, &record->args);
}

bool_t xdr_TextRequest(XDR* xdrs, TextRequest* record)
{
    // The bound is the document limit, not the shorter-named text limit used by RPCResult. A null
    // text is sent as "", 16 bytes with the header.
    return xdr_RequestHeader(xdrs, &record->header) && codeString(xdrs, &record->text, VRX_MAX_DOCUMENT_LENGTH);
}

bool_t xdr_HostSubscriptionRequest(XDR* xdrs, HostSubscriptionRequest* record)
{
    // Only the subscriptions hold heap memory, in two levels: the entries and each entry's items.
    return xdr_RequestHeader(xdrs, &record->header)
        && xdr_IPConfiguration(xdrs, &record->host)
        && xdr_UpdateSubscriptionList(xdrs, &record->subscriptions);
}

bool_t xdr_IPConfigurationRequest(XDR* xdrs, IPConfigurationRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_IPConfiguration(xdrs, &record->config);
}

bool_t xdr_RegisterRequest(XDR* xdrs, RegisterRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_RegisterContents(xdrs, &record->registers);
}

bool_t xdr_FirmwareRequest(XDR* xdrs, FirmwareRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_FirmwareUpdate(xdrs, &record->image);
}

bool_t xdr_MapRequest(XDR* xdrs, MapRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_RTMap(xdrs, &record->map);
}

bool_t xdr_MapInitiateRequest(XDR* xdrs, MapInitiateRequest* record)
{
    // Covers startRow and the field right after it, which must stay adjacent 4-byte fields; the
    // request takes 12 + 8 = 20 bytes.
    return xdr_RequestHeader(xdrs, &record->header) && codeWords(xdrs, &record->startRow, 2);
}

bool_t xdr_LoopFrameRequest(XDR* xdrs, LoopFrameRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_LoopFrameBuffer(xdrs, &record->frame);
}

bool_t xdr_IntRequest(XDR* xdrs, IntRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_int32_t(xdrs, &record->value);
}

bool_t xdr_UnsignedRequest(XDR* xdrs, UnsignedRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_u_int32_t(xdrs, &record->value);
}

bool_t xdr_FloatRequest(XDR* xdrs, FloatRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_float(xdrs, &record->value);
}

bool_t xdr_BoolRequest(XDR* xdrs, BoolRequest* record)
{
    // xdr_bool turns any nonzero word into TRUE, so a received 7 becomes 1; codeWords would have
    // kept the 7.
    return xdr_RequestHeader(xdrs, &record->header) && xdr_bool(xdrs, &record->value);
}

bool_t xdr_ChannelEnumRequest(XDR* xdrs, ChannelEnumRequest* record)
{
    // The second word is reached by its position after channel, so a field put between them would
    // be sent in its place.
    return xdr_RequestHeader(xdrs, &record->header) && codeWords(xdrs, &record->channel, 2);
}

bool_t xdr_InterlockRequest(XDR* xdrs, InterlockRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && xdr_InterlockCommand(xdrs, &record->command);
}

} // namespace HwLink
