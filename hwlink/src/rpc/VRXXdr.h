// XDR routines of the records in VRXRecords.h. Each routine encodes, decodes
// or frees according to the stream's operation and codes the fields strictly
// in declaration order. Decoding allocates the variable parts when the
// destination pointers are null (so decode into zeroed records) and refuses
// any count above the record's bound before allocating.
#pragma once

#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

// Marks a function that calls XDR routines through xdrproc_t. Each routine
// has its own record type where the routine type says "...": the function
// sanitizer reports that, although every caller of the RPC library relies on it.
#if defined(__clang__)
#define TB_XDR_CALLER __attribute__((no_sanitize("function")))
#else
#define TB_XDR_CALLER
#endif

namespace HwLink {

// Enumerations and one-value records.
bool_t xdr_VRXDeviceTypes(XDR* xdrs, VRXDeviceTypes* value);
bool_t xdr_VRX_DataTypes(XDR* xdrs, VRX_DataTypes* value);
bool_t xdr_IPConfigurationMode(XDR* xdrs, IPConfigurationMode* value);
bool_t xdr_DeviceEventType(XDR* xdrs, DeviceEventType* value);
bool_t xdr_UpdateRates(XDR* xdrs, UpdateRates* value);

bool_t xdr_TimeSpec(XDR* xdrs, TimeSpec* record);
bool_t xdr_RequestHeader(XDR* xdrs, RequestHeader* record);
bool_t xdr_RPCResult(XDR* xdrs, RPCResult* record);
bool_t xdr_DeviceID(XDR* xdrs, DeviceID* record);
bool_t xdr_DeviceStatus(XDR* xdrs, DeviceStatus* record);
bool_t xdr_IPConfiguration(XDR* xdrs, IPConfiguration* record);
bool_t xdr_DeviceEvent(XDR* xdrs, DeviceEvent* record);
bool_t xdr_VRX_DeviceDiagnostics(XDR* xdrs, VRX_DeviceDiagnostics* record);
bool_t xdr_DataUpdateSubscription(XDR* xdrs, DataUpdateSubscription* record);
bool_t xdr_DeviceUpdateSubscription(XDR* xdrs, DeviceUpdateSubscription* record);
bool_t xdr_UpdateSubscriptionList(XDR* xdrs, UpdateSubscriptionList* record);
bool_t xdr_FirmwareUpdate(XDR* xdrs, FirmwareUpdate* record);
bool_t xdr_FirmwareVersion(XDR* xdrs, FirmwareVersion* record);
bool_t xdr_RegisterPair(XDR* xdrs, RegisterPair* record);
bool_t xdr_RegisterContents(XDR* xdrs, RegisterContents* record);
bool_t xdr_NVRAMBuffer(XDR* xdrs, NVRAMBuffer* record);
bool_t xdr_LoopFrameBuffer(XDR* xdrs, LoopFrameBuffer* record);
bool_t xdr_MemChannelArgs(XDR* xdrs, MemChannelArgs* record);
bool_t xdr_InterlockCommand(XDR* xdrs, InterlockCommand* record);
bool_t xdr_RTMap(XDR* xdrs, RTMap* record);
bool_t xdr_RTDatabase(XDR* xdrs, RTDatabase* record);

// Update records.
bool_t xdr_DeviceData(XDR* xdrs, DeviceData* record);
bool_t xdr_DeviceMessage(XDR* xdrs, DeviceMessage* record);
bool_t xdr_HostUpdateMessage(XDR* xdrs, HostUpdateMessage* record);
bool_t xdr_HostUpdateRequest(XDR* xdrs, HostUpdateRequest* record);

// Argument records.
bool_t xdr_MemChannelRequest(XDR* xdrs, MemChannelRequest* record);
bool_t xdr_TextRequest(XDR* xdrs, TextRequest* record);
bool_t xdr_HostSubscriptionRequest(XDR* xdrs, HostSubscriptionRequest* record);
bool_t xdr_IPConfigurationRequest(XDR* xdrs, IPConfigurationRequest* record);
bool_t xdr_RegisterRequest(XDR* xdrs, RegisterRequest* record);
bool_t xdr_FirmwareRequest(XDR* xdrs, FirmwareRequest* record);
bool_t xdr_MapRequest(XDR* xdrs, MapRequest* record);
bool_t xdr_MapInitiateRequest(XDR* xdrs, MapInitiateRequest* record);
bool_t xdr_LoopFrameRequest(XDR* xdrs, LoopFrameRequest* record);
bool_t xdr_IntRequest(XDR* xdrs, IntRequest* record);
bool_t xdr_UnsignedRequest(XDR* xdrs, UnsignedRequest* record);
bool_t xdr_FloatRequest(XDR* xdrs, FloatRequest* record);
bool_t xdr_BoolRequest(XDR* xdrs, BoolRequest* record);
bool_t xdr_ChannelEnumRequest(XDR* xdrs, ChannelEnumRequest* record);
bool_t xdr_InterlockRequest(XDR* xdrs, InterlockRequest* record);

// The dosimetry request of a model, coded with the routine of its record,
// for example xdr_DosimetryRequest<Q77DosimetrySettings, xdr_Q77DosimetrySettings>.
template <class Settings, bool_t (*CodeSettings)(XDR*, Settings*)>
bool_t xdr_DosimetryRequest(XDR* xdrs, DosimetryRequest<Settings>* record)
{
    return xdr_RequestHeader(xdrs, &record->header) && CodeSettings(xdrs, &record->settings);
}

// How a DeviceData entry codes what follows its type word.
enum class DeviceDataArmKind : uint8_t {
    None,      // the type word alone
    Bool,
    Char,
    UShort,
    Short,
    UInt,
    Int,
    Float,
    Record,    // optional record held by pointer in `record`
    TwoWords,  // two words inline
    Registers, // RegisterContents inline
    Opaque     // length and payload image (the default)
};

struct DeviceDataArm {
    DeviceDataArmKind kind;
    xdrproc_t proc;          // Record arms: the record's routine
    unsigned int recordSize; // Record arms: bytes allocated when decoding
};

// The arm that codes entries of a type code. Codes without an arm of their
// own get the opaque arm.
DeviceDataArm DeviceDataArmFor(int32_t code);

// Gives a type code an optional-record arm. Model records register here,
// from a static initialiser, before anything is decoded: the arm decides how
// an entry is freed, so it must not change while decoded entries exist.
// Refused (false) for codes outside 0..255, for the codes whose arms are
// fixed here, and for a code already registered with another routine or size.
bool RegisterDeviceDataRecord(int32_t code, xdrproc_t proc, unsigned int recordSize);

// Puts a code registered above back on the opaque arm, for tests that
// register a record of their own and must leave the registry as they found it.
void UnregisterDeviceDataRecordForTesting(int32_t code);

// Byte-buffer helpers over memory streams.

// Encodes into `out` (resized to the encoded length); false when the record
// does not encode (a field beyond its bound, a null where data is needed).
bool XdrEncode(xdrproc_t proc, const void* record, std::vector<uint8_t>& out);
// Encodes into a caller's buffer; *used gets the encoded length.
bool XdrEncode(xdrproc_t proc, const void* record, uint8_t* buffer, size_t capacity, size_t* used);
// Decodes into `record`, which is zeroed first. On failure everything the
// decode allocated is freed and the record is zeroed again. *consumed (when
// given) gets the number of input bytes used.
bool XdrDecode(xdrproc_t proc, const uint8_t* data, size_t size, void* record, size_t recordSize,
               size_t* consumed = nullptr);
// Frees what a decode allocated and zeroes the record.
void XdrFree(xdrproc_t proc, void* record, size_t recordSize);

template <class T>
bool XdrEncode(bool_t (*proc)(XDR*, T*), const T& record, std::vector<uint8_t>& out)
{
    return XdrEncode(reinterpret_cast<xdrproc_t>(proc), &record, out);
}

template <class T>
bool XdrDecode(bool_t (*proc)(XDR*, T*), const uint8_t* data, size_t size, T& record,
               size_t* consumed = nullptr)
{
    return XdrDecode(reinterpret_cast<xdrproc_t>(proc), data, size, &record, sizeof(T), consumed);
}

template <class T>
bool XdrDecode(bool_t (*proc)(XDR*, T*), const std::vector<uint8_t>& bytes, T& record)
{
    return XdrDecode(proc, bytes.data(), bytes.size(), record);
}

template <class T>
void XdrFree(bool_t (*proc)(XDR*, T*), T& record)
{
    XdrFree(reinterpret_cast<xdrproc_t>(proc), &record, sizeof(T));
}

} // namespace HwLink
