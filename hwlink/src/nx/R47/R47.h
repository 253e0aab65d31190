// The R47 real-time controller: an NX device with two loops of boards and
// the model program 20000007 version 1, which answers only its interface
// version. The model adds one update record, the hardware configuration
// (type 115), and its channel class (R47Channel).
#pragma once

#include <atomic>
#include <cstdint>

#include "client/AbstractR47.h"
#include "client/ProgramStubs.h"
#include "client/R47_Client.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/R47Records.h"

namespace HwLink {

class R47 : public VRXDeviceNXModel<R47, AbstractR47, R47_Client> {
public:
    static constexpr VRXDeviceTypes kType = R47_DEVICE;
    static constexpr unsigned kLoops = 2;
    static constexpr const char* kTypeText = "R47";
    static constexpr const char* kDescription = "R47 Real-Time Controller";
    static constexpr const char* kStartText = "R47 Started.";
    static constexpr uint32_t kProgram = R47_PROGRAM;
    static constexpr uint32_t kVersion = R47_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    // The program serves nothing but its interface version.
    static constexpr void (*kInstallHandler)() = nullptr;

    R47(const char* address, const char* name, VRXDeviceTypes type = R47_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    ~R47() override;

    // Nothing to reload or save again on this model.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    R47HardwareConfiguration hardwareConfiguration() const;
    // What the device side reports; posted as changed.
    void setHardwareConfiguration(const R47HardwareConfiguration& configuration);

private:
    R47HardwareConfiguration _hardwareConfiguration{};
    std::atomic<bool> _hardwareConfigurationChanged{false};
};

} // namespace HwLink
