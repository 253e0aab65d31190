// XDR routines of the update records and the DeviceData arm registry.
#include <array>
#include <atomic>
#include <mutex>

#include "rpc/VRXXdr.h"
#include "rpc/VRXXdrCoding.h"

namespace HwLink {

using namespace XdrCoding;

namespace {

using Kind = DeviceDataArmKind;

// RegisterDeviceDataRecord recognises a free code by comparing its slot with the address of this
// object, so an unassigned slot must point here and not at an equal copy.
const DeviceDataArm kOpaqueArm{Kind::Opaque, nullptr, 0};
const DeviceDataArm kNoneArm{Kind::None, nullptr, 0};
const DeviceDataArm kBoolArm{Kind::Bool, nullptr, 0};
const DeviceDataArm kCharArm{Kind::Char, nullptr, 0};
const DeviceDataArm kUShortArm{Kind::UShort, nullptr, 0};
const DeviceDataArm kShortArm{Kind::Short, nullptr, 0};
const DeviceDataArm kUIntArm{Kind::UInt, nullptr, 0};
const DeviceDataArm kIntArm{Kind::Int, nullptr, 0};
const DeviceDataArm kFloatArm{Kind::Float, nullptr, 0};
const DeviceDataArm kTwoWordsArm{Kind::TwoWords, nullptr, 0};
const DeviceDataArm kRegistersArm{Kind::Registers, nullptr, 0};
// A record arm also carries the routine and the size that xdr_DeviceData hands to xdr_pointer,
// which allocates that many bytes when it decodes into a null pointer. The size must belong to the
// type the routine codes, or decoding would write past the allocation.
const DeviceDataArm kIPConfigurationArm{Kind::Record, routineOf(xdr_IPConfiguration), sizeof(IPConfiguration)};
const DeviceDataArm kDeviceEventArm{Kind::Record, routineOf(xdr_DeviceEvent), sizeof(DeviceEvent)};
const DeviceDataArm kMapArm{Kind::Record, routineOf(xdr_RTMap), sizeof(RTMap)};
const DeviceDataArm kDatabaseArm{Kind::Record, routineOf(xdr_RTDatabase), sizeof(RTDatabase)};
const DeviceDataArm kDiagnosticsArm{Kind::Record, routineOf(xdr_VRX_DeviceDiagnostics),
                                    sizeof(VRX_DeviceDiagnostics)};

constexpr int kTableSize = 256;

// Arms are immutable once published; a slot only ever moves from the opaque
// default to a registered record arm.
struct ArmTable {
    std::array<std::atomic<const DeviceDataArm*>, kTableSize> slots;
    // True for the codes assigned in the constructor, which can be neither re-registered nor
    // unregistered.
    std::array<bool, kTableSize> fixed{};
    std::mutex lock;
    // Storage of registered arms, one per code, so registering never allocates.
    std::array<DeviceDataArm, kTableSize> registered{};

    ArmTable()
    {
        // Every slot gets an arm before any code is assigned, so a lookup never yields null.
        // Relaxed stores suffice because no other thread can reach the table until armTable has
        // finished building it.
        for (auto& slot : slots)
            slot.store(&kOpaqueArm, std::memory_order_relaxed);
        auto set = [this](int code, const DeviceDataArm* arm) {
            slots[code].store(arm, std::memory_order_relaxed);
            fixed[code] = true;
        };
        // These codes carry no value, so the type alone is coded. They are still marked as fixed,
        // so none can be claimed for a record later.
        for (int code : {0, 7, 8, 11, 12, 13, 92})
            set(code, &kNoneArm);
        for (int code = 42; code <= 49; ++code)
            set(code, &kNoneArm);
        for (int code = 101; code <= 104; ++code)
            set(code, &kNoneArm);
        set(1, &kBoolArm);
        set(2, &kCharArm);
        set(3, &kUShortArm);
        set(4, &kShortArm);
        set(10, &kShortArm);
        set(5, &kUIntArm);
        set(6, &kIntArm);
        set(9, &kFloatArm);
        set(VRX_IP_CONFIGURATION, &kIPConfigurationArm);
        set(VRX_TWO_WORDS, &kTwoWordsArm);
        set(VRX_REGISTER_CONTENTS, &kRegistersArm);
        set(VRX_DEVICE_EVENT, &kDeviceEventArm);
        set(VRX_RT_MAP, &kMapArm);
        set(VRX_RT_DATABASE, &kDatabaseArm);
        set(VRX_RT_TIMESLICE_DATABASE, &kDatabaseArm);
        set(VRX_DEVICE_DIAGNOSTICS, &kDiagnosticsArm);
    }
};

// Built on first use, so static registrations from other files are safe.
ArmTable& armTable()
{
    static ArmTable table;
    return table;
}

const DeviceDataArm* armFor(int32_t code)
{
    // The code can come straight from a decoded message, so its range is tested before it is used
    // as an index: -1 and 256 both get the opaque arm.
    if (code < 0 || code >= kTableSize)
        return &kOpaqueArm;
    // Acquire pairs with the release store in RegisterDeviceDataRecord, so a reader that sees a
    // new arm also sees its routine and size.
    return armTable().slots[code].load(std::memory_order_acquire);
}

} // namespace

DeviceDataArm DeviceDataArmFor(int32_t code)
{
    return *armFor(code);
}

// Registering the same routine and size again for a code succeeds; a different pair for a taken
// code fails and leaves the first in force.
bool RegisterDeviceDataRecord(int32_t code, xdrproc_t routine, unsigned int recordSize)
{
    if (code < 0 || code >= kTableSize || routine == nullptr || recordSize == 0)
        return false;
    ArmTable& table = armTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.fixed[code])
        return false;
    const DeviceDataArm* current = table.slots[code].load(std::memory_order_relaxed);
    if (current != &kOpaqueArm)
        return current->proc == routine && current->recordSize == recordSize;
    // The arm is filled in before the slot points to it; the other order would let a reader
    // without the lock pick up a half-written routine or size.
    table.registered[code] = DeviceDataArm{Kind::Record, routine, recordSize};
    table.slots[code].store(&table.registered[code], std::memory_order_release);
    return true;
}

