// Helpers of the boards' command sources: the two forms of a model command
// written once (the asynchronous form queues it with SendModelCommand, the
// synchronous one waits with the class's SendAndWait), and payloads of
// single bytes (which VRXModelPayload::Byte would widen to two).
#pragma once

#include "boards/VRXModelCommandPair.h"
#include "boards/VRXModelPayload.h"

#include <cstdint>
#include <initializer_list>

namespace HwLink {

inline VRXModelPayload SingleBytes(std::initializer_list<uint8_t> bytes)
{
    return VRXModelPayload().Raw(bytes.begin(), bytes.size());
}

} // namespace HwLink

#define QSERIES_COMMAND_PAIR(Class, Method, Parameters, Command, Label, Payload)                   \
    VRX_MODEL_COMMAND_PAIR_WAITING(Class, Method, Command, Label, Payload, SendAndWait, Parameters)
// The parameters of a pair, before the priority or the result.
#define QSERIES_ARGS(...) __VA_ARGS__,
#define QSERIES_NO_ARGS
