// The update-subscriber interface of the R47 page: the base's handlers,
// then one per R47 record.
#pragma once

#include "core/VRXApplication.h"
#include "rpc/R47Records.h"

namespace HwLink {

class R47Application : public VRXApplication {
public:
    // Type 115 to ProcessHardwareConfiguration; the rest to the base.
    bool ProcessUpdates(VRX_Return* result) override;
    // The record is lent for the call. Default: nothing, false.
    virtual bool ProcessHardwareConfiguration(R47HardwareConfiguration* configuration);
};

} // namespace HwLink
