// Hardware pointers and command results in queued signals.
#pragma once

#include "core/VRXTypes.h"
#include "hardware/VRXHardware.h"

#include <QMetaType>

Q_DECLARE_METATYPE(HwLink::VRXHardware*)
Q_DECLARE_METATYPE(HwLink::VRX_Return)

namespace Tracebench {

// Registers the type for queued connections; cheap to call again.
inline void RegisterHardwareMetaType()
{
    qRegisterMetaType<HwLink::VRXHardware*>("HwLink::VRXHardware*");
    qRegisterMetaType<HwLink::VRX_Return>("HwLink::VRX_Return");
}

} // namespace Tracebench
