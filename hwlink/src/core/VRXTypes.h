// Result records and the code tables that travel with every device call,
// update and out-message.
#pragma once

#include <cstdint>
#include <string>

// Device-type code of every hardware object. Global on purpose: device
// records on the wire carry it as a plain enum.
enum VRXDeviceTypes : int32_t {
    VRX_DEVICE_NONE = 0,
    Q45_BOARD = 1,
    V43_BOARD = 2,
    Y37_BOARD = 3,
    Z66_BOARD = 4,
    Q91_BOARD = 5,
    K14_BOARD = 6,
    U508_BOARD = 7,
    V17_BOARD = 8,
    Q12_BOARD = 9,
    W53_BOARD = 10,
    X84_BOARD = 11,
    K88_BOARD = 12,
    J61_BOARD = 13,
    Q46_BOARD = 14,
    QZ5_BOARD = 15,
    J31_BOARD = 16,
    R22_LOOP_CONTROLLER = 241,
    R22_H7K7_LOOP_CONTROLLER = 242,
    R22_Y37_LOOP_CONTROLLER = 243,
    R22_QV_LOOP_CONTROLLER = 244,
    RPC_HOST = 245,
    K88S_DEVICE = 246,
    Q77_DEVICE = 247,
    R58_DEVICE = 248,
    T73_DEVICE = 249,
    R19_DEVICE = 250,
    R47_DEVICE = 251,
    K27_DEVICE = 252,
    Q99_DEVICE = 253
};

namespace HwLink {

class VRXHardware;

// Signed 32-bit result code of every device call.
typedef int32_t VRX_Error;

// Named result codes. Any other value a device reports passes through unchanged.
enum VRXErrorCode : int32_t {
    VRX_SUCCESS = 0,
    VRX_BAD_CHECKSUM = 1,
    VRX_BAD_TAG = 2,
    VRX_TIMEOUT = 4,
    VRX_FILE_ERROR = 5,
    VRX_NO_DESTINATION = 7,
    VRX_PENDING = 12,
    VRX_SOFT_LIMITS = 13,
    VRX_VERIFY_MISMATCH = 14,
    VRX_NOT_SERVICEABLE = 15,
    VRX_FLASH_FAULT = 16,
    VRX_CLIENT_NOT_INITIALISED = 17,
    VRX_RPC_FAILURE = 18,
    VRX_NOT_SUPPORTED = 19,
    VRX_MORE_DATA = 20,
    VRX_XML_REJECTED = 21,
    VRX_UNKNOWN_COMMAND = -113,
    VRX_COMMS_LOST = -200,
    VRX_WRITE_PROTECTED = -203,
    VRX_GAIN_OUT_OF_RANGE = -222,
    VRX_OUT_OF_RANGE = -224,
    VRX_CORRUPT_MESSAGE = -230,
    VRX_OUT_OF_MEMORY = -291,
    VRX_BUSY = -311,
    VRX_NO_DATA = -401,
    VRX_DISCOVERY_ACCEPTED = -902,
    VRX_LENGTH_ERROR = -904,
    VRX_IMAGE_CHECKSUM = -906,
    VRX_BOOT_REPLY = -908,
    VRX_NVRAM_RECOVERY = -909,
    VRX_INVALID_LOOP = -910,
    VRX_BOARD_PENDING = -912,
    VRX_NOT_IN_MODE = -913,
    VRX_REFUSED = -914
};

// One line of the result-code table: the code and what it means, for logs.
struct VRXErrorInfo {
    VRX_Error code;
    const char* meaning;
};

// The meaning of a code from the one table; null for a code the table lacks.
const char* VRXErrorMeaning(VRX_Error code);
// The whole table, and its length.
const VRXErrorInfo* VRXErrorTable(int* count);

// Type code of a value or update record (the DeviceData discriminant on the
// wire). Model and board codes are defined with their records.
enum VRX_DataTypes : int32_t {
    VRX_NO_DATA_TYPE = 0,
    VRX_BOOL = 1,
    VRX_CHAR = 2,
    VRX_UINT16 = 3,
    VRX_INT16 = 4,
    VRX_UINT32 = 5,
    VRX_INT32 = 6,
    VRX_FLOAT = 9,
    VRX_INT16_B = 10,
    VRX_TEXT = 45,
    VRX_IP_CONFIGURATION = 112,
    VRX_TWO_WORDS = 119,
    VRX_REGISTER_CONTENTS = 120,
    VRX_DEVICE_EVENT = 121,
    VRX_NVRAM_BUFFER = 122,
    VRX_RT_MAP = 124,
    VRX_RT_DATABASE = 125,
    VRX_RT_TIMESLICE_DATABASE = 126,
    VRX_DEVICE_DIAGNOSTICS = 127
};

// Routing class of an out-message.
enum VRXMessageType : int32_t {
    VRX_GENERIC_DEVICE_MESSAGE = 1,
    VRX_DEVICE_SPECIFIC_MESSAGE = 2,
    VRX_GENERIC_BOARD_MESSAGE = 3,
    VRX_BOARD_SPECIFIC_MESSAGE = 4,
    VRX_SINGLE_IO_MESSAGE = 5
};

// Priority of an out-message: selects one of three out-queues, 0 first.
enum VRXMessagePriority : int32_t {
    VRX_PRIORITY_HIGH = 0,
    VRX_PRIORITY_NORMAL = 1,
    VRX_PRIORITY_LOW = 2
};

// Any value other than 0, 1 or 2 is served as 1.
VRXMessagePriority VRXNormalisePriority(int priority);

// The result of every device call and the carrier of every update. The data
// pointer is borrowed: copies share it, and nothing here frees it.
struct VRX_Return {
    VRX_Error error = VRX_SUCCESS;
    VRX_DataTypes type = VRX_NO_DATA_TYPE;
    void* data = nullptr;
    VRXHardware* source = nullptr;
    std::string message;
    int32_t reserved = 0;

    VRX_Return() = default;
    VRX_Return(VRX_Error e, VRX_DataTypes t = VRX_NO_DATA_TYPE, void* d = nullptr,
               VRXHardware* s = nullptr, std::string text = std::string())
        : error(e), type(t), data(d), source(s), message(std::move(text)) {}
};

// A time or duration: seconds and nanoseconds (8 bytes, also on the wire).
struct TimeSpec {
    int32_t tv_sec = 0;
    int32_t tv_nsec = 0;
};
static_assert(sizeof(TimeSpec) == 8, "TimeSpec is an 8-byte record");

// Completion function of an asynchronous command.
typedef void (*VRXCompletionFunction)(VRX_Return result);

// Type string of a device-type code; " " for a code without one (245 included).
const char* VRXDeviceTypeString(VRXDeviceTypes type);
// Exact, case-sensitive reverse lookup; 0 when no string matches.
VRXDeviceTypes VRXDeviceTypeFromString(const char* text);

} // namespace HwLink
