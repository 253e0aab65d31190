// In-memory form of the records exchanged with NX devices and posted to the
// host program. These are plain aggregates: zero them with `{}` before use.
// The same images are the payloads that commands and updates carry inside the
// library, so records without pointers keep fixed sizes (checked below); the
// wire encoding lives in VRXXdr.h, which keeps the RPC headers out of here.
#pragma once

#include <cstdint>

#include "core/VRXTypes.h"

namespace HwLink {

// Upper bounds applied when decoding, so a count read from the wire never
// decides alone how much memory is allocated.
enum : uint32_t {
    // RPCResult text, device status text.
    VRX_MAX_TEXT_LENGTH = 65536,
    // Announce XML and XML configuration documents.
    VRX_MAX_DOCUMENT_LENGTH = 0x600000,
    // The largest flash region a device takes (operating-system image).
    VRX_MAX_FIRMWARE_IMAGE = 0x600000,
    // One raw loop frame.
    VRX_MAX_LOOP_FRAME = 1500,
    // A device and up to 16 boards on each of at most 10 loops.
    VRX_MAX_DEVICE_BLOCKS = 10 * 16 + 1,
    // Update entries a device puts into one block.
    VRX_MAX_UPDATE_ENTRIES = 105,
    // Bytes of one opaque update entry (and of one database block).
    VRX_MAX_ENTRY_BYTES = 65536,
    // Values of one map.
    VRX_MAX_MAP_VALUES = 200000,
    // Bytes one ReadNVRAM reply may hold.
    VRX_MAX_NVRAM_BYTES = 131072,
    VRX_MAX_REGISTER_PAIRS = 4096,
    VRX_MAX_SUBSCRIBED_DEVICES = VRX_MAX_DEVICE_BLOCKS,
    VRX_MAX_SUBSCRIPTIONS_PER_DEVICE = 256
};

// First 12 bytes of every RPC argument record and of every DeviceMessage.
struct RequestHeader {
    uint32_t deviceIDHash;
    uint32_t reserved1;
    uint32_t reserved2;
};

// Common reply of the RPC procedures. The text is never null on a reply.
struct RPCResult {
    int32_t code;
    char* text;
    int32_t extra;
};

struct DeviceID {
    VRXDeviceTypes type;
    int32_t loop;     // 0 = the NX device itself
    int32_t address;  // board address on that loop
};

struct DeviceStatus {
    uint32_t status;
    int32_t state;      // ControllerState as the device reports it
    uint32_t word2;
    int32_t word3;
    uint32_t textLength; // characters of text including the NUL; 0 = no text
    char* text;          // null when textLength is 0
};

enum IPConfigurationMode : int32_t {
    IP_STATIC_IPV4 = 0,
    IP_DHCPV4 = 1
};

enum { VRX_IP_NAME_LENGTH = 50 };

// Addresses are in network byte order.
struct IPConfiguration {
    IPConfigurationMode mode;
    uint32_t ip;
    uint32_t netmask;
    uint32_t portAndTimeout; // low 16 bits RPC port, high 16 bits time-out in ms (0 = 50 ms)
    uint32_t gateway;
    uint32_t syslog;
    char name[VRX_IP_NAME_LENGTH];
};

enum DeviceEventType : int32_t {
    DEVICE_EVENT_ERROR = 0,
    DEVICE_EVENT_INFORMATION = 1
};

enum { VRX_EVENT_TEXT_LENGTH = 80 };

struct DeviceEvent {
    DeviceEventType type;
    char text[VRX_EVENT_TEXT_LENGTH];
};

struct VRX_DeviceDiagnostics {
    int32_t value0;
    int32_t rtpPollRateNs;
    int32_t value2;
    int32_t value3;
    int32_t value4;
    int32_t rpcRetries;
    uint32_t memoryUsed;
    uint32_t memoryAvailable;
};

// Period in milliseconds; the named values are the special ones.
enum UpdateRates : int32_t {
    UPDATE_NEVER = 0,
    UPDATE_ON_CHANGE = -1
};

struct DataUpdateSubscription {
    VRX_DataTypes type;
    UpdateRates rate;
};

struct DeviceUpdateSubscription {
    DeviceID id;
    uint32_t count;
    DataUpdateSubscription* items;
};

struct UpdateSubscriptionList {
    uint32_t count;
    DeviceUpdateSubscription* entries;
};

// A whole firmware image, header included.
struct FirmwareUpdate {
    uint32_t length;
    char* data;
};

struct FirmwareVersion {
    uint32_t word1;
    uint32_t word2;
};

struct RegisterPair {
    uint32_t address;
    uint32_t value;
};

struct RegisterContents {
    uint32_t count;
    RegisterPair* pairs;
};

struct NVRAMBuffer {
    uint32_t length;
    char* data;
};

// One raw loop frame of at most VRX_MAX_LOOP_FRAME bytes.
struct LoopFrameBuffer {
    uint32_t length;
    char* data;
};

struct MemChannelArgs {
    int32_t channel;
    float value;
};

struct InterlockCommand {
    uint32_t board;
    uint32_t code;
};

struct RTMap {
    uint32_t count;
    uint32_t* values;
};

// Flag bits of RTDatabase::flags.
enum : uint32_t {
    RTDB_TIMESLICE = 0x01,
    RTDB_ROW = 0x02,
    RTDB_MARKER = 0x10
};

struct RTDatabase {
    int32_t tv_sec;
    int32_t tv_nsec;
    int32_t timeslice;
    uint32_t flags;
    uint32_t length; // bytes of 32-bit values
    char* values;
};

// Arm of type 119.
struct TwoWords {
    uint32_t word1;
    uint32_t word2;
};

// Opaque arm: the record's little-endian payload image.
struct OpaqueData {
    uint32_t length;
    char* bytes;
};

// One update entry: a union on its type code. Record arms hold a pointer in
// `record` (null when the device sent none); codes without a named arm carry
// their payload image in `opaque`.
struct DeviceData {
    VRX_DataTypes type;
    union {
        int32_t boolValue;
        char charValue;
        uint16_t ushortValue;
        int16_t shortValue;
        uint32_t uintValue;
        int32_t intValue;
        float floatValue;
        void* record;
        IPConfiguration* ipConfiguration;
        DeviceEvent* deviceEvent;
        RTMap* map;
        RTDatabase* database;
        VRX_DeviceDiagnostics* diagnostics;
        TwoWords twoWords;
        RegisterContents registers;
        OpaqueData opaque;
    };
};

// Update block of one device or of one board behind it.
struct DeviceMessage {
    RequestHeader header;
    DeviceID id;
    DeviceStatus status;
    uint32_t count;
    DeviceData* updates;
};

// All device blocks of one post.
struct HostUpdateMessage {
    uint32_t count;
    DeviceMessage* blocks;
};

// Argument of host procedure 2; its header is all zero.
struct HostUpdateRequest {
    RequestHeader header;
    HostUpdateMessage message;
};

// Argument records of the generic device program.
struct MemChannelRequest {
    RequestHeader header;
    MemChannelArgs args;
};

struct TextRequest {
    RequestHeader header;
    char* text;
};

struct HostSubscriptionRequest {
    RequestHeader header;
    IPConfiguration host;
    UpdateSubscriptionList subscriptions;
};

struct IPConfigurationRequest {
    RequestHeader header;
    IPConfiguration config;
};

struct RegisterRequest {
    RequestHeader header;
    RegisterContents registers;
};

struct FirmwareRequest {
    RequestHeader header;
    FirmwareUpdate image;
};

struct MapRequest {
    RequestHeader header;
    RTMap map;
};

struct MapInitiateRequest {
    RequestHeader header;
    int32_t startRow;
    int32_t reserved;
};

struct LoopFrameRequest {
    RequestHeader header;
    LoopFrameBuffer frame;
};

// Argument records shared by the model programs.
struct IntRequest {
    RequestHeader header;
    int32_t value;
};

struct UnsignedRequest {
    RequestHeader header;
    uint32_t value;
};

struct FloatRequest {
    RequestHeader header;
    float value;
};

struct BoolRequest {
    RequestHeader header;
    int32_t value; // 0 or 1
};

struct ChannelEnumRequest {
    RequestHeader header;
    int32_t channel;
    int32_t choice; // the model's enumeration
};

struct InterlockRequest {
    RequestHeader header;
    InterlockCommand command;
};

// Argument of the SetDosimetry procedures: the model's dosimetry record (a
// double and an unsigned int). The double puts it at offset 16, after fill;
// the wire carries the header immediately followed by the record.
template <class Settings>
struct DosimetryRequest {
    RequestHeader header;
    Settings settings;
};

// Payload sizes of the records without pointers.
static_assert(sizeof(RequestHeader) == 12, "RequestHeader payload");
static_assert(sizeof(DeviceID) == 12, "DeviceID payload");
static_assert(sizeof(IPConfiguration) == 76, "IPConfiguration payload");
static_assert(sizeof(DeviceEvent) == 84, "DeviceEvent payload");
static_assert(sizeof(VRX_DeviceDiagnostics) == 32, "VRX_DeviceDiagnostics payload");
static_assert(sizeof(DataUpdateSubscription) == 8, "DataUpdateSubscription payload");
static_assert(sizeof(FirmwareVersion) == 8, "FirmwareVersion payload");
static_assert(sizeof(RegisterPair) == 8, "RegisterPair payload");
static_assert(sizeof(MemChannelArgs) == 8, "MemChannelArgs payload");
static_assert(sizeof(InterlockCommand) == 8, "InterlockCommand payload");
static_assert(sizeof(TwoWords) == 8, "TwoWords payload");
static_assert(sizeof(MemChannelRequest) == 20, "MemChannelRequest payload");
static_assert(sizeof(IPConfigurationRequest) == 88, "IPConfigurationRequest payload");
static_assert(sizeof(MapInitiateRequest) == 20, "MapInitiateRequest payload");
static_assert(sizeof(IntRequest) == 16, "IntRequest payload");
static_assert(sizeof(InterlockRequest) == 20, "InterlockRequest payload");

// Records that hold pointers keep the sizes devices use on a 32-bit build;
// on a 64-bit build they are larger in memory, their encoding is the same.
static_assert(sizeof(void*) != 4 || sizeof(DeviceStatus) == 24, "DeviceStatus payload");
static_assert(sizeof(void*) != 4 || sizeof(DeviceData) == 12, "DeviceData payload");
static_assert(sizeof(void*) != 4 || sizeof(DeviceMessage) == 56, "DeviceMessage payload");
static_assert(sizeof(void*) != 4 || sizeof(HostUpdateMessage) == 8, "HostUpdateMessage payload");
static_assert(sizeof(void*) != 4 || sizeof(HostUpdateRequest) == 20, "HostUpdateRequest payload");
static_assert(sizeof(void*) != 4 || sizeof(RTDatabase) == 24, "RTDatabase payload");

} // namespace HwLink
