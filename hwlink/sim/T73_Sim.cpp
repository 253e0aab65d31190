/*
 * Plays a T73 with fixed readings: three command codes are answered, others get the
 * unknown-command reply, and each GenerateData call while running sends one record. Only the time
 * and the sample number differ from record to record.
 */
#include "sim/T73_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "rpc/T73Records.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(T73_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new T73_Sim(device); }),
     true);

// Copies exactly four bytes, whatever value points to; the caller keeps offset + 4 within the
// record.
void put(uint8_t* record, unsigned offset, const void* value)
{
    std::memcpy(record + offset, value, 4);
}

} // namespace

T73_Sim::T73_Sim(VRXDeviceNX* device) : NXModelSim(device)
{
}

bool T73_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case SET_CONFIGURATION: {
        // Answered with what came, and not kept.
        T73VariableConfiguration configuration;
        if (!TakePayload(command, &configuration, sizeof configuration))
            return false;
        Reply(command, &configuration, sizeof configuration);
        return true;
    }
    case SAVE_CONFIGURATION:
    case CLEAR_CALIBRATION:
        Reply(command, nullptr, 0);
        return true;
    default:
        ReplyUnknownCommand(command);
        return false;
    }
}

void T73_Sim::GenerateData()
{
    if (!running())
        return;
    // Zeroed first, because only bytes 0 to 8 and 36 to 91 are written below; the rest go out as
    // 0.
    uint8_t record[RECORD_SIZE] = {};
    const TimeSpec t = Elapsed();
    put(record, 0, &t.tv_sec);
    put(record, 4, &t.tv_nsec);
    record[8] = NextSample();
    const int32_t words[] = {5, 0, 1, 2, 3}; // the encoder, then the four counts
    // i = 4 lands at 36 + 16 = 52 and ends at 55, just before the floats, which fill 56 to 87.
    for (unsigned i = 0; i < 5; ++i)
        put(record, 36 + 4 * i, &words[i]);
    const float floats[] = {3.0f, 3.0f, 3.0f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f};
    for (unsigned i = 0; i < 8; ++i)
        put(record, 56 + 4 * i, &floats[i]);
    const int32_t last = 2;
    put(record, 88, &last);
    SendDataRecord(record, sizeof record);
}

} // namespace HwLink
