// What a Q12 page implements to receive the board's records: on the host
// update path a record is handed over only with its size, on the command
// completion path whenever its result carries no error. The PID and profile
// readings have no handler: they go to the completion of their command.
#pragma once

#include "boards/Q12/Q12.h"
#include "boards/VRXExternalBiasApplication.h"

namespace HwLink {

class Q12Application : public VRXExternalBiasApplication<Q12> {
};

} // namespace HwLink
