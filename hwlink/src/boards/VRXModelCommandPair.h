// The two forms of a board model command written once: the asynchronous
// form queues it with the caller's priority and completion function, the
// synchronous one waits for the reply with Wait, a member of the class
// (SendModelCommand: true when the reply came before the board stopped; the
// board's code is in the result). The parameters come last, so that their
// commas pass through to the forms.
#pragma once

#include "boards/VRXModelPayload.h"

#define VRX_MODEL_COMMAND_PAIR_WAITING(Class, Method, Command, Label, Payload, Wait, ...)           \
    bool Class::Method(__VA_ARGS__ VRXMessagePriority priority, VRXCompletionFunction callback)    \
    {                                                                                             \
        return SendModelCommand(Command, Label, Payload, priority, callback);                     \
    }                                                                                             \
    bool Class::Method(__VA_ARGS__ VRX_Return* result)                                            \
    {                                                                                             \
        return Wait(Command, Label, Payload, result);                                             \
    }
#define VRX_MODEL_COMMAND_PAIR(Class, Method, Parameters, Command, Label, Payload)                 \
    VRX_MODEL_COMMAND_PAIR_WAITING(Class, Method, Command, Label, Payload, SendModelCommand, Parameters)
// The parameters of a pair, before the priority or the result.
#define VRX_MODEL_ARGS(...) __VA_ARGS__,
#define VRX_MODEL_NO_ARGS
