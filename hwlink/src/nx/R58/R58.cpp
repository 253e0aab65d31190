/*
 * Forwards the interlock and memory operations of an R58 to its model implementation and keeps the
 * two records the device reports. The interlock command has synchronous, direct and queued forms;
 * the direct and queued ones end in the synchronous one, so its board check serves them too. A
 * queued command gets there through ProcessDeviceSpecificOutMessage, which unpacks the payload and
 * completes the message. A static initializer makes the model known, both as a device of its own
 * and as one found on a loop.
 */
#include "nx/R58/R58.h"

#include "hardware/VRXLoopOutMessage.h"
#include "nx/R58/R58Channel.h"
#include "nx/R58/R58ProgramService.h"
#include "programs/R58Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction R58::kDispatch = &r58_service_program_1;

namespace {

// The variable exists so that the calls run during static initialization. The loop creator is
// registered only if the first registration returns true; the comma then makes the whole
// expression true.
[[maybe_unused]] const bool registered =
    RegisterNXModel<R58>(&R58Channel::Create) && (VRXDeviceNX::RegisterModelOnLoop(R58_DEVICE, &R58::CreateOnLoop), true);

} // namespace

R58::R58(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : R58(address, name, type, kLoops, parent, system)
{
}

R58::R58(const char* address, const char* name, VRXDeviceTypes type, unsigned numberOfLoops, VRXHardware* parent,
         VRXSystem* system)
    : VRXDeviceNXModel<R58, AbstractR58, R58_Client>(address, name, type, parent, system, numberOfLoops),
      _interlockBoard(0, this)
{
    // The base is handed the addresses of the members and their changed flags, so sizes and flags
    // must stay paired with the right record.
    AddUpdateRecord(VRX_R58_HARDWARE_CONFIGURATION, &_hardwareConfiguration, sizeof _hardwareConfiguration,
                    &_hardwareConfigurationChanged);
    AddUpdateRecord(VRX_R58_AUXILIARY_READBACKS, &_auxiliaryReadbacks, sizeof _auxiliaryReadbacks,
                    &_auxiliaryReadbacksChanged);
}

R58::~R58() = default;

VRXDeviceNX* R58::CreateOnLoop(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new R58(address, name, R58_DEVICE, kLoopsOnLoop, parent, system);
}

void R58::InstallProgramHandler()
{
    static R58ProgramService service;
    SetR58ProgramHandler(&service);
}

// ---- the interlock command ----

bool R58::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // Board 0, the interlock board, passes, and so does a number equal to the loop count: with ten
    // loops 10 is sent and 11 is refused.
    if (command.board > numberOfLoops())
        return FailCheck(result, VRX_INVALID_LOOP, "Invalid loop number.");
    return ForwardToModel(result, [&](AbstractR58* model) { return model->SendInterlockCommand(command, result); });
}

int16_t R58::SendInterlockCommand(const InterlockCommand& command)
{
    return DirectForm([&](VRX_Return* result) { SendInterlockCommand(command, result); });
}

bool R58::SendInterlockCommand(const InterlockCommand& command, VRXMessagePriority priority,
                               VRXCompletionFunction callback)
{
    return QueueModelCommand(SEND_INTERLOCK_COMMAND, "R58_SendInterlockCommand", command, priority, callback);
}

void R58::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    if (message->GetCommand() != SEND_INTERLOCK_COMMAND) {
        VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(message);
        return;
    }
    VRX_Return result;
    InterlockCommand command{};
    // A payload that cannot be read as an InterlockCommand skips the send, but the message is
    // still completed below with the result.
    if (PayloadAs(message, &command, &result))
        SendInterlockCommand(command, &result);
    CompleteModelCommand(message, result);
}

// ---- non-volatile memory ----

bool R58::ClearNVRAM(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractR58* model) { return model->ClearNVRAM(result); });
}

bool R58::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractR58* model) { return model->ReadNVRAM(size, result); });
}

bool R58::ReadNVRAMSample(VRX_Return* result)
{
    return ReadNVRAM(0, result);
}

bool R58::ReadNVRAMAll(VRX_Return* result)
{
    return ReadNVRAM(0xFFFFFFFFu, result);
}

bool R58::ReloadSavedConfiguration()
{
    return true;
}

bool R58::ReSaveConfiguration()
{
    return true;
}

// ---- update records ----

R58HardwareConfiguration R58::hardwareConfiguration() const
{
    return LoadRecord(_hardwareConfiguration);
}

R58AuxiliaryReadbacks R58::auxiliaryReadbacks() const
{
    return LoadRecord(_auxiliaryReadbacks);
}

void R58::setHardwareConfiguration(const R58HardwareConfiguration& configuration)
{
    StoreRecord(_hardwareConfiguration, configuration, &_hardwareConfigurationChanged);
}

void R58::setAuxiliaryReadbacks(const R58AuxiliaryReadbacks& readbacks)
{
    StoreRecord(_auxiliaryReadbacks, readbacks, &_auxiliaryReadbacksChanged);
}

} // namespace HwLink
