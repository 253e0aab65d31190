// The R58 real-time controller: an NX device with up to ten loops of boards
// and an interlock board (board 0), and the model program 20000006
// version 1: the interlock command and the reading and clearing of the
// controller's non-volatile memory. Two update records: the hardware
// configuration (type 113) and the auxiliary readbacks with the interlock
// board's status word (type 114).
#pragma once

#include <atomic>
#include <cstdint>

#include "client/AbstractR58.h"
#include "client/ProgramStubs.h"
#include "client/R58_Client.h"
#include "interlock/VRXInterlockBoard.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/R58Records.h"

namespace HwLink {

class R58 : public VRXDeviceNXModel<R58, AbstractR58, R58_Client> {
public:
    static constexpr VRXDeviceTypes kType = R58_DEVICE;
    static constexpr unsigned kLoops = 10;
    // A device found on a loop of another device.
    static constexpr unsigned kLoopsOnLoop = 5;
    static constexpr const char* kTypeText = "R58";
    static constexpr const char* kDescription = "R58 Real-Time Controller";
    static constexpr const char* kStartText = "R58 Started.";
    static constexpr uint32_t kProgram = R58_PROGRAM;
    static constexpr uint32_t kVersion = R58_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    static void InstallProgramHandler();
    static constexpr void (*kInstallHandler)() = &InstallProgramHandler;

    // Model command code of the interlock command.
    static constexpr uint8_t SEND_INTERLOCK_COMMAND = 10;

    R58(const char* address, const char* name, VRXDeviceTypes type = R58_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    R58(const char* address, const char* name, VRXDeviceTypes type, unsigned numberOfLoops,
        VRXHardware* parent = nullptr, VRXSystem* system = nullptr);
    ~R58() override;

    // Board 0, driven through the interlock command.
    VRXInterlockBoard* interlockBoard() { return &_interlockBoard; }

    // ---- the interlock command ----
    // A loop number above the device's loops is refused with -910 and not sent.
    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override;
    int16_t SendInterlockCommand(const InterlockCommand& command);
    bool SendInterlockCommand(const InterlockCommand& command, VRXMessagePriority priority,
                              VRXCompletionFunction callback);

    // ---- non-volatile memory ----
    // The model program's; -914 while stopped.
    bool ClearNVRAM(VRX_Return* result) override;
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
    // ReadNVRAM of the last sample (size 0) and of the whole memory.
    bool ReadNVRAMSample(VRX_Return* result) override;
    bool ReadNVRAMAll(VRX_Return* result) override;

    // Nothing to reload or save again on this model.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;

    // ---- update records ----
    R58HardwareConfiguration hardwareConfiguration() const;
    R58AuxiliaryReadbacks auxiliaryReadbacks() const;
    // What the device side reports; posted as changed.
    void setHardwareConfiguration(const R58HardwareConfiguration& configuration);
    void setAuxiliaryReadbacks(const R58AuxiliaryReadbacks& readbacks);

    // The creator of an R58 found on a loop of another device.
    static VRXDeviceNX* CreateOnLoop(const char* address, const char* name, VRXHardware* parent,
                                     VRXSystem* system);

private:
    VRXInterlockBoard _interlockBoard;
    R58AuxiliaryReadbacks _auxiliaryReadbacks{};
    std::atomic<bool> _auxiliaryReadbacksChanged{false};
    R58HardwareConfiguration _hardwareConfiguration{};
    std::atomic<bool> _hardwareConfigurationChanged{false};
};

} // namespace HwLink
