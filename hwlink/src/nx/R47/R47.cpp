/*
 * Registers the R47 model and keeps its hardware configuration as an update record. The setter
 * passes the changed flag to StoreRecord along with the new values, and the getter returns a copy
 * through LoadRecord.
 */
#include "nx/R47/R47.h"

#include "nx/R47/R47Channel.h"
#include "programs/R47Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction R47::kDispatch = &r47_service_program_1;

namespace {

[[maybe_unused]] const bool registered = RegisterNXModel<R47>(&R47Channel::Create);

} // namespace

R47::R47(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : VRXDeviceNXModel<R47, AbstractR47, R47_Client>(address, name, type, parent, system)
{
    AddUpdateRecord(VRX_R47_HARDWARE_CONFIGURATION, &_hardwareConfiguration, sizeof _hardwareConfiguration,
                    &_hardwareConfigurationChanged);
}

R47::~R47() = default;

// Succeeds without a model client, so callers get true even before any connection.
bool R47::ReloadSavedConfiguration()
{
    return true;
}

bool R47::ReSaveConfiguration()
{
    return true;
}

R47HardwareConfiguration R47::hardwareConfiguration() const
{
    return LoadRecord(_hardwareConfiguration);
}

void R47::setHardwareConfiguration(const R47HardwareConfiguration& configuration)
{
    StoreRecord(_hardwareConfiguration, configuration, &_hardwareConfigurationChanged);
}

} // namespace HwLink
