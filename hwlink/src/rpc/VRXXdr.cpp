// XDR routines of the shared records, and the memory-stream helpers.
#include "rpc/VRXXdr.h"

#include <cstdlib>
#include <cstring>

#include "rpc/VRXXdrCoding.h"

namespace HwLink {

using namespace XdrCoding;

namespace {

// The status text is a counted character array that includes its NUL. The
// decoded copy gets one byte more so it is terminated even when the peer
// left the NUL out.
bool_t codeStatusText(XDR* xdrs, char** text, uint32_t* length)
{
    switch (xdrs->x_op) {
    case XDR_FREE:
        // The length plays no part in freeing, and nulling the pointer makes a second free
        // harmless.
        std::free(*text);
        *text = nullptr;
        return TRUE;
    case XDR_ENCODE:
        // A null text passes only with length 0, which sends the count word alone. The count goes
        // first because the decoder sizes its buffer from it: "OK" with its NUL has length 3 and
        // takes 4 + 3 * 4 = 16 bytes.
        if (*length > VRX_MAX_TEXT_LENGTH || (*length > 0 && *text == nullptr))
            return FALSE;
        if (!xdr_u_int32_t(xdrs, length))
            return FALSE;
        return codeChars(xdrs, *text, *length);
    case XDR_DECODE:
        if (!xdr_u_int32_t(xdrs, length))
            return FALSE;
        if (*length > VRX_MAX_TEXT_LENGTH)
            return FALSE;
        // An empty text leaves the pointer as it was, null in a zeroed record, and returning here
        // keeps the index length - 1 below from wrapping.
        if (*length == 0)
            return TRUE;
        {
            // A non-null pointer is taken as a buffer with room for length characters; its real
            // size cannot be checked here.
            const bool ownBuffer = *text == nullptr;
            if (ownBuffer) {
                *text = static_cast<char*>(std::calloc(*length + 1, 1));
                if (*text == nullptr)
                    return FALSE;
            }
            // On failure a new buffer stays in *text, where the free pass run by XdrDecode finds
            // it.
            if (!codeChars(xdrs, *text, *length))
                return FALSE;
            // A caller's buffer holds just the count: end the text inside it.
            if (!ownBuffer)
                (*text)[*length - 1] = '\0';
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

// codeEnum stores whatever 32-bit number arrives, so a decoded value of these five types may match
// no enumerator.
bool_t xdr_VRXDeviceTypes(XDR* xdrs, VRXDeviceTypes* value) { return codeEnum(xdrs, value); }
bool_t xdr_VRX_DataTypes(XDR* xdrs, VRX_DataTypes* value) { return codeEnum(xdrs, value); }
bool_t xdr_IPConfigurationMode(XDR* xdrs, IPConfigurationMode* value) { return codeEnum(xdrs, value); }
bool_t xdr_DeviceEventType(XDR* xdrs, DeviceEventType* value) { return codeEnum(xdrs, value); }
bool_t xdr_UpdateRates(XDR* xdrs, UpdateRates* value) { return codeEnum(xdrs, value); }

bool_t xdr_TimeSpec(XDR* xdrs, TimeSpec* record)
{
    // The run starts at tv_sec and covers the next field by position, so the two must stay
    // adjacent 4-byte fields.
    return codeWords(xdrs, &record->tv_sec, 2);
}

bool_t xdr_RequestHeader(XDR* xdrs, RequestHeader* record)
{
    return codeWords(xdrs, &record->deviceIDHash, 3);
}

bool_t xdr_RPCResult(XDR* xdrs, RPCResult* record)
{
    // A null text is encoded as "", giving 4 + 4 + 4 = 12 bytes. When freeing, the integer steps
    // succeed without doing anything, so the chain still reaches the text.
    return xdr_int32_t(xdrs, &record->code)
        && codeString(xdrs, &record->text, VRX_MAX_TEXT_LENGTH)
        && xdr_int32_t(xdrs, &record->extra);
}

bool_t xdr_DeviceID(XDR* xdrs, DeviceID* record)
{
    static_assert(offsetof(DeviceID, address) == 8, "DeviceID is a run of three words");
    return codeWords(xdrs, &record->type, 3);
}

bool_t xdr_DeviceStatus(XDR* xdrs, DeviceStatus* record)
{
    static_assert(offsetof(DeviceStatus, textLength) == 16, "DeviceStatus starts with five words");
    // Four words go as a block; the fifth, textLength, is sent by codeStatusText as the count
    // ahead of the characters.
    return codeWords(xdrs, &record->status, 4)
        && codeStatusText(xdrs, &record->text, &record->textLength);
}

bool_t xdr_IPConfiguration(XDR* xdrs, IPConfiguration* record)
{
    static_assert(offsetof(IPConfiguration, name) == 24, "IPConfiguration starts with six words");
    // The name takes four bytes on the wire for each character, after 24 bytes of words.
    return codeWords(xdrs, &record->mode, 6)
        && codeFixedText(xdrs, record->name, VRX_IP_NAME_LENGTH);
}

bool_t xdr_DeviceEvent(XDR* xdrs, DeviceEvent* record)
{
    return xdr_DeviceEventType(xdrs, &record->type)
        && codeFixedText(xdrs, record->text, VRX_EVENT_TEXT_LENGTH);
}

bool_t xdr_VRX_DeviceDiagnostics(XDR* xdrs, VRX_DeviceDiagnostics* record)
{
    return codeWords(xdrs, &record->value0, 8);
}

bool_t xdr_DataUpdateSubscription(XDR* xdrs, DataUpdateSubscription* record)
{
    return codeWords(xdrs, &record->type, 2);
}

bool_t xdr_DeviceUpdateSubscription(XDR* xdrs, DeviceUpdateSubscription* record)
{
    // xdr_array sends the count, then each item. Freeing must know the count to visit the items,
    // so pointer and count have to change together.
    return xdr_DeviceID(xdrs, &record->id)
        && xdr_array(xdrs, reinterpret_cast<char**>(&record->items), &record->count,
                     VRX_MAX_SUBSCRIPTIONS_PER_DEVICE, sizeof(DataUpdateSubscription),
                     routineOf(xdr_DataUpdateSubscription));
}

bool_t xdr_UpdateSubscriptionList(XDR* xdrs, UpdateSubscriptionList* record)
{
    // Freeing runs the element routine on each entry first, releasing its items, and only then
    // releases the entries array.
    return xdr_array(xdrs, reinterpret_cast<char**>(&record->entries), &record->count,
                     VRX_MAX_SUBSCRIBED_DEVICES, sizeof(DeviceUpdateSubscription),
                     routineOf(xdr_DeviceUpdateSubscription));
}

bool_t xdr_FirmwareUpdate(XDR* xdrs, FirmwareUpdate* record)
{
    // Unlike the text helpers, xdr_bytes packs the bytes and pads them to a multiple of four: 5
    // bytes take 4 + 5 + 3 = 12.
    return xdr_bytes(xdrs, &record->data, &record->length, VRX_MAX_FIRMWARE_IMAGE);
}

bool_t xdr_FirmwareVersion(XDR* xdrs, FirmwareVersion* record)
{
    return codeWords(xdrs, &record->word1, 2);
}

bool_t xdr_RegisterPair(XDR* xdrs, RegisterPair* record)
{
    return codeWords(xdrs, &record->address, 2);
}

bool_t xdr_RegisterContents(XDR* xdrs, RegisterContents* record)
{
    // Two pairs take 4 + 2 * 8 = 20 bytes.
    return xdr_array(xdrs, reinterpret_cast<char**>(&record->pairs), &record->count,
                     VRX_MAX_REGISTER_PAIRS, sizeof(RegisterPair), routineOf(xdr_RegisterPair));
}

bool_t xdr_NVRAMBuffer(XDR* xdrs, NVRAMBuffer* record)
{
    return xdr_bytes(xdrs, &record->data, &record->length, VRX_MAX_NVRAM_BYTES);
}

bool_t xdr_LoopFrameBuffer(XDR* xdrs, LoopFrameBuffer* record)
{
    return xdr_bytes(xdrs, &record->data, &record->length, VRX_MAX_LOOP_FRAME);
}

bool_t xdr_MemChannelArgs(XDR* xdrs, MemChannelArgs* record)
{
    return xdr_int32_t(xdrs, &record->channel) && xdr_float(xdrs, &record->value);
}

bool_t xdr_InterlockCommand(XDR* xdrs, InterlockCommand* record)
{
    return codeWords(xdrs, &record->board, 2);
}

bool_t xdr_RTMap(XDR* xdrs, RTMap* record)
{
    return xdr_array(xdrs, reinterpret_cast<char**>(&record->values), &record->count,
                     VRX_MAX_MAP_VALUES, sizeof(uint32_t), routineOf(xdr_u_int32_t));
}

bool_t xdr_RTDatabase(XDR* xdrs, RTDatabase* record)
{
    // Four adjacent words starting at tv_sec come before the counted bytes; only the bytes are
    // heap memory to free.
    return codeWords(xdrs, &record->tv_sec, 4)
        && xdr_bytes(xdrs, &record->values, &record->length, VRX_MAX_ENTRY_BYTES);
}

TB_XDR_CALLER bool XdrEncode(xdrproc_t proc, const void* record, uint8_t* buffer, size_t capacity, size_t* used)
{
    if (used)
        *used = 0;
    // The memory stream takes its size as a 32-bit u_int, so a larger capacity would be cut short
    // by the cast below.
    if (!buffer || capacity > 0xFFFFFFFFu)
        return false;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer), static_cast<u_int>(capacity), XDR_ENCODE);
    const bool ok = proc(&xdrs, const_cast<void*>(record), 0) != FALSE;
    if (ok && used)
        *used = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    return ok;
}

bool XdrEncode(xdrproc_t proc, const void* record, std::vector<uint8_t>& out)
{
    out.clear();
    // A first pass only counts bytes, and the second writes them. A count of 0 means the routine
    // failed, so a record that encodes to nothing is also reported as a failure.
    const unsigned long size = xdr_sizeof(proc, const_cast<void*>(record));
    if (size == 0)
        return false;
    out.resize(size);
    size_t used = 0;
    if (!XdrEncode(proc, record, out.data(), out.size(), &used)) {
        out.clear();
        return false;
    }
    out.resize(used);
    return true;
}

TB_XDR_CALLER bool XdrDecode(xdrproc_t proc, const uint8_t* data, size_t size, void* record, size_t recordSize,
               size_t* consumed)
{
    // Zeroing comes before the input checks, so refused input also leaves a clean record. It also
    // makes the routines allocate instead of writing through stale pointers.
    std::memset(record, 0, recordSize);
    if (consumed)
        *consumed = 0;
    if ((!data && size > 0) || size > 0xFFFFFFFFu)
        return false;
    // Stands in for null data when size is 0, so the stream has a valid address. Nothing is read
    // from it, because the stream's length is 0.
    static char none = 0;
    XDR xdrs;
    xdrmem_create(&xdrs, data ? const_cast<char*>(reinterpret_cast<const char*>(data)) : &none,
                  static_cast<u_int>(size), XDR_DECODE);
    const bool ok = proc(&xdrs, record, 0) != FALSE;
    // Leftover input is not an error: a 12-byte RequestHeader decoded from 16 bytes succeeds with
    // *consumed at 12, and the caller decides about the other 4.
    if (ok && consumed)
        *consumed = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // A decode can fail after some parts were allocated; the zeroed start lets the free pass tell
    // those from parts never reached.
    if (!ok)
        XdrFree(proc, record, recordSize);
    return ok;
}

void XdrFree(xdrproc_t proc, void* record, size_t recordSize)
{
    xdr_free(proc, record);
    // Clears the counts as well as the pointers, so no count outlives its array and the record can
    // be decoded into again.
    std::memset(record, 0, recordSize);
}

} // namespace HwLink
