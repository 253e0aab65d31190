// What the K14 page implements to hear of its board's records: on the host
// update path a record is handed over only with its size, on the command
// completion path whenever its result carries no error.
#pragma once

#include "boards/K14/K14.h"
#include "boards/VRXExternalBiasApplication.h"

namespace HwLink {

class K14Application : public VRXExternalBiasApplication<K14> {
};

} // namespace HwLink
