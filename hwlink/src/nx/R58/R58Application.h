// The update-subscriber interface of the R58 page: the base's handlers,
// then one per R58 record.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/R58Records.h"

namespace HwLink {

class R58Application : public VRXApplication {
public:
    // Type 113 to ProcessHardwareConfiguration, 114 to
    // ProcessAuxiliaryReadbacks; the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // The records are lent for the call. Defaults: nothing, false.
    virtual bool ProcessHardwareConfiguration(R58HardwareConfiguration* configuration);
    virtual bool ProcessAuxiliaryReadbacks(R58AuxiliaryReadbacks* readbacks);
};

} // namespace HwLink