void UnregisterDeviceDataRecordForTesting(int32_t code)
{
    if (code < 0 || code >= kTableSize)
        return;
    ArmTable& table = armTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.fixed[code])
        table.slots[code].store(&kOpaqueArm, std::memory_order_release);
}

bool_t xdr_DeviceData(XDR* xdrs, DeviceData* record)
{
    if (!xdr_VRX_DataTypes(xdrs, &record->type))
        return FALSE;
    // The type is coded first because it picks the arm: when decoding, record->type has only just
    // been filled in by the call above.
    const DeviceDataArm* arm = armFor(record->type);
    switch (arm->kind) {
    case Kind::None:
        return TRUE;
    case Kind::Bool:
        return xdr_bool(xdrs, &record->boolValue);
    case Kind::Char:
        return xdr_char(xdrs, &record->charValue);
    case Kind::UShort:
        return xdr_u_short(xdrs, &record->ushortValue);
    case Kind::Short:
        return xdr_short(xdrs, &record->shortValue);
    case Kind::UInt:
        return xdr_u_int32_t(xdrs, &record->uintValue);
    case Kind::Int:
        return xdr_int32_t(xdrs, &record->intValue);
    case Kind::Float:
        return xdr_float(xdrs, &record->floatValue);
    case Kind::Record:
        // xdr_pointer codes a presence flag before the record, so a null record is valid and is
        // sent as absent.
        return xdr_pointer(xdrs, reinterpret_cast<char**>(&record->record), arm->recordSize, arm->proc);
    case Kind::TwoWords:
        return codeWords(xdrs, &record->twoWords.word1, 2);
    case Kind::Registers:
        return xdr_RegisterContents(xdrs, &record->registers);
    case Kind::Opaque:
        // Codes without a known layout travel as a length and raw bytes; a length above
        // VRX_MAX_ENTRY_BYTES makes the call fail.
        return xdr_bytes(xdrs, &record->opaque.bytes, &record->opaque.length, VRX_MAX_ENTRY_BYTES);
    }
    return FALSE;
}

bool_t xdr_DeviceMessage(XDR* xdrs, DeviceMessage* record)
{
    return xdr_RequestHeader(xdrs, &record->header)
        && xdr_DeviceID(xdrs, &record->id)
        && xdr_DeviceStatus(xdrs, &record->status)
        && xdr_array(xdrs, reinterpret_cast<char**>(&record->updates), &record->count,
                     VRX_MAX_UPDATE_ENTRIES, sizeof(DeviceData), routineOf(xdr_DeviceData));
}

// Each block is a DeviceMessage with its own array of DeviceData, so one call here walks both
// levels, and one failing entry fails the whole message.
bool_t xdr_HostUpdateMessage(XDR* xdrs, HostUpdateMessage* record)
{
    return xdr_array(xdrs, reinterpret_cast<char**>(&record->blocks), &record->count,
                     VRX_MAX_DEVICE_BLOCKS, sizeof(DeviceMessage), routineOf(xdr_DeviceMessage));
}

bool_t xdr_HostUpdateRequest(XDR* xdrs, HostUpdateRequest* record)
{
    return xdr_RequestHeader(xdrs, &record->header)
        && xdr_HostUpdateMessage(xdrs, &record->message);
}

} // namespace HwLink
