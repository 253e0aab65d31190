/*
 * Turns result codes and device-type codes into text, and device names back into codes, by linear
 * search through two constant tables. Neither table is ever written, so lookups need no lock and
 * the pointers they return stay valid for the whole run. A value without a row gets a fallback:
 * null for a result code, a single space for a device type, VRX_DEVICE_NONE for a name.
 */
#include "core/VRXTypes.h"

#include <cstring>
#include <iterator>

namespace HwLink {

namespace {

// Rows may stand in any order because the search compares them one by one. A code must appear only
// once: the first match wins, so VRXErrorMeaning would never reach a second row.
const VRXErrorInfo kErrors[] = {
    {0, "success"},
    {1, "loop reply frame failed its checksum or is shorter than a frame header"},
    {2, "loop reply tag differs from the tag of the command it answers"},
    {4, "time-out"},
    {5, "file or XML text cannot be read or parsed"},
    {7, "no such device at the destination, or wrong device type"},
    {12, "call pending"},
    {13, "value outside the soft limits of a channel"},
    {14, "firmware read-back differs from what was written"},
    {15, "request cannot be served as posed"},
    {16, "boot loader reports a flash fault"},
    {17, "RPC client not initialised, or no device with the request's id"},
    {18, "RPC call failed at the transport level"},
    {19, "operation not supported"},
    {20, "success, more data of the requested type is waiting"},
    {21, "XML configuration rejected"},
    {-113, "command or query not recognised, or reply of an unexpected kind"},
    {-200, "communication with a loop controller lost, or datagram not sent"},
    {-203, "protected setting written while write protection was not lifted"},
    {-222, "calibration or compensation value out of range"},
    {-224, "configuration or command parameter out of range or invalid"},
    {-230, "reply or message corrupt or of the wrong length"},
    {-291, "out of memory"},
    {-311, "busy: a critical operation holds the object"},
    {-401, "no data of the requested type or size"},
    {-902, "board-reported code that loop discovery accepts as success"},
    {-904, "message length error"},
    {-906, "firmware image checksum mismatch"},
    {-908, "boot loader returned an unexpected reply text"},
    {-909, "a recovery of the device's non-volatile data is required first"},
    {-910, "invalid loop number"},
    {-912, "a board reported its error code 12"},
    {-913, "not supported in the present mode or for this object"},
    {-914, "refused: invalid state, invalid configuration or unregistered sender"},
};

struct TypeName {
    VRXDeviceTypes type;
    const char* name;
};

// Serves both directions, so codes and names must each stay unique: Q45_BOARD (1) gives "Q45", and
// "Q45" gives 1 again. RPC_HOST has no row.
const TypeName kTypeNames[] = {
    {Q45_BOARD, "Q45"},   {V43_BOARD, "V43"},   {Y37_BOARD, "Y37"},   {Z66_BOARD, "Z66"},
    {Q91_BOARD, "Q91"},   {K14_BOARD, "K14"},   {U508_BOARD, "U508"}, {V17_BOARD, "V17"},
    {Q12_BOARD, "Q12"},   {W53_BOARD, "W53"},   {X84_BOARD, "X84"},   {K88_BOARD, "K88"},
    {J61_BOARD, "J61"},   {Q46_BOARD, "Q46"},   {QZ5_BOARD, "QZ5"},   {J31_BOARD, "J31"},
    {R22_LOOP_CONTROLLER, "R22"},
    {R22_H7K7_LOOP_CONTROLLER, "R22_H7K7"},
    {R22_Y37_LOOP_CONTROLLER, "R22_Y37"},
    {R22_QV_LOOP_CONTROLLER, "R22_QV"},
    {K88S_DEVICE, "K88S"}, {Q77_DEVICE, "Q77"}, {R58_DEVICE, "R58"}, {T73_DEVICE, "T73"},
    {R19_DEVICE, "R19"},   {R47_DEVICE, "R47"}, {K27_DEVICE, "K27"}, {Q99_DEVICE, "Q99"},
};

} // namespace

const char* VRXErrorMeaning(VRX_Error code)
{
    for (const auto& e : kErrors)
        if (e.code == code)
            return e.meaning;
    return nullptr;
}

const VRXErrorInfo* VRXErrorTable(int* count)
{
    // The count is optional and is taken from the array itself, so an added row is included
    // without further change.
    if (count)
        *count = static_cast<int>(std::size(kErrors));
    return kErrors;
}

VRXMessagePriority VRXNormalisePriority(int priority)
{
    // The test comes before the cast, so only a declared enumerator leaves here: 2 stays 2, while
    // 3 or -1 becomes VRX_PRIORITY_NORMAL.
    if (priority == VRX_PRIORITY_HIGH || priority == VRX_PRIORITY_NORMAL || priority == VRX_PRIORITY_LOW)
        return static_cast<VRXMessagePriority>(priority);
    return VRX_PRIORITY_NORMAL;
}

const char* VRXDeviceTypeString(VRXDeviceTypes type)
{
    for (const auto& t : kTypeNames)
        if (t.type == type)
            return t.name;
    return " ";
}

VRXDeviceTypes VRXDeviceTypeFromString(const char* text)
{
    // strcmp needs a valid string, so null is answered before the search.
    if (!text)
        return VRX_DEVICE_NONE;
    for (const auto& t : kTypeNames)
        if (std::strcmp(t.name, text) == 0)
            return t.type;
    return VRX_DEVICE_NONE;
}

} // namespace HwLink
