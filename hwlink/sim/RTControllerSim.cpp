/*
 * Handles one command itself, the configuration word, and passes the others to Device_Sim; its
 * data records are zeros.
 */
#include "sim/RTControllerSim.h"

#include <cstring>

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "sim/VRXSimSettings.h"

namespace HwLink {

RTControllerSim::RTControllerSim(VRXDeviceNX* device) : Device_Sim(device)
{
}

bool RTControllerSim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    if (command->GetCommand() != HARDWARE_CONFIGURATION)
        return Device_Sim::ProcessCommand(command);
    const VRXLoopMessage::Message data = command->GetData();
    // Fewer than four bytes are refused and the stored word stays; of a longer payload only the
    // first four are kept and echoed.
    if (!data.data || data.length < sizeof(uint32_t)) {
        ReplyError(command, VRX_LENGTH_ERROR, "Invalid payload length.");
        return false;
    }
    uint32_t word = 0;
    // memcpy, as the payload need not be aligned for a uint32_t.
    std::memcpy(&word, data.data, sizeof word);
    _hardwareConfiguration.store(word);
    Reply(command, &word, sizeof word);
    return true;
}

void RTControllerSim::GenerateData()
{
    const uint8_t record[RECORD_SIZE] = {};
    SendDataRecord(record, sizeof record);
}

void RTControllerSim::Start()
{
    _counter.store(0);
    _startMicroseconds.store(VRXSimSettings::NowMicroseconds());
}

void RTControllerSim::Stop()
{
}

} // namespace HwLink
