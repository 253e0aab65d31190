#include "sim/boards/Q91_Sim.h"

#include "boards/Q91/Q91.h"
#include "sim/boards/CurrentSample.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<Q91_Sim>(Q91_BOARD);

} // namespace

void Q91_Sim::GenerateData()
{
    Q91::VRX_DataQ91 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    record.overrange = 2;
    record.sampleTime = 0.0001f;
    // Two values of 0 to 32767 from each random word.
    uint32_t bits = 0;
    for (unsigned i = 0; i < Q91::CHANNEL_COUNT; ++i) {
        bits = (i % 2) ? bits >> 16 : RandomWord();
        record.charge[i] = SimulatedCurrent(bits & 0x7FFF, int(i));
    }
    DeliverSample(&record, sizeof record);
}

void Q91_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, Q91::VRX_ConfigurationQ91{});
}

void Q91_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, Q91::VRX_OutputQ91{});
}

void Q91_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, Q91::VRX_CalibrationQ91{});
}

void Q91_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, Q91::VRX_ValueQ91{});
}

void Q91_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, Q91::VRX_DataQ91{});
}

} // namespace HwLink
