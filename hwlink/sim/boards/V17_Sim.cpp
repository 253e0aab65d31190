#include "sim/boards/V17_Sim.h"

#include "boards/V17/V17.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<V17_Sim>(V17_BOARD);

} // namespace

void V17_Sim::GenerateData()
{
    V17::VRX_DataV17 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    record.digitalInputs = 3;
    record.analogInputs[0] = 0.23f;
    record.analogInputs[1] = -1.34f;
    DeliverSample(&record, sizeof record);
}

void V17_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, V17::VRX_ConfigurationV17{});
}

void V17_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    V17::VRX_OutputV17 output{};
    output.period = 0.001f;
    output.triggerPoints = 0xFFFFFFFF;
    ReplyRecord(out, output);
}

void V17_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, V17::VRX_CalibrationV17{});
}

void V17_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, V17::VRX_ValueV17{});
}

void V17_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, V17::VRX_DataV17{});
}

} // namespace HwLink
