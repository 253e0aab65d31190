#include "sim/boards/J61_Sim.h"

#include "boards/J61/J61.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<J61_Sim>(J61_BOARD);

} // namespace

void J61_Sim::GenerateData()
{
    J61::VRX_DataJ61 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    record.values[0] = 0.23f;
    record.values[1] = -1.34f;
    DeliverSample(&record, sizeof record);
}

void J61_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, J61::VRX_ConfigurationJ61{});
}

void J61_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    J61::VRX_OutputJ61 output{};
    output.period = 0.001f;
    output.bufferedSamples = 0xFFFFFFFF;
    ReplyRecord(out, output);
}

void J61_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, J61::VRX_CalibrationJ61{});
}

void J61_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, J61::VRX_ValueJ61{});
}

void J61_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, J61::VRX_DataJ61{});
}

} // namespace HwLink
