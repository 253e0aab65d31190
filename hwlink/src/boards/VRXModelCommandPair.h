// The two forms of a board model command written once: the asynchronous
// form queues it with the caller's priority and completion function, the
// synchronous one waits for the reply (true when it came before the board
// stopped; the board's code is in the result).
#pragma once

#include "boards/VRXModelPayload.h"

#define VRX_MODEL_COMMAND_PAIR(Class, Method, Parameters, Command, Label, Payload)                 \
    bool Class::Method(Parameters VRXMessagePriority priority, VRXCompletionFunction callback)     \
    {                                                                                             \
        return SendModelCommand(Command, Label, Payload, priority, callback);                     \
    }                                                                                             \
    bool Class::Method(Parameters VRX_Return* result)                                             \
    {                                                                                             \
        return SendModelCommand(Command, Label, Payload, result);                                 \
    }
// The parameters of a pair, before the priority or the result.
#define VRX_MODEL_ARGS(...) __VA_ARGS__,
#define VRX_MODEL_NO_ARGS
