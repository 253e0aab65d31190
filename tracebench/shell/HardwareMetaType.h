// Hardware pointers in queued signals.
#pragma once

#include "hardware/VRXHardware.h"

#include <QMetaType>

Q_DECLARE_METATYPE(HwLink::VRXHardware*)

namespace Tracebench {

// Registers the type for queued connections; cheap to call again.
inline void RegisterHardwareMetaType()
{
    qRegisterMetaType<HwLink::VRXHardware*>("HwLink::VRXHardware*");
}

} // namespace Tracebench
