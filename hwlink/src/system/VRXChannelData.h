// The value of one channel as it travels between a channel, its device and
// its callers.
#pragma once

#include <cstdint>

namespace HwLink {

enum VRXChannelDataType : int32_t {
    VRX_CHANNEL_TYPE_NONE = 0,
    VRX_CHANNEL_DIGITAL = 1,
    VRX_CHANNEL_ANALOG = 2,
    // Carries a text; used for the error marker.
    VRX_CHANNEL_TEXT = 3,
    VRX_CHANNEL_INTEGER = 5
};

enum VRXChannelDataDirection : int32_t {
    VRX_CHANNEL_DIRECTION_NONE = 0,
    VRX_CHANNEL_IN = 1,
    VRX_CHANNEL_OUT = 2
};

// A type code and a 500-byte value area whose first word holds the value.
struct VRXChannelData {
    static constexpr unsigned VALUE_SIZE = 500;

    VRXChannelDataType type;
    union Value {
        bool digital;
        float analog;
        int32_t integer;
        // Type 3: a text that outlives the value (never owned).
        const char* text;
        uint8_t bytes[VALUE_SIZE];
    } value;

    // Type 0 and a zeroed value area.
    VRXChannelData();
};

} // namespace HwLink
